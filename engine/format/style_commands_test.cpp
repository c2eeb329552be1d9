/*
 * Tests the Home-tab formatting commands against a fresh workbook. The fixture reads a cell's
 * displayed style through styleOfCell, conditional formats included, and stores a style on a cell
 * by interning it. Each test runs one command, then checks the resulting styles, borders, merges
 * or conditional rules. Selections are built from range text, and the active cell defaults to the
 * top-left of the last rectangle.
 */
#include "engine/format/style_commands.h"

#include <gtest/gtest.h>

#include "engine/format/style_of_cell.h"
#include "engine/format/style_presets.h"

namespace ll {
namespace {

// Expects valid range text, because the parsed result is dereferenced directly.
RangeRect rect(const char* text) { return *parseRangeText(text); }

StyleSelection sel(std::vector<const char*> ranges, const char* active = nullptr) {
  StyleSelection s;
  for (const char* r : ranges) s.ranges.push_back(rect(r));
  // With no active key given, the active cell is (r1, c1) of the last rectangle, so sel({"H1",
  // "B2:D4"}) gives row 2, column 2.
  const auto a = active ? *parseCellKey(active) : std::make_pair(s.last().r1, s.last().c1);
  s.activeRow = a.first;
  s.activeCol = a.second;
  return s;
}

struct Fixture : ::testing::Test {
  Workbook wb = newWorkbook();
  Sheet& sh() { return wb.sheets[0]; }
  // Returns the displayed style rather than the stored one, so conditional highlights show up here
  // just as they do in the grid.
  CellStyle at(const char* key) {
    auto [r, c] = *parseCellKey(key);
    return styleOfCell(wb, sh(), r, c);
  }
  // Creates the cell if it has no record, then points it at the interned id of the given style.
  void style(const char* key, const CellStyle& s) {
    auto [r, c] = *parseCellKey(key);
    getOrCreateCell(sh(), r, c).styleId = internStyle(wb, s);
  }
};

using StyleCommands = Fixture;

// The patch is rebuilt from A1 before each call. A1 starts bold, so the first toggle clears bold
// on all four cells. A1 is then plain, so the second toggle sets bold everywhere; the other cells
// never affect the result.
TEST_F(StyleCommands, ToggleStartsFromTheActiveCell) {
  CellStyle bold;
  bold.bold = true;
  style("A1", bold);
  const StyleSelection s = sel({"A1:B2"}, "A1");
  formatSelection(wb, sh(), s, toggleBoldPatch(at("A1")));
  for (const char* k : {"A1", "A2", "B1", "B2"}) EXPECT_FALSE(at(k).bold) << k;
  formatSelection(wb, sh(), s, toggleBoldPatch(at("A1")));
  for (const char* k : {"A1", "A2", "B1", "B2"}) EXPECT_TRUE(at(k).bold) << k;
}

// Uses three rectangles, one of them the single cell C3. The neighbours B1, A3, C4 and D5 must
// stay untouched.
TEST_F(StyleCommands, EveryRectangleOfTheSelectionIsFormatted) {
  StylePatch p;
  p.italic = true;
  formatSelection(wb, sh(), sel({"A1:A2", "C3", "B5:C5"}), p);
  for (const char* k : {"A1", "A2", "C3", "B5", "C5"}) EXPECT_TRUE(at(k).italic) << k;
  for (const char* k : {"B1", "A3", "C4", "D5"}) EXPECT_FALSE(at(k).italic) << k;
}

// A size of 0 is stepped like a missing size (12), so +1 gives 13 and -1 gives 11. Steps are whole
// points even from 10.5, and results clamp to the range 6..72.
TEST(FontSizeStep, ClampsAndDefaults) {
  struct Row {
    double size;
    int dir;
    double want;
  };
  for (const Row& r : std::vector<Row>{{72, +1, 72}, {71, +1, 72}, {6, -1, 6}, {7, -1, 6}, {11, +1, 12},
                                       {0, +1, 13}, {0, -1, 11}, {10.5, +1, 11.5}}) {
    CellStyle s;
    s.fontSize = r.size;
    EXPECT_EQ(*stepFontSizePatch(s, r.dir).fontSize, r.want) << r.size << " " << r.dir;
  }
}

// Normal only sets fill to none, font colour to black and bold and italic to off. The border, size
// and underline are outside the patch, so they keep the cell's values.
TEST_F(StyleCommands, NormalPresetKeepsBorderSizeAndUnderline) {
  CellStyle s;
  s.border["bottom"] = thinLine();
  s.fontSize = 14;
  s.underline = true;
  s.fill = "#FF0000";
  s.fontColor = "#00FF00";
  s.bold = s.italic = true;
  style("B2", s);
  formatSelection(wb, sh(), sel({"B2"}), findCellStylePreset("Normal")->patch);
  const CellStyle got = at("B2");
  EXPECT_EQ(got.border.at("bottom"), thinLine());
  EXPECT_EQ(got.fontSize, 14);
  EXPECT_TRUE(got.underline);
  EXPECT_FALSE(got.fill);
  EXPECT_EQ(got.fontColor, "#000000");
  EXPECT_FALSE(got.bold);
  EXPECT_FALSE(got.italic);
}

// The preset's top and bottom lines are added beside the existing left side rather than replacing
// it. An unknown preset name yields null.
TEST_F(StyleCommands, TotalPresetAddsTopAndDoubleBottom) {
  CellStyle s;
  s.border["left"] = mediumLine();
  style("A1", s);
  formatSelection(wb, sh(), sel({"A1"}), findCellStylePreset("Total")->patch);
  const CellStyle got = at("A1");
  EXPECT_TRUE(got.bold);
  EXPECT_EQ(got.border.at("top"), thinLine());
  EXPECT_EQ(got.border.at("bottom"), (BorderLine{"double", "#000000"}));
  EXPECT_EQ(got.border.at("left"), mediumLine());
  EXPECT_EQ(findCellStylePreset("Nope"), nullptr);
}

// "none" empties all four sides. "thick-bottom" adds a medium bottom and "top" adds a thin top,
// each keeping other sides. "all" turns every side, including the medium left, into thin.
// "diagonal" is rejected.
TEST_F(StyleCommands, BorderPresets) {
  CellStyle four;
  for (const char* side : {"left", "right", "top", "bottom"}) four.border[side] = mediumLine();
  style("A1", four);
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"A1"}), "none"));
  EXPECT_TRUE(at("A1").border.empty());

  CellStyle left;
  left.border["left"] = mediumLine();
  style("D1", left);
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"D1"}), "thick-bottom"));
  EXPECT_EQ(at("D1").border, (Border{{"left", mediumLine()}, {"bottom", mediumLine()}}));
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"D1"}), "top"));
  EXPECT_EQ(at("D1").border, (Border{{"left", mediumLine()}, {"bottom", mediumLine()}, {"top", thinLine()}}));
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"D1"}), "all"));
  EXPECT_EQ(at("D1").border, (Border{{"left", thinLine()}, {"right", thinLine()}, {"top", thinLine()},
                                     {"bottom", thinLine()}}));
  EXPECT_FALSE(applyBorderPreset(wb, sh(), sel({"D1"}), "diagonal"));
}

