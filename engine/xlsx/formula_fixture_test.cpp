// Workbooks computed by another spreadsheet program must recalculate to the
// values that program stored.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/formula/recalc.h"
#include "engine/formula/sheet_testing.h"
#include "engine/xlsx/reader.h"

namespace ll {
namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(Fixtures, LibreOfficeComputedFunctionsMatch) {
  auto bytes = readBytes(std::string(LL_SOURCE_DIR) + "/engine/formula/testdata/libreoffice_functions.xlsx");
  ASSERT_FALSE(bytes.empty());
  Workbook wb = readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), "libreoffice_functions.xlsx");
  MatchReport r = recalculate(wb);
  EXPECT_GE(r.total, 50);
  EXPECT_EQ(r.percent, 100);
  // Name every formula that disagrees, to make a failure readable.
  const Sheet* calc = wb.sheet("Calc");
  ASSERT_TRUE(calc);
  calc->cells.forEach([&](int row, int col, const Cell& c) {
    if (c.hasFormula())
      EXPECT_TRUE(valuesMatch(c.value, c.cached))
          << cellKey(row, col) << " =" << c.formula.str() << " computed " << testing::show(c.value) << " stored "
          << testing::show(c.cached);
  });
}

// One sheet of cases per family of functions (and the reference forms:
// names, whole columns, 3-D references, array constants and formulas), the
// expected values computed by LibreOffice; see testdata/make_function_cases.py.
TEST(Fixtures, FunctionFamiliesMatchLibreOffice) {
  auto bytes = readBytes(std::string(LL_SOURCE_DIR) + "/engine/formula/testdata/function_cases.xlsx");
  ASSERT_FALSE(bytes.empty());
  Workbook wb = readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), "function_cases.xlsx");
  MatchReport r = recalculate(wb);
  EXPECT_EQ(r.skipped, 0);
  for (const char* family : {"Lookup", "Math", "Stats", "Text", "Date", "Financial", "Info", "Names"}) {
    const Sheet* s = wb.sheet(family);
    ASSERT_TRUE(s) << family;
    int formulas = 0;
    s->cells.forEach([&](int row, int col, const Cell& c) {
      if (!c.hasFormula()) return;
      ++formulas;
      EXPECT_TRUE(valuesMatch(c.value, c.cached))
          << family << "!" << cellKey(row, col) << " =" << c.formula.str() << " computed " << testing::show(c.value)
          << " stored " << testing::show(c.cached);
    });
    EXPECT_GE(formulas, 4) << family;
  }
  // The block an array formula fills holds its other values too.
  const Sheet* names = wb.sheet("Names");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->cell(7, 1)->value.num(), 40);
  EXPECT_EQ(names->cell(8, 1)->value.num(), 60);
}

}  // namespace
}  // namespace ll
