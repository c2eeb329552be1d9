/*
 * Turns the host flags and an exit code into an ExitDecision; only a dirty, unpermitted,
 * non-restart exit is held back.
 */
#include "host/shell/exit_guard.h"

#include "host/shell/window_shell.h"

namespace ll::host {

ExitDecision decideExit(const HostFlags& flags, int exitCode) {
  if (flags.exitPermitted || !flags.documentDirty) return {true, false};
  if (exitCode == kRestartExitCode) return {true, true};
  return {false, true};
}

}  // namespace ll::host
