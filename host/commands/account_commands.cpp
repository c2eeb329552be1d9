/*
 * Checks account-command input before the secret store sees it: each get, set and delete first
 * confirms the app id is one of a fixed list of six, set also caps the value's size, and only then
 * is the call forwarded to SecretStore under the shared kAccountService name, whose own result or
 * error is returned unchanged. accountDeviceName turns a host-name provider's answer into a
 * display name capped by code points. accountOrigin picks the account service's base URL from the
 * environment, trims trailing slashes and validates it with isAllowedAccountOrigin.
 */
#include "host/commands/account_commands.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <regex>

namespace ll::host {

namespace {

// This application and its five siblings on the same account service.
constexpr std::array<const char*, 6> kAccountAppIds = {
    "kivo-ledgerloft", "kivo-recruit", "kivo-pipeline", "kivo-notes", "kivo-scheduler", "kivo-inbox",
};

constexpr size_t kMaxDeviceNameChars = 80;

template <typename T>
Outcome<T> unknownApp() {
  return Outcome<T>::failure("unknown app");
}

}  // namespace

// Exact, case-sensitive comparison against the six ids, so "KIVO-LEDGERLOFT" or an id with a
// trailing space is unknown.
bool isAccountAppId(const std::string& appId) {
  for (const char* id : kAccountAppIds) {
    if (appId == id) return true;
  }
  return false;
}

Outcome<std::optional<std::string>> getAccountSecret(SecretStore& store, const std::string& appId) {
  if (!isAccountAppId(appId)) return unknownApp<std::optional<std::string>>();
  return store.get(kAccountService, appId);
}

Outcome<Unit> setAccountSecret(SecretStore& store, const std::string& appId, const std::string& value) {
  if (!isAccountAppId(appId)) return unknownApp<Unit>();
  // size() counts bytes, so a 4096-byte value passes and 4097 bytes, or 2049 two-byte characters
  // (4098 bytes), fail.
  if (value.size() > kMaxSecretBytes) return Outcome<Unit>::failure("too large");
  return store.set(kAccountService, appId, value);
}

Outcome<Unit> deleteAccountSecret(SecretStore& store, const std::string& appId) {
  if (!isAccountAppId(appId)) return unknownApp<Unit>();
  return store.remove(kAccountService, appId);
}

std::optional<std::string> systemHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and gethostname is given one byte less, so a terminating NUL remains
  // even if the name is truncated.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::string accountDeviceName(const std::function<std::optional<std::string>()>& hostName) {
  std::optional<std::string> name = hostName();
  if (!name || name->empty() || !isValidUtf8(*name)) return "Linux PC";
  // Cut after 80 characters, not bytes: skip continuation bytes.
  size_t chars = 0;
  for (size_t i = 0; i < name->size(); ++i) {
    // Only lead bytes are counted, so the cut falls on a character boundary. Example: 79 ASCII
    // bytes followed by two two-byte characters; the first lead byte (index 79) makes the count
    // 80, and the second (index 81) finds the count at 80 and cuts to 81 bytes.
    if ((static_cast<unsigned char>((*name)[i]) & 0xC0) != 0x80 && chars++ == kMaxDeviceNameChars) {
      return name->substr(0, i);
    }
  }
  return *name;
}

bool isAllowedAccountOrigin(const std::string& origin) {
  // scheme://host[:port], nothing after it.
  static const std::regex form(R"(^(https?)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)");
  std::smatch m;
  if (!std::regex_match(origin, m, form)) return false;
  // https is accepted with any host the pattern allows; plain http continues below and passes only
  // for a loopback host.
  if (m[1] == "https") return true;
  static const std::regex loopbackV4(R"(^127(\.[0-9]{1,3}){3}$)");
  std::string host = m[2];
  // Each pattern is anchored, so "127.0.0.1.example.org" fails the loopback test, and a path, user
  // info or other scheme already failed the first match.
  return host == "localhost" || host == "[::1]" || std::regex_match(host, loopbackV4);
}

Outcome<std::string> accountOrigin(const EnvLookup& env) {
  std::optional<std::string> value = env("LEDGERLOFT_ACCOUNT_ORIGIN");
  if (!value || value->empty()) return Outcome<std::string>::success(kBuiltInAccountOrigin);
  std::string origin = *value;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  if (!isAllowedAccountOrigin(origin)) {
    return Outcome<std::string>::failure(
        "LEDGERLOFT_ACCOUNT_ORIGIN must be an https address, or http to a loopback address: " + *value);
  }
  return Outcome<std::string>::success(origin);
}

}  // namespace ll::host
