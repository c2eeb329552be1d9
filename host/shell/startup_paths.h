#pragma once

#include <string>
#include <vector>

namespace ll::host {

// The command-line arguments (after the program name) that name existing
// files or folders, in order; options (anything beginning with "-") never
// count, even when a file of that name exists.
std::vector<std::string> startupPaths(const std::vector<std::string>& arguments);

}  // namespace ll::host
