#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/commands/host_commands.h"
#include "host/updater/updater.h"

namespace ll::host::updater {

// The updater as the user interface reaches it through the command bridge:
//
//   "update_check" {}  -> null, or { version, currentVersion, date?, body?, rid }
//   "update_download_and_install" { rid, channel }  -> null once installed
//       while running, events "update-progress" with
//       { channel, event: "Started", data: { contentLength } }
//       { channel, event: "Progress", data: { chunkLength } }
//       { channel, event: "Finished" }
//
// The work runs on a thread of its own; replies and events are handed to the
// main thread through `post`.
class UpdateService {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Emit = std::function<void(const std::string& event, const Json& payload)>;
  using ReplyFn = std::function<void(Reply)>;

  UpdateService(std::shared_ptr<Updater> updater, Post post, Emit emit);

  static bool handles(std::string_view command);
  void call(std::string_view command, const Json& args, ReplyFn reply);

 private:
  std::shared_ptr<Updater> updater_;
  Post post_;
  Emit emit_;
};

}  // namespace ll::host::updater
