/*
 * Checks applyStylePatch on a fresh workbook. Border sides in a patch join the sides a cell
 * already has, and listed positions without a record get new cells. A conditional fill in force
 * when the patch lands is written into the stored style.
 */
#include "engine/format/style_of_cell.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

TEST(StyleOfCell, ApplyStylePatchKeepsOtherBorderSides) {
  Workbook wb = newWorkbook();
  Sheet& s = wb.sheets[0];
  CellStyle boxed;
  boxed.border = {{"left", {"thin", "#000000"}}, {"top", {"thin", "#000000"}}};
  int id = internStyle(wb, boxed);
  setCellFromText(s, 2, 2, "v", id);
  // Clearing first means the later checks see only the marks made by applyStylePatch.
  s.dirtyCells.clear();
  StylePatch p;
  p.border = Border{{"bottom", BorderLine{"medium", "#000000"}}};
  // Rows {2, 3} in column 2 patch B2, which exists, and B3, which has no record yet.
  applyStylePatch(wb, s, {2, 3}, {2}, p);
  const CellStyle& st = styleAt(wb, s.cell(2, 2)->styleId);
  EXPECT_EQ(st.border.size(), 3u);
  EXPECT_TRUE(st.border.count("left") && st.border.count("top") && st.border.count("bottom"));
  // A cell without a record is created with the patched default style.
  ASSERT_NE(s.cell(3, 2), nullptr);
  EXPECT_EQ(styleAt(wb, s.cell(3, 2)->styleId).border.size(), 1u);
  EXPECT_TRUE(s.dirtyCells.contains(2, 2));
  EXPECT_TRUE(s.dirtyCells.contains(3, 2));
  EXPECT_EQ(styleAt(wb, 0), CellStyle{});  // existing entries never change
}

TEST(StyleOfCell, ApplyStylePatchBakesInConditionalFormat) {
  Workbook wb = newWorkbook();
  Sheet& s = wb.sheets[0];
  setCellFromText(s, 1, 1, "50");
  ConditionalRule rule;
  rule.type = "cellIs";
  rule.op = "greaterThan";
  rule.formula = "10";
  rule.priority = 1;
  rule.dxf.fill = std::optional<std::string>("#FF0000");
  rule.ranges = {RangeRect{1, 1, 1, 1}};
  // The rule fills A1 red while its value exceeds 10, and 50 qualifies.
  addConditionalRule(s, rule);
  StylePatch p;
  p.italic = true;
  applyStylePatch(wb, s, {1}, {1}, p);
  const CellStyle& st = styleAt(wb, s.cell(1, 1)->styleId);
  EXPECT_TRUE(st.italic);
  // The red fill came from the conditional overlay and is now part of the stored style.
  EXPECT_EQ(st.fill, "#FF0000");
}

}  // namespace
}  // namespace ll
