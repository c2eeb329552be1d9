/*
 * Runs the updater's two bridge commands on detached threads. Each call copies the shared updater
 * and the post and emit callbacks into its thread, so they stay alive after call returns. Argument
 * errors are replied to at once on the calling thread. Results and progress events are passed to
 * post, so the reply and emit callbacks run wherever post runs them.
 */
#include "host/updater/update_service.h"

#include <chrono>
#include <thread>

namespace ll::host::updater {

namespace {

// The minimum gap between two "Progress" events.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Date and body are left out when absent; "rid" is the handle that update_download_and_install
// expects back.
Json offerJson(const UpdateOffer& offer) {
  Json out = Json::object();
  out["version"] = offer.version;
  out["currentVersion"] = offer.currentVersion;
  if (offer.date) out["date"] = *offer.date;
  if (offer.body) out["body"] = *offer.body;
  out["rid"] = offer.handle;
  return out;
}

}  // namespace

UpdateService::UpdateService(std::shared_ptr<Updater> updater, Post post, Emit emit)
    : updater_(std::move(updater)), post_(std::move(post)), emit_(std::move(emit)) {}

bool UpdateService::handles(std::string_view command) {
  return command == "update_check" || command == "update_download_and_install";
}

void UpdateService::call(std::string_view command, const Json& args, ReplyFn reply) {
  // Local copies let the lambdas capture them by value, so the detached thread holds its own share
  // of the updater.
  auto updater = updater_;
  auto post = post_;
  auto emit = emit_;
  if (command == "update_check") {
    std::thread([updater, post, reply] {
      auto result = updater->check();
      // A failed check becomes a failure reply; no newer release becomes success with null.
      Reply answer = !result.ok()          ? Reply::failure(result.error)
                     : result.value.has_value() ? Reply::success(offerJson(*result.value))
                                                : Reply::success(nullptr);
      post([reply, answer] { reply(answer); });
    }).detach();
    return;
  }

  const char* name = "update_download_and_install";
  // rid must be an integer and channel a string, checked before any thread starts.
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) {
    reply(Reply::failure(std::string("invalid args `rid` for command `") + name + "`: expected an integer"));
    return;
  }
  if (!args.contains("channel") || !args["channel"].is_string()) {
    reply(Reply::failure(std::string("invalid args `channel` for command `") + name + "`: expected a string"));
    return;
  }
  int handle = args["rid"].get<int>();
  std::string channel = args["channel"].get<std::string>();
  std::thread([updater, post, emit, reply, handle, channel] {
    // data is left out when null, as for "Finished"; the emit call itself is deferred through
    // post.
    auto send = [post, emit, channel](const char* event, Json data) {
      Json payload = Json::object();
      payload["channel"] = channel;
      payload["event"] = event;
      if (!data.is_null()) payload["data"] = std::move(data);
      post([emit, payload] { emit("update-progress", payload); });
    };
    // Chunks are summed and sent at most ten times a second.
    uint64_t pending = 0;
    // The progress callback reads and updates last and pending by reference.
    auto last = std::chrono::steady_clock::now();
    auto result = updater->downloadAndInstall(
        handle, [&](ProgressEvent event, std::optional<uint64_t> length, uint64_t chunk) {
          if (event == ProgressEvent::Started) {
            send("Started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
            last = std::chrono::steady_clock::now();
          } else if (event == ProgressEvent::Progress) {
            // Chunks add up between events: chunks arriving every 10 ms give roughly one
            // "Progress" event per 100 ms, carrying the sum of about ten chunks.
            pending += chunk;
            auto now = std::chrono::steady_clock::now();
            if (now - last >= kProgressInterval) {
              send("Progress", Json{{"chunkLength", pending}});
              pending = 0;
              last = now;
            }
          } else {
            // Bytes still pending are sent before "Finished", so the chunkLength values add up to
            // every chunk reported.
            if (pending) send("Progress", Json{{"chunkLength", pending}});
            pending = 0;
            send("Finished", nullptr);
          }
        });
    Reply answer = result.ok() ? Reply::success(nullptr) : Reply::failure(result.error);
    post([reply, answer] { reply(answer); });
  }).detach();
}

}  // namespace ll::host::updater
