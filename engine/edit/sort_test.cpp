/*
 * Tests for the row sort and for the ribbon's choice of range, each on a fresh newWorkbook filled
 * through setCellFromText. Results are read back as display text with the column helper. The tests
 * check the key order, that other columns travel with their row, which records survive the move,
 * that formulas re-point to their new rows, and that a text header is left out of the ribbon
 * range.
 */
#include "engine/edit/sort.h"

#include <gtest/gtest.h>

#include "engine/formula/structural.h"

namespace ll {
namespace {

Value num(double d) { return Value::number(d); }
Value txt(std::string_view s) { return Value::text(s); }

// Collects the display text of rows r1..r2 inclusive; the expected vectors rely on a position with
// no cell reading as the empty string.
std::vector<std::string> column(const Sheet& sh, int col, int r1, int r2) {
  std::vector<std::string> out;
  for (int r = r1; r <= r2; ++r) out.push_back(cellValueText(sh.cell(r, col)));
  return out;
}

TEST(CompareForSort, Order) {
  struct Case {
    Value a, b;
    int sign;
  };
  const Case cases[] = {
      {Value(), Value(), 0},
      {Value(), txt(""), 0},
      {Value(), num(1), 1},  // empty sorts last
      {num(1), Value(), -1},
      {num(2), num(10), -1},
      {num(10), txt("apple"), -1},
      {txt("apple"), txt("Banana"), -1},
      {txt("APPLE"), txt("apple"), 0},  // case ignored
      {txt("\xC3\xA9t\xC3\xA9"), txt("ete"), 0},  // accents ignored
      {txt("\xC3\xA9t\xC3\xA9"), txt("ez"), -1},
      {Value::boolean(true), txt("tru"), 1},
  };
  for (const Case& c : cases) {
    int r = compareForSort(c.a, c.b);
    // Only the sign of the result is promised, so it is folded to -1, 0 or 1 before the
    // comparison.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << valueText(c.a) << " vs " << valueText(c.b);
  }
}

TEST(SortRange, AscendingAndDescending) {
  struct Case {
    bool ascending;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, {"2", "10", "apple", "Banana", ""}},
      {false, {"Banana", "apple", "10", "2", ""}},
  };
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    const char* values[] = {"10", "", "2", "apple", "Banana"};
    for (int i = 0; i < 5; ++i) {
      // Row 2 gets no key cell at all, while column 2 tags every row with its starting number so
      // its destination can be traced.
      if (*values[i]) setCellFromText(sh, i + 1, 1, values[i]);
      setCellFromText(sh, i + 1, 2, "row" + std::to_string(i + 1));
    }
    sortRange(sh, 1, 1, 5, 2, 1, c.ascending);
    EXPECT_EQ(column(sh, 1, 1, 5), c.expected);
    EXPECT_TRUE(sh.dirtyStructure);
    // The other column moved with its row.
    for (int r = 1; r <= 5; ++r) {
      std::string a = cellValueText(sh.cell(r, 1));
      std::string b = cellValueText(sh.cell(r, 2));
      // Maps each key back to the row it started on; the missing key of row 2 reads as "".
      const char* expectedRow = a == "10" ? "row1" : a == "" ? "row2" : a == "2" ? "row3" : a == "apple" ? "row4" : "row5";
      EXPECT_EQ(b, expectedRow);
      // A moved record must also carry its new row number, not just sit at the new position.
      if (sh.cell(r, 1)) EXPECT_EQ(sh.cell(r, 1)->row, r);
    }
  }
}

TEST(SortRange, KeepsStyleOnlyRecordsDropsEmptyOnesAndFollowsFormulas) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "3");
  setCellFromText(sh, 1, 2, "=A1*2");
  setCellFromText(sh, 2, 1, "1");
  getOrCreateCell(sh, 2, 2, 7);  // style only
  setCellFromText(sh, 3, 1, "2");
  getOrCreateCell(sh, 3, 2, 0);  // an empty record without style
  setCellFromText(sh, 1, 3, "outside");
  // Keys 3, 1, 2 become 1, 2, 3: the style-only record of row 2 lands in row 1, the bare record of
  // row 3 would land in row 2 and is dropped, and the formula of row 1 moves to row 3.
  sortRange(sh, 1, 1, 3, 2, 1, true);
  EXPECT_EQ(column(sh, 1, 1, 3), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(sh.cell(1, 2));
  EXPECT_EQ(sh.cell(1, 2)->styleId, 7);
  EXPECT_EQ(sh.cell(2, 2), nullptr);
  EXPECT_EQ(cellValueText(sh.cell(3, 2)), "=A3*2");  // still doubles its own row
  EXPECT_EQ(sh.cell(3, 2)->formulaRaw.str(), "A3*2");
  EXPECT_EQ(cellValueText(sh.cell(1, 3)), "outside");
}

TEST(RibbonSortRange, HeaderRowStaysWhenTheActiveColumnStartsWithText) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 2, 2, "Fee");
  setCellFromText(sh, 3, 2, "30");
  setCellFromText(sh, 4, 2, "10");
  setCellFromText(sh, 4, 3, "x");
  // From B3 the content block is B2:C4; B2 holds text in the active column, so row 2 is left out
  // as a header.
  EXPECT_EQ(ribbonSortRange(sh, 3, 2), (RangeRect{3, 2, 4, 3}));
  EXPECT_EQ(ribbonSortRange(sh, 3, 3), (RangeRect{2, 2, 4, 3}));  // C2 is empty: no header
  RangeRect r = ribbonSortRange(sh, 3, 2);
  sortRange(sh, r.r1, r.c1, r.r2, r.c2, 2, true);
  // Only rows 3 and 4 are sorted, so the header stays on top and 10 moves above 30.
  EXPECT_EQ(column(sh, 2, 2, 4), (std::vector<std::string>{"Fee", "10", "30"}));
}

}  // namespace
}  // namespace ll