// Only B2:D4, the last rectangle, is bordered, so H1 stays bare. Corner cells get two sides, edge
// cells one and the interior cell C3 none.
TEST_F(StyleCommands, OutsideBordersOnlyTheEdgesOfTheLastRectangle) {
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"H1", "B2:D4"}), "outside"));
  EXPECT_TRUE(at("C3").border.empty());
  EXPECT_EQ(at("B2").border, (Border{{"left", thinLine()}, {"top", thinLine()}}));
  EXPECT_EQ(at("D4").border, (Border{{"right", thinLine()}, {"bottom", thinLine()}}));
  EXPECT_EQ(at("C2").border, (Border{{"top", thinLine()}}));
  EXPECT_EQ(at("B3").border, (Border{{"left", thinLine()}}));
  EXPECT_TRUE(at("H1").border.empty());
  // A single cell is its own first and last row and column.
  ASSERT_TRUE(applyBorderPreset(wb, sh(), sel({"F6"}), "outside"));
  EXPECT_EQ(at("F6").border.size(), 4u);
}

// Corners given in reverse (C3:B2) are stored normalized as B2:C3. Only B2 is centred, while C3
// keeps "general".
TEST_F(StyleCommands, MergeAndCenterCentresOnlyTheTopLeftCell) {
  mergeAndCenter(wb, sh(), rect("C3:B2"));
  ASSERT_EQ(sh().merges.size(), 1u);
  EXPECT_EQ(sh().merges[0], rect("B2:C3"));
  EXPECT_EQ(at("B2").hAlign, "center");
  EXPECT_EQ(at("C3").hAlign, "general");
}

