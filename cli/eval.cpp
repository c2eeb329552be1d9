// ledgerloft-cli eval FORMULA [--set REF=TEXT]...: types each TEXT into a new
// workbook, evaluates FORMULA in a free cell of Sheet1 and prints
// {"value": V, "text": "display"}.
#include <iostream>
#include <set>
#include <stdexcept>

#include "cli/cli.h"
#include "engine/format/number_format.h"
#include "engine/formula/recalc.h"
#include "engine/session/session.h"

namespace {

// Returns the sheet with that name, or appends a new one with the next index and rebuilds the name
// map so later lookups find it. push_back can invalidate references returned earlier, so each
// result is used at once.
ll::Sheet& sheetNamed(ll::Workbook& wb, const std::string& name) {
  if (ll::Sheet* s = wb.sheet(name)) return *s;
  wb.sheets.push_back(ll::newSheet(name, static_cast<int>(wb.sheets.size())));
  ll::rebuildSheetByName(wb);
  return wb.sheets.back();
}

int runEval(const std::vector<std::string>& args) {
  const std::string usage = "usage: ledgerloft-cli eval FORMULA [--set REF=TEXT]...";
  if (args.empty()) throw std::runtime_error(usage);
  ll::Workbook wb = ll::newWorkbook();
  // Column ZZ is 702 (26 + 26·26), and the formula is placed there.
  std::set<int> sheet1Rows;  // rows of column ZZ on Sheet1 that --set names
  for (size_t i = 1; i < args.size(); ++i) {
    // After FORMULA only "--set VALUE" pairs are accepted, and anything else is the usage error.
    if (args[i] != "--set" || i + 1 >= args.size()) throw std::runtime_error(usage);
    const std::string& spec = args[++i];
    auto eq = spec.find('=');
    if (eq == std::string::npos) throw std::runtime_error("--set needs REF=TEXT: " + spec);
    ll::SheetSplit ref = ll::splitSheetPrefix(spec.substr(0, eq));
    auto cell = ll::tryParseA1(ref.rest);
    // Rows and columns below 1 are refused here rather than passed on to setCellFromText.
    if (!cell || cell->row < 1 || cell->col < 1) throw std::runtime_error("Bad cell reference: " + spec.substr(0, eq));
    std::string sheetName = ref.sheet.value_or("Sheet1");
    ll::setCellFromText(sheetNamed(wb, sheetName), cell->row, cell->col, spec.substr(eq + 1));
    // Only Sheet1's column ZZ is tracked, because that is the one column the formula can collide
    // with.
    if (sheetName == "Sheet1" && cell->col == 702) sheet1Rows.insert(cell->row);
  }
  // Picks the lowest free row, e.g. --set ZZ1=5 --set ZZ2=6 puts the formula in ZZ3.
  int row = 1;
  while (sheet1Rows.count(row)) ++row;
  std::string formula = args[0];
  // Both "1+2" and "=1+2" become the formula =1+2.
  if (formula.empty() || formula[0] != '=') formula = "=" + formula;
  ll::Sheet& sheet1 = sheetNamed(wb, "Sheet1");
  ll::setCellFromText(sheet1, row, 702, formula);  // column ZZ
  // The whole workbook is recalculated, so formulas typed through --set are computed before the
  // result is read.
  ll::recalculate(wb);
  const ll::Cell* c = wb.sheet("Sheet1")->cell(row, 702);
  ll::json out = {{"value", ll::valueToJson(c->value)}, {"text", ll::formatValue(c->value, "General")}};
  std::cout << out.dump() << "\n";
  return 0;
}

const bool reg = ll::cli::registerSubcommand({"eval", "eval FORMULA [--set REF=TEXT]...", runEval});

}  // namespace
