// ledgerloft-cli format VALUE CODE: the display text of a value under a
// number format code.
#include <iostream>
#include <stdexcept>

#include "cli/cli.h"
#include "engine/format/number_format.h"
#include "engine/session/session.h"

namespace {

int runFormat(const std::vector<std::string>& args) {
  if (args.size() != 2) throw std::runtime_error("usage: ledgerloft-cli format VALUE CODE");
  const ll::json j = ll::json::parse(args[0], nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) throw std::runtime_error("VALUE is not JSON: " + args[0]);
  const ll::Value v = ll::valueFromJson(j);
  std::cout << ll::formatValue(v, args[1]) << "\n";
  return 0;
}

const bool reg = ll::cli::registerSubcommand(
    {"format", "format VALUE CODE   (VALUE as JSON: 0.125, \"abc\", true, null, {\"error\":\"#N/A\"})", runFormat});

}  // namespace
