// ledgerloft-cli convert IN OUT: a package, CSV text or template saved as a
// package or as CSV.
#include <stdexcept>

#include "cli/cli.h"
#include "cli/workbook_io.h"

namespace {

int runConvert(const std::vector<std::string>& args) {
  if (args.size() != 2) throw std::runtime_error("usage: ledgerloft-cli convert IN OUT");
  ll::Session session;
  ll::cli::openInput(session, args[0]);
  session.saveAs(args[1]);
  return 0;
}

const bool reg = ll::cli::registerSubcommand(
    {"convert", "convert IN OUT   (IN: .xlsx, .xlsm, .csv, .tsv or template:ID; OUT: .xlsx, .xlsm or .csv)",
     runConvert});

}  // namespace
