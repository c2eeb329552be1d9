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

}  // namespace
}  // namespace ll
