// ledgerloft-cli recalc FILE [--list N]: opens a package, recalculates every
// formula and prints how many reproduce the values the file stored, with the
// first N cells (default 20) whose computed value differs.
#include <iostream>
#include <stdexcept>

#include "cli/cli.h"
#include "engine/formula/recalc.h"
#include "engine/session/session.h"

namespace {

// Parses the arguments, opens the file and prints one JSON report on stdout; any exception reaches
// main, which prints it as one line on stderr and exits with 1.
int runRecalc(const std::vector<std::string>& args) {
  std::optional<std::string> file;
  size_t listLimit = 20;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--list") {
      if (i + 1 >= args.size()) throw std::runtime_error("--list needs a number");
      // A value that is not a number makes std::stoul throw, which main reports like any other
      // failure; "--list 0" lists no cells.
      listLimit = std::stoul(args[++i]);
    } else if (!a.empty() && a[0] == '-') {
      throw std::runtime_error("unknown option " + a);
    } else if (file) {
      throw std::runtime_error("recalc takes one file");
    } else {
      file = a;
    }
  }
  if (!file) throw std::runtime_error("usage: ledgerloft-cli recalc FILE [--list N]");

  ll::Session session;
  session.openFile(*file);  // recalculates once
  const ll::Workbook& wb = session.workbook();
  const ll::MatchReport& m = wb.match.value();
  ll::json report = {{"file", wb.name},
                     {"total", m.total},
                     {"matched", m.matched},
                     {"mismatched", m.mismatched},
                     {"errors", m.errors},
                     {"skipped", m.skipped},
                     {"percent", m.percent}};
  ll::json buckets = ll::json::object();
  for (const auto& [name, f] : m.byFunction) buckets[name] = {{"total", f.total}, {"matched", f.matched}};
  report["byFunction"] = buckets;

  ll::json differing = ll::json::array();
  for (const ll::Sheet& sheet : wb.sheets) {
    sheet.cells.forEach([&](int row, int col, const ll::Cell& c) {
      // Once listLimit entries are collected, the remaining cells are still visited but add
      // nothing; cells without a formula, or whose computed value matches the stored one, are
      // skipped.
      if (differing.size() >= listLimit || !c.hasFormula() || ll::valuesMatch(c.value, c.cached)) return;
      differing.push_back({{"cell", ll::qualifiedKey(sheet.name, row, col)},
                           {"formula", *c.formula},
                           {"computed", ll::valueToJson(c.value)},
                           {"stored", ll::valueToJson(c.cached)}});
    });
  }
  report["differing"] = differing;
  // Replace mode keeps invalid UTF-8 in names or formulas from making dump throw.
  std::cout << report.dump(1, ' ', false, ll::json::error_handler_t::replace) << "\n";
  return 0;
}

// Registers during static initialisation; the registry is a function-local static, so it exists
// before this runs.
const bool reg = ll::cli::registerSubcommand({"recalc", "recalc FILE [--list N]", runRecalc});

}  // namespace
