/*
 * Keeps each argument that stat finds, skipping empty ones and any beginning with '-'; relative
 * names resolve from the current folder.
 */
#include "host/shell/startup_paths.h"

#include <sys/stat.h>

namespace ll::host {

std::vector<std::string> startupPaths(const std::vector<std::string>& arguments) {
  std::vector<std::string> paths;
  for (const auto& arg : arguments) {
    if (arg.empty() || arg[0] == '-') continue;
    struct stat st {};
    if (stat(arg.c_str(), &st) == 0) paths.push_back(arg);
  }
  return paths;
}

}  // namespace ll::host
