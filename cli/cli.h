// Subcommands of ledgerloft-cli. Each lives in its own source file and
// registers itself:
//   static const bool reg = ll::cli::registerSubcommand({"dump", "dump FILE [--sheet NAME] [--range A1:C9]", runDump});
// A subcommand gets the arguments after its name. It prints its result on
// stdout and returns the exit status; failures throw (std::exception), and
// main prints the message as one line on stderr and exits with status 1.
#pragma once

#include <string>
#include <vector>

namespace ll::cli {

struct Subcommand {
  std::string name;
  std::string usage;
  int (*run)(const std::vector<std::string>& args);
};

bool registerSubcommand(const Subcommand& cmd);
const std::vector<Subcommand>& subcommands();

}  // namespace ll::cli
