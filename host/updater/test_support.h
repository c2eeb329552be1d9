#pragma once

#include <cstdlib>
#include <string>

#include "host/commands/test_support.h"

namespace ll::host::updater::testing {

using ll::host::testing::slurp;
using ll::host::testing::spit;
using ll::host::testing::TempFolder;

// Runs a shell command (arguments already quoted); true when it exits 0.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace ll::host::updater::testing
