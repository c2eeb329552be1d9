#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/commands/account_commands.h"
#include "host/commands/app_paths.h"
#include "host/commands/secret_store.h"

namespace ll::host {

// Member order matters to the UI (`path` before `name`), so objects keep it.
using Json = nlohmann::ordered_json;

// Host-wide flags read by the exit guard. Both start false; exitPermitted is
// never cleared again.
struct HostFlags {
  bool documentDirty = false;
  bool exitPermitted = false;
};

// What the commands need from the process around them.
struct HostContext {
  HostFlags flags;
  EnvLookup env = processEnvironment();
  // Asks the application to exit with the code; the exit guard decides.
  std::function<void(int code)> requestExit = [](int) {};
  // Sends an event to every window; callable from any thread.
  std::function<void(const std::string& event, const Json& payload)> emitEvent = [](const std::string&,
                                                                                      const Json&) {};
  // The credential store of the account commands; none fails them.
  std::shared_ptr<SecretStore> secrets;
  // The account service's base URL, fixed when the host starts.
  std::string accountOrigin = kBuiltInAccountOrigin;
};

// The answer to one bridge call: a JSON value or one line of error text.
struct Reply {
  bool ok = true;
  Json value;
  std::string error;

  static Reply success(Json v) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string message) { return Reply{false, nullptr, std::move(message)}; }
};

// True when `name` is one of the host commands.
bool isHostCommand(std::string_view name);

// Runs a host command with its argument object. Missing or mistyped arguments
// are refused with "invalid args `<arg>` for command `<name>`: ...". Nothing
// throws out of here.
Reply callHostCommand(HostContext& context, std::string_view name, const Json& args);

}  // namespace ll::host