// The first rule gets priority 1 and no stopIfTrue, and the entered text "10" becomes its formula.
// It covers exactly the selection and marks the sheet's rules dirty.
TEST_F(StyleCommands, QuickRules) {
  ASSERT_TRUE(addQuickRule(sh(), sel({"A1:A5"}), "gt", "10"));
  ASSERT_EQ(sh().cf.size(), 1u);
  const ConditionalRule& gt = sh().cf[0];
  EXPECT_EQ(gt.type, "cellIs");
  EXPECT_EQ(gt.op, "greaterThan");
  EXPECT_EQ(gt.formula, "10");
  EXPECT_EQ(gt.priority, 1);
  EXPECT_FALSE(gt.stopIfTrue);
  EXPECT_EQ(gt.dxf.fill, std::optional<std::optional<std::string>>(std::optional<std::string>("#FFC7CE")));
  EXPECT_EQ(gt.dxf.fontColor, "#9C0006");
  EXPECT_EQ(gt.ranges, (std::vector<RangeRect>{rect("A1:A5")}));
  EXPECT_TRUE(sh().dirtyCf);

  ASSERT_TRUE(addQuickRule(sh(), sel({"C1:C3"}), "lt", "abc"));
  EXPECT_EQ(sh().cf[1].op, "lessThan");
  ASSERT_TRUE(addQuickRule(sh(), sel({"D1:D3"}), "eq", "abc"));
  EXPECT_EQ(sh().cf[2].op, "equal");
  ASSERT_TRUE(addQuickRule(sh(), sel({"E1:E3"}), "top10"));
  const ConditionalRule& t = sh().cf[3];
  EXPECT_EQ(t.type, "top10");
  EXPECT_EQ(t.rank, 10);
  EXPECT_FALSE(t.percent);
  EXPECT_FALSE(t.bottom);
  EXPECT_EQ(t.dxf.fontColor, "#9C5700");

  // A cancelled prompt and an unknown choice add nothing.
  EXPECT_FALSE(addQuickRule(sh(), sel({"A1"}), "gt", std::nullopt));
  EXPECT_FALSE(addQuickRule(sh(), sel({"A1"}), "between", "1"));
  EXPECT_EQ(sh().cf.size(), 4u);

  // Clear removes every rule that meets the rectangle, whole.
  ASSERT_TRUE(addQuickRule(sh(), sel({"A5:D5"}), "clear"));
  ASSERT_EQ(sh().cf.size(), 3u);
  EXPECT_EQ(sh().cf[0].ranges[0], rect("C1:C3"));
  ASSERT_TRUE(addQuickRule(sh(), sel({"B3:D3"}), "clear"));
  ASSERT_EQ(sh().cf.size(), 1u);
  EXPECT_EQ(sh().cf[0].ranges[0], rect("E1:E3"));
}

// 11 is greater than 10 and is highlighted. 10 is not greater, and the text "abc" is not
// highlighted either. The stored styleId of A1 stays 0, because the highlight exists only in the
// displayed style.
TEST_F(StyleCommands, QuickRuleHighlightsThroughStyleOfCell) {
  setCellFromText(sh(), 1, 1, "11");
  setCellFromText(sh(), 2, 1, "10");
  setCellFromText(sh(), 3, 1, "abc");
  ASSERT_TRUE(addQuickRule(sh(), sel({"A1:A4"}), "gt", "10"));
  EXPECT_EQ(at("A1").fill, "#FFC7CE");
  EXPECT_FALSE(at("A2").fill);
  EXPECT_FALSE(at("A3").fill);
  EXPECT_EQ(sh().cell(1, 1)->styleId, 0);
}

// Italic is lost because the whole stored style, which has no italic, is applied. The left side
// survives because the stored style has none, while top becomes thin.
TEST_F(StyleCommands, FormatPainterAppliesTheWholeStyleButKeepsMissingSides) {
  CellStyle target;
  target.border["left"] = mediumLine();
  target.border["top"] = mediumLine();
  target.italic = true;
  style("B2", target);
  CellStyle stored;
  stored.bold = true;
  stored.fill = "#FFFF00";
  stored.numFmt = "0.00";
  stored.numFmtId = 2;
  stored.border["top"] = thinLine();
  applyFormatPainter(wb, sh(), 2, 2, stored);
  const CellStyle got = at("B2");
  EXPECT_TRUE(got.bold);
  EXPECT_FALSE(got.italic);
  EXPECT_EQ(got.fill, "#FFFF00");
  EXPECT_EQ(got.numFmt, "0.00");
  EXPECT_EQ(got.numFmtId, 2);
  EXPECT_EQ(got.border, (Border{{"left", mediumLine()}, {"top", thinLine()}}));
}

// The counts and end entries must match the lists built in style_presets.cpp; for example, the
// eleventh and last cell style is "Input".
TEST(StylePresets, MenusHoldTheirChoices) {
  EXPECT_EQ(fontNameChoices().front(), "Verdana");
  EXPECT_EQ(fontNameChoices().size(), 12u);
  EXPECT_EQ(fontSizeChoices().size(), 16u);
  EXPECT_EQ(fontColorSwatches().size(), 14u);
  ASSERT_EQ(fillSwatches().size(), 20u);
  EXPECT_FALSE(fillSwatches().front());
  ASSERT_EQ(borderPresets().size(), 8u);
  EXPECT_EQ(borderPresets().back().id, "thick-bottom");
  EXPECT_EQ(borderPresets().back().label, "Thick Bottom");
  ASSERT_EQ(cellStylePresets().size(), 11u);
  EXPECT_EQ(cellStylePresets().back().name, "Input");
  EXPECT_EQ(quickRuleChoices().size(), 5u);
}

}  // namespace
}  // namespace ll
