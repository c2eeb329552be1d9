#include "engine/edit/paste_grid.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

Value txt(const char* s) { return Value::text(s); }

TEST(PasteGrid, WritesFromTheActiveCellAndGrowsTheExtent) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  getOrCreateCell(sh, 40, 16, 2);
  TextGrid grid = {{"a", "b"}, {"=1+1", "007"}};
  // Pasted at P39: covers P39:Q40, past the new sheet's 16 columns.
  EXPECT_EQ(pasteGrid(sh, grid, 39, 16), 4u);
  EXPECT_EQ(sh.cell(39, 16)->value, txt("a"));
  EXPECT_EQ(sh.cell(39, 17)->value, txt("b"));
  EXPECT_EQ(sh.cell(40, 16)->formula.str(), "1+1");
  EXPECT_EQ(sh.cell(40, 16)->styleId, 2);  // the cell keeps its style
  EXPECT_EQ(sh.cell(40, 17)->value, Value::number(7));
  EXPECT_EQ(sh.viewMaxCol, 17);
  EXPECT_EQ(sh.viewMaxRow, 40);
  EXPECT_TRUE(sh.dirtyCells.contains(39, 17));

  pasteGrid(sh, {{"x"}}, 1, 1);
  EXPECT_EQ(sh.viewMaxCol, 17);  // never shrinks
  EXPECT_EQ(pasteGrid(sh, {}, 1, 1), 0u);
}

}  // namespace
}  // namespace ll
