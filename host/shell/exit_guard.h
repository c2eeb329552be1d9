#pragma once

#include "host/commands/host_commands.h"

namespace ll::host {

struct ExitDecision {
  bool proceed = false;         // let the application end
  bool notifyInterface = false;  // send "app-exit-requested" to every window
};

// An exit goes through when permitted or when the document is clean. A dirty
// document holds it back and the interface is asked; a restart goes through
// anyway but the interface is still told.
ExitDecision decideExit(const HostFlags& flags, int exitCode);

}  // namespace ll::host
