// ledgerloft-cli: the engine from the command line. Subcommands register
// themselves (cli.h); main only dispatches and turns failures into one line
// on stderr and exit status 1.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace ll::cli {

namespace {

std::vector<Subcommand>& registry() {
  static std::vector<Subcommand> cmds;
  return cmds;
}

void printHelp(std::ostream& out) {
  out << "usage: ledgerloft-cli [--version] [--help] COMMAND [ARGS]\n\ncommands:\n";
  for (const Subcommand& c : subcommands()) out << "  " << c.usage << "\n";
}

// One line, whatever the message holds.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

bool registerSubcommand(const Subcommand& cmd) {
  registry().push_back(cmd);
  return true;
}

const std::vector<Subcommand>& subcommands() { return registry(); }

}  // namespace ll::cli

int main(int argc, char** argv) {
  using namespace ll::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) {
      std::cerr << "ledgerloft-cli: missing command (see --help)\n";
      return 1;
    }
    const std::string& first = args[0];
    if (first == "--version") {
      std::cout << "ledgerloft-cli 0.5.6\n";
      return 0;
    }
    if (first == "--help" || first == "-h") {
      printHelp(std::cout);
      return 0;
    }
    for (const Subcommand& c : subcommands())
      if (c.name == first) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    std::cerr << "ledgerloft-cli: unknown command " << oneLine(first) << " (see --help)\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ledgerloft-cli: " << oneLine(e.what()) << "\n";
    return 1;
  } catch (...) {
    std::cerr << "ledgerloft-cli: unexpected failure\n";
    return 1;
  }
}
