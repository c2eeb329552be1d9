#pragma once

namespace ll::host {

// Starts the desktop application and runs it until it exits; returns the
// process exit code.
int runApplication(int argc, char** argv);

}  // namespace ll::host
