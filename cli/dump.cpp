// ledgerloft-cli dump FILE [--sheet NAME] [--range A1:C9]: the workbook as
// JSON with the model's field names.
#include <iostream>
#include <stdexcept>

#include "cli/cli.h"
#include "engine/session/model_json.h"
#include "engine/session/session.h"

namespace {

int runDump(const std::vector<std::string>& args) {
  std::optional<std::string> file;
  ll::WorkbookJsonOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--sheet" || a == "--range") {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--sheet") {
        options.sheet = v;
      } else {
        auto r = ll::parseRangeText(ll::toUpper(v));
        if (!r) throw std::runtime_error("not a range: " + v);
        options.range = *r;
      }
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw std::runtime_error("unknown option " + a);
    } else if (file) {
      throw std::runtime_error("dump takes one file");
    } else {
      file = a;
    }
  }
  if (!file) throw std::runtime_error("usage: ledgerloft-cli dump FILE [--sheet NAME] [--range A1:C9]");
  ll::Session session;
  session.openFile(*file);
  const ll::Workbook& wb = session.workbook();
  // Text from a damaged file may not be valid UTF-8; it is shown, not refused.
  std::cout << ll::workbookToJson(wb, options).dump(1, ' ', false, ll::json::error_handler_t::replace) << "\n";
  return 0;
}

const bool reg = ll::cli::registerSubcommand({"dump", "dump FILE [--sheet NAME] [--range A1:C9]", runDump});

}  // namespace
