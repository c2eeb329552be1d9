// Conditional-format elements of a sheet (read, then evaluated and drawn
// over the sheet's cells as the grid asks for them).
#include "engine/formula/conditional_overlay.h"
#include "engine/formula/recalc.h"
#include "fuzz/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fuzzer's bytes go right after sheetData and before the closing tag, where
  // conditionalFormatting and later elements sit. B2's formula has no cached value and is computed
  // (5*2 = 10) before any rule is tested.
  std::string sheet = std::string(R"(<worksheet xmlns=")") + ll::fuzz::kMain + R"(" xmlns:r=")" + ll::fuzz::kRel +
                      R"("><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row>)"
                      R"(<row r="2"><c r="A2"><v>5</v></c><c r="B2"><f>A2*2</f></c></row></sheetData>)" +
                      std::string(reinterpret_cast<const char*>(data), size) + "</worksheet>";
  // Only the sheet part is swapped; the rest of the base package, including the sheet's drawing
  // relationship, stays.
  auto bytes = ll::fuzz::packageWith("xl/worksheets/sheet1.xml", sheet);
  try {
    ll::Workbook wb = ll::readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), "fuzz.xlsx");
    // Recalculation comes first so that rules see B2's computed value rather than an empty cell.
    ll::recalculate(wb);
    ll::ConditionalOverlay overlay(wb, 0, 46000.0);
    // Asks for A1:C3, which is the two rows of data plus one empty row and column, so rules also
    // meet blank cells.
    for (int row = 1; row <= 3; ++row)
      for (int col = 1; col <= 3; ++col)
        if (overlay.covers(row, col)) (void)overlay.at(row, col);
  } catch (const std::exception&) {
  }
  return 0;
}
