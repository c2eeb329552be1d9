/*
 * Checks copy and paste on fresh workbooks. The cases cover the copied text and placeholders,
 * plain paste writing value texts with styles, each paste special mode against a styled target,
 * and transposition including a ragged capture.
 */
#include "engine/edit/clipboard_ops.h"

#include <gtest/gtest.h>

#include "engine/edit/cell_utils.h"
#include "engine/formula/structural.h"

namespace ll {
namespace {

void put(Sheet& sh, int r, int c, const std::string& text) { setCellFromText(sh, r, c, text); }

TEST(CopySelection, TextRowsAndPlaceholders) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, 1, 1, "=1+1");
  put(sh, 1, 2, "5");
  // {2,2,1,1} normalizes to A1:B2; row 2 has no records, so its text is just the tab between two
  // empty fields.
  CopyResult r = copySelection(sh, {2, 2, 1, 1}, false);  // corners in any order
  EXPECT_EQ(r.text, "=1+1\t5\n\t");
  ASSERT_EQ(r.clipboard.cells.size(), 2u);
  ASSERT_EQ(r.clipboard.cells[1].size(), 2u);
  const Cell& ph = r.clipboard.cells[1][1];
  EXPECT_EQ(ph.row, 2);
  EXPECT_EQ(ph.col, 2);
  EXPECT_TRUE(ph.value.isEmpty());
  EXPECT_EQ(ph.styleId, 0);
  EXPECT_FALSE(r.clipboard.cut);

  Cell& b = getOrCreateCell(sh, 3, 1);
  b.value = Value::boolean(true);
  put(sh, 3, 2, "0.1");
  // A boolean shows as true, and the cut flag does not change the text.
  EXPECT_EQ(copySelection(sh, {3, 1, 3, 2}, true).text, "true\t0.1");
}

TEST(PasteClipboard, WritesValueTextsWithStylesAndKeepsFormulaText) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, 1, 1, "=A1");
  sh.cellMut(1, 1)->styleId = 3;
  Cell& err = getOrCreateCell(sh, 1, 2);
  // An error value with no formula, so plain paste must write its text.
  err.value = err.cached = Value::error(errc::DIV0);
  CellClipboard cb = copySelection(sh, {1, 1, 1, 2}, false).clipboard;
  pasteClipboard(sh, 5, 3, cb);
  EXPECT_EQ(sh.cell(5, 3)->formula.str(), "A1");  // not adjusted to the new position
  EXPECT_EQ(sh.cell(5, 3)->styleId, 3);
  EXPECT_EQ(sh.cell(5, 4)->value, Value::text(std::string("#DIV/0!")));  // plain paste writes the text

  pasteClipboard(sh, 50, 20, cb);
  // Pasting two cells at row 50, column 20 widens the view to row 50 and column 21.
  EXPECT_EQ(sh.viewMaxRow, 50);
  EXPECT_EQ(sh.viewMaxCol, 21);
  EXPECT_TRUE(sh.dirtyCells.contains(50, 21));
}

TEST(PasteSpecial, Modes) {
  struct Case {
    const char* mode;
    bool formula;
    Value value;
    int styleId;
  };
  // Source A1: =1/0 showing #DIV/0! in style 2. Target C1 holds 9 in style 5.
  const Case cases[] = {
      {"values", false, Value::error(errc::DIV0), 5},
      {"formats", false, Value::number(9), 2},
      {"formulas", true, Value::error(errc::DIV0), 5},
      {"all", true, Value::error(errc::DIV0), 2},
  };
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    put(sh, 1, 1, "=1/0");
    Cell* a1 = sh.cellMut(1, 1);
    a1->value = Value::error(errc::DIV0);
    a1->styleId = 2;
    put(sh, 1, 3, "9");
    sh.cellMut(1, 3)->styleId = 5;
    // Cleared so the final check sees only the paste's own mark.
    sh.dirtyCells.clear();
    pasteSpecial(sh, 1, 3, copySelection(sh, {1, 1, 1, 1}, false).clipboard.cells, c.mode);
    const Cell* t = sh.cell(1, 3);
    EXPECT_EQ(t->hasFormula(), c.formula) << c.mode;
    EXPECT_EQ(t->formulaRaw.has(), c.formula) << c.mode;
    EXPECT_EQ(t->value, c.value) << c.mode;
    EXPECT_EQ(t->styleId, c.styleId) << c.mode;
    EXPECT_EQ(t->row, 1);
    EXPECT_EQ(t->col, 3);
    EXPECT_TRUE(sh.dirtyCells.contains(1, 3)) << c.mode;
    // Only "values" must also set the cached value to the pasted value.
    if (std::string(c.mode) == "values") EXPECT_EQ(t->cached, c.value);
  }
}

TEST(PasteSpecial, TransposeTurnsRowsIntoColumns) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) put(sh, r, c, std::to_string(r * 10 + c));
  auto cells = copySelection(sh, {1, 1, 2, 3}, false).clipboard.cells;
  pasteSpecial(sh, 5, 1, cells, "transpose");
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(sh.cell(4 + c, r)->value, Value::number(r * 10 + c));
  EXPECT_EQ(sh.cell(5, 3), nullptr);  // 3 rows and 2 columns only

  // A ragged capture: the missing position is not written.
  std::vector<std::vector<Cell>> ragged = {cells[0], {cells[1][0]}};
  pasteSpecial(sh, 20, 1, ragged, "transpose");
  // Row 1's single cell 21 becomes (20,2) and row 0's third cell 13 becomes (22,1); (22,2) had no
  // source.
  EXPECT_EQ(sh.cell(20, 2)->value, Value::number(21));
  EXPECT_EQ(sh.cell(22, 1)->value, Value::number(13));
  EXPECT_EQ(sh.cell(22, 2), nullptr);
}

}  // namespace
}  // namespace ll
