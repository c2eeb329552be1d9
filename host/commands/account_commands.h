#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/commands/app_paths.h"
#include "host/commands/outcome.h"
#include "host/commands/secret_store.h"

namespace ll::host {

// The credential-store service every Kivo Works client application shares;
// each application keeps its own entry under its application id.
constexpr const char* kAccountService = "com.kivoworks.account";
constexpr const char* kAccountAppId = "kivo-ledgerloft";
constexpr size_t kMaxSecretBytes = 4096;
constexpr const char* kBuiltInAccountOrigin = "https://account.kivoworks.com";

bool isAccountAppId(const std::string& appId);

// kivo_account_get_secret / _set_secret / _delete_secret: "unknown app" for an
// id outside the accepted six, "too large" for a value over 4096 bytes, and
// otherwise the store's answer.
Outcome<std::optional<std::string>> getAccountSecret(SecretStore& store, const std::string& appId);
Outcome<Unit> setAccountSecret(SecretStore& store, const std::string& appId, const std::string& value);
Outcome<Unit> deleteAccountSecret(SecretStore& store, const std::string& appId);

// kivo_account_device_name: the machine's host name cut to 80 characters, or
// "Linux PC" when there is none or it is not valid UTF-8.
std::string accountDeviceName(const std::function<std::optional<std::string>()>& hostName);
std::optional<std::string> systemHostName();

// The account service's base URL: built in, or LEDGERLOFT_ACCOUNT_ORIGIN
// (without a trailing slash). Refused unless https, or plain http to a
// loopback address.
Outcome<std::string> accountOrigin(const EnvLookup& env);
bool isAllowedAccountOrigin(const std::string& origin);

}  // namespace ll::host
