/*
 * Prints the version for a --version argument in any position; otherwise runs the application.
 */
#include <cstdio>
#include <cstring>

#include "host/app.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Ledgerloft %s\n", LL_VERSION);
      return 0;
    }
  }
  return ll::host::runApplication(argc, argv);
}
