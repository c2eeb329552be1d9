#pragma once

#include <optional>
#include <string>

#include "host/commands/outcome.h"

namespace ll::host::updater {

// The installed layout that updates work on:
//
//   <root>/<version>/ledgerloft     one folder per installed version
//   <root>/current -> <version>     the version that starts
//   <root>/previous -> <version>    kept after an update until the next start succeeds
//
// where <root> is PREFIX/lib/ledgerloft and PREFIX/bin/ledgerloft points at
// <root>/current/ledgerloft.
struct Installation {
  std::string root;
  std::string runningVersion;  // the folder name of the running executable
};

inline constexpr const char* kExecutableName = "ledgerloft";

// The installation the executable at `executable` (already resolved, as
// /proc/self/exe gives it) belongs to; nothing when it runs from a build
// folder or another layout.
std::optional<Installation> findInstallation(const std::string& executable);

// The running executable's installation, or nothing.
std::optional<Installation> findRunningInstallation();

// True when the current user may install new versions beside the running one.
bool canUpdate(const Installation& installation);

// The version `current` points at, or empty.
std::string currentVersion(const Installation& installation);

// The executable a relaunch starts: the one `current` points at.
std::string launcherPath(const Installation& installation);

// Unpacks the verified archive (its single top folder named `version`) into
// <root>/<version>, then points `current` at it in one atomic rename and
// `previous` at the version that was current. On failure the installation is
// left as it was.
Outcome<Unit> installArchive(const Installation& installation, const std::string& archive, const std::string& version);

// After a successful start of the current version: removes the version
// `previous` names (unless it is the running one) and leftovers of
// interrupted installs. Failures are ignored.
void finishUpdate(const Installation& installation);

// A fresh private folder below the root for a download and its unpacking.
Outcome<std::string> makeStagingFolder(const Installation& installation);
void removeTree(const std::string& path);

}  // namespace ll::host::updater
