#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/commands/app_paths.h"

namespace ll::host {

// The user's documents folder as xdg-user-dirs records it in
// $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/..." or an
// absolute path); <home>/Documents when the file does not name one, none
// when it is disabled (set to the home folder itself) or there is no home.
std::optional<std::string> documentsFolder(const EnvLookup& env);

// kivo_apps_default_roots: the existing folders, in this order, among
//   <home>/pCloud Drive/Kivo Apps   the pCloud Drive folder named as elsewhere
//   <home>/pCloudDrive/Kivo Apps    where pCloud's Linux client mounts the drive
//   <home>/Kivo Apps
//   <documents>/Kivo Apps
// The home folder is $HOME when it is an absolute path. Never fails.
std::vector<std::string> kivoAppsDefaultRoots(const EnvLookup& env);

}  // namespace ll::host
