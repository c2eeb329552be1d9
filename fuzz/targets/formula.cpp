// A formula typed into a small workbook: parsed, then evaluated with the
// rest of the workbook (values, text, a range, a name, a second sheet).
#include <string>

#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arrays of millions of elements are allowed to a user's formula but take
  // seconds under the sanitizers: a run is only useful with many inputs a
  // second, and every array path is reached well within these sizes.
  ll::arrayLimits() = ll::ArrayLimits{1e6, 2e6};
  // Made afresh for every input: a copy would share the parse cache, which
  // then grows with every formula the fuzzer tries.
  ll::Workbook wb = ll::newWorkbook();
  wb.sheets.push_back(ll::newSheet("Data", 1));
  ll::rebuildSheetByName(wb);
  for (int r = 1; r <= 5; ++r) {
    ll::setCellFromText(wb.sheets[0], r, 1, std::to_string(r * 3));
    ll::setCellFromText(wb.sheets[0], r, 2, r % 2 ? "x" : "TRUE");
    ll::setCellFromText(wb.sheets[1], r, 1, std::to_string(r));
  }
  ll::setCellFromText(wb.sheets[0], 6, 1, "=SUM(A1:A5)");
  wb.definedNames.push_back(ll::DefinedName{"Rate", std::nullopt, "Sheet1!$A$1:$A$5", false});
  try {
    ll::setCellFromText(wb.sheets[0], 7, 3, "=" + std::string(reinterpret_cast<const char*>(data), size));
    ll::recalculate(wb);
  } catch (const std::exception&) {
  }
  return 0;
}
