/*
 * Checks the cell editing helpers on fresh workbooks. The cases cover content bounds with
 * clamping, the three clear modes keeping records, the AutoSum search order, and autofit widths
 * taken from displayed text. Table cases stream their name into each failure message.
 */
#include "engine/edit/cell_utils.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

TEST(ContentBounds, BoundingBoxOfAllContentAndTheCell) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 2, 3, "x");
  setCellFromText(sh, 5, 2, "=1");
  getOrCreateCell(sh, 30, 30, 4);  // style only: no content
  // Cell (1,1) joins the content at (2,3) and (5,2), giving rows 1..5 and columns 1..3; the
  // style-only record at (30,30) adds nothing.
  EXPECT_EQ(contentBounds(sh, 1, 1), (RangeRect{1, 1, 5, 3}));
  // A cell inside the content leaves only the content's own box, B2:C5.
  EXPECT_EQ(contentBounds(sh, 3, 3), (RangeRect{2, 2, 5, 3}));
  setCellFromText(sh, 100, 100, "far");
  // Content at (100,100) lies past the view, so the far edges stop at the view extent.
  EXPECT_EQ(contentBounds(sh, 1, 1), (RangeRect{1, 1, sh.viewMaxRow, sh.viewMaxCol}));
}

TEST(ClearCells, Modes) {
  struct Case {
    const char* mode;
    bool valueKept, styleKept;
  };
  const Case cases[] = {{"contents", false, true}, {"formats", true, false}, {"all", false, false}};
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    setCellFromText(sh, 1, 1, "=2*3", 4);
    sh.cellMut(1, 1)->value = Value::number(6);
    // Cleared so the last check sees only the mark clearCells leaves.
    sh.dirtyCells.clear();
    // The 3x3 rectangle holds one record; the other eight positions must stay without one.
    clearCells(sh, RangeRect{1, 1, 3, 3}, c.mode);
    const Cell* a = sh.cell(1, 1);
    ASSERT_TRUE(a) << c.mode;  // the record is kept
    EXPECT_EQ(a->hasFormula(), c.valueKept) << c.mode;
    EXPECT_EQ(a->formulaRaw.has(), c.valueKept) << c.mode;
    EXPECT_EQ(a->value.isNumber(), c.valueKept) << c.mode;
    EXPECT_EQ(a->styleId == 4, c.styleKept) << c.mode;
    EXPECT_EQ(sh.cells.size(), 1u) << c.mode;  // empty positions stay without records
    EXPECT_TRUE(sh.dirtyCells.contains(1, 1));
  }
}

TEST(AutoSum, UpThenLeftThenEmpty) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cells;
    int row, col;
    const char* expected;
  };
  const Case cases[] = {
      {"numbers above stop at a text", {{"A1", "1"}, {"A2", "2"}, {"A3", "t"}, {"A4", "4"}, {"A5", "5"}}, 6, 1,
       "=SUM(A4:A5)"},
      {"gap above is skipped", {{"B1", "1"}, {"B2", "2"}}, 5, 2, "=SUM(B1:B2)"},
      {"left when nothing above", {{"A2", "1"}, {"B2", "2"}, {"C2", "3"}}, 2, 4, "=SUM(A2:C2)"},
      {"text above, numbers left", {{"D1", "head"}, {"C2", "3"}}, 2, 4, "=SUM(C2:C2)"},
      {"nothing", {}, 2, 4, "=SUM()"},
      {"first row", {}, 1, 1, "=SUM()"},
  };
  // Each case starts from a fresh workbook; cell keys are parsed to (row, col) before writing.
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    for (auto& [k, t] : c.cells) {
      auto rc = parseCellKey(k);
      setCellFromText(sh, rc->first, rc->second, t);
    }
    EXPECT_EQ(autoSumFormula(sh, c.row, c.col), c.expected) << c.name;
  }
}

// A1 and A3 hold formula results that count as numbers and A2 a numeric text that does not, so the
// walk up from A4 stops at A2 and sums only A3.
TEST(AutoSum, ComputedNumbersCountNumericTextDoesNot) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "=1+1");
  sh.cellMut(1, 1)->value = Value::number(2);
  Cell& t = getOrCreateCell(sh, 2, 1);
  t.value = Value::text(std::string_view("5"));
  setCellFromText(sh, 3, 1, "=2+2");
  sh.cellMut(3, 1)->value = Value::number(4);
  EXPECT_EQ(autoSumFormula(sh, 4, 1), "=SUM(A3:A3)");
}

TEST(Autofit, ColumnWidthFromDisplayedTextAndRowHeight) {
  struct Case {
    std::string text;
    double expected;
  };
  // Empty and short texts keep the minimum 8; 12 characters give 12 + 1 = 13; 75 are capped at 60.
  const Case cases[] = {{"", 8}, {"abc", 8}, {std::string(12, 'x'), 13}, {std::string(75, 'x'), 60}};
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    if (!c.text.empty()) setCellFromText(sh, 3, 2, c.text);
    autofitColumn(wb, sh, 2);
    EXPECT_EQ(columnWidthAt(sh, 2), c.expected) << c.text.size();
  }
  // Displayed text: 1234567 under #,##0.00 shows 1,234,567.00 (12 characters).
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  CellStyle money;
  money.numFmt = "#,##0.00";
  money.numFmtId = 4;
  setCellFromText(sh, 1, 1, "1234567", internStyle(wb, money));
  autofitColumn(wb, sh, 1);
  EXPECT_EQ(columnWidthAt(sh, 1), 13);

  // The row gets a custom height first so that the reset is visible.
  setRowHeight(sh, 4, 40);
  autofitRow(sh, 4);
  EXPECT_EQ(rowHeightAt(sh, 4), sh.defaultRowHeight);
}

}  // namespace
}  // namespace ll
