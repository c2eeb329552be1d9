#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/commands/outcome.h"

namespace ll::host {

// The sign-in callback listener: a one-shot HTTP server on 127.0.0.1 that
// answers exactly one GET /callback, reports its code, state and error as the
// "kivo-account-callback" event and closes. Any other request gets a 404 and
// the listener keeps waiting, up to its deadline, after which it reports
// error "timeout".

constexpr const char* kAccountCallbackEvent = "kivo-account-callback";
constexpr auto kCallbackListenerTimeout = std::chrono::seconds(600);
constexpr size_t kCallbackRequestLimit = 8192;
constexpr size_t kCallbackValueLimit = 512;  // characters

// Called on the listener's thread with the event's payload.
using CallbackSink = std::function<void(const nlohmann::ordered_json& payload)>;

// kivo_account_listen: binds, starts the listener thread (detached) and
// returns the port; the failure is the socket error's text.
Outcome<int> startCallbackListener(CallbackSink sink,
                                   std::chrono::milliseconds timeout = kCallbackListenerTimeout);

// The request head as received; the callback's members when it is a
// "GET /callback" request, none otherwise.
std::optional<nlohmann::ordered_json> parseCallbackRequest(const std::string& head);

// "+" is a space, "%XX" a byte, a lone "%" stays; invalid UTF-8 is replaced.
std::string formDecode(const std::string& text);

// The complete HTTP answer to the callback, with the success page.
std::string callbackSuccessResponse();

}  // namespace ll::host
