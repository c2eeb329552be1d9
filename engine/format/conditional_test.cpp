/*
 * Tests for conditional-format evaluation, built from small helpers: cellIs and top make one-range
 * rules with a fill, SheetWith fills cells of a bare sheet in a chain, and addrs builds expected
 * address sets with packAddr. The tests cover the cellIs comparison table, top and bottom ranking
 * with ties, percents and whole-column ranges, and layering by precedence with stopIfTrue. They
 * also cover merging of differential formats, how styleOfCell and effectiveFill differ on
 * positions without a cell, and the hex colour tolerance.
 */
#include "engine/format/conditional.h"
#include "engine/format/style_of_cell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ll {
namespace {

// The rule keeps the default priority and stopIfTrue; tests that need other values set them on the
// pushed copy.
ConditionalRule cellIs(const std::string& op, const std::string& formula, const std::string& fill, RangeRect r) {
  ConditionalRule rule;
  rule.type = "cellIs";
  rule.op = op;
  rule.formula = formula;
  rule.dxf.fill = std::optional<std::string>(fill);
  rule.ranges = {r};
  return rule;
}

// Every rank rule gets the same fill, so these tests compare the selected address sets rather than
// colours.
ConditionalRule top(double rank, RangeRect r, bool percent = false, bool bottom = false) {
  ConditionalRule rule;
  rule.type = "top10";
  rule.rank = rank;
  rule.percent = percent;
  rule.bottom = bottom;
  rule.dxf.fill = std::optional<std::string>("#FFEB9C");
  rule.ranges = {r};
  return rule;
}

// Dereferences the parse result without a check, so only well-formed range text may be passed.
RangeRect rect(const char* text) { return *parseRangeText(text); }
Value txt(std::string_view s) { return Value::text(s); }

TEST(CellIsMatches, Table) {
  struct Row {
    Value value;
    std::optional<std::string> op;
    std::optional<std::string> formula;
    bool match;
  };
  // Rows cover numeric text with padding, booleans as 1, errors and empties that never order,
  // case-sensitive text equality, a missing operator meaning equal, a missing formula, an unknown
  // operator and a reference-like formula.
  const std::vector<Row> rows = {
      {Value::number(11), "greaterThan", "10", true},
      {txt("11"), "greaterThan", "10", true},
      {txt(" 11 "), "greaterThan", "10", true},
      {Value::number(10), "greaterThan", "10", false},
      {txt("abc"), "greaterThan", "10", false},
      {Value(), "greaterThan", "10", false},
      {Value::boolean(true), "greaterThan", "0", true},
      {Value::error("#N/A"), "greaterThan", "0", false},
      {Value::number(9), "lessThan", "10", true},
      {Value::number(10), "lessThanOrEqual", "10", true},
      {Value::number(10), "greaterThanOrEqual", "10", true},
      {Value::number(9.5), "greaterThanOrEqual", "10", false},
      {Value::number(3), "notEqual", "4", true},
      {Value::number(4), "notEqual", "4", false},
      {txt("x"), "notEqual", "4", false},
      {txt("abc"), "equal", "abc", true},
      {txt("ABC"), "equal", "abc", false},
      {Value::number(5), "equal", "5.0", true},
      {txt("5"), "equal", "5", true},
      {Value::number(5), "equal", "five", false},
      {Value(), "equal", "", true},
      {Value(), "equal", "0", false},
      {Value::number(5), std::nullopt, "5", true},
      {Value::number(5), "equal", std::nullopt, false},
      {Value::number(5), "between", "1", false},
      {Value::number(5), "greaterThan", "A1", false},
  };
  // The row index in the message points at the failing entry.
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(cellIsMatches(rows[i].value, rows[i].op, rows[i].formula), rows[i].match) << "row " << i;
}

struct SheetWith {
  Sheet sheet = newSheet("Sheet1");
  // Writes the value into the record getOrCreateCell returns, and returns the builder so calls
  // chain.
  SheetWith& num(int row, int col, double v) {
    getOrCreateCell(sheet, row, col).value = Value::number(v);
    return *this;
  }
  SheetWith& text(int row, int col, const std::string& v) {
    getOrCreateCell(sheet, row, col).value = Value::text(std::string_view(v));
    return *this;
  }
};

std::set<CellAddr> addrs(std::initializer_list<std::pair<int, int>> cells) {
  std::set<CellAddr> s;
  for (auto [r, c] : cells) s.insert(packAddr(r, c));
  return s;
}

TEST(TopRankSet, TiesWithTheKthValueAreAllIn) {
  SheetWith s;
  // Column A holds 5, 9, 9, 7 in rows 1 to 4.
  s.num(1, 1, 5).num(2, 1, 9).num(3, 1, 9).num(4, 1, 7);
  // Rank 2 puts the threshold at the second nine, so 7 stays out.
  EXPECT_EQ(topRankSet(s.sheet, top(2, rect("A1:A4"))), addrs({{2, 1}, {3, 1}}));
  EXPECT_EQ(topRankSet(s.sheet, top(3, rect("A1:A4"))), addrs({{2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(topRankSet(s.sheet, top(1, rect("A1:A4"), false, true)), addrs({{1, 1}}));
  // Rank 10 is clamped to the four numbers present.
  EXPECT_EQ(topRankSet(s.sheet, top(10, rect("A1:A4"))).size(), 4u);
  EXPECT_TRUE(topRankSet(s.sheet, top(0, rect("A1:A4"))).empty());
  // Corners in either order.
  EXPECT_EQ(topRankSet(s.sheet, top(1, RangeRect{4, 1, 1, 1})), addrs({{2, 1}, {3, 1}}));
  // A range much larger than the sheet's cells (a whole column) gives the same set.
  EXPECT_EQ(topRankSet(s.sheet, top(3, rect("A1:A1048576"))), addrs({{2, 1}, {3, 1}, {4, 1}}));
  // The whole-column range walks the sheet's cells instead; from row 3 down, the bottom value is 7
  // in A4.
  EXPECT_EQ(topRankSet(s.sheet, top(1, rect("A3:A1048576"), false, true)), addrs({{4, 1}}));
}

TEST(TopRankSet, SkipsNonNumbersAndCountsNumericText) {
  SheetWith s;
  // A1 = 1, B1 = "50", C1 = "abc", D1 = 3, and E1 a record without a value.
  s.num(1, 1, 1).text(1, 2, "50").text(1, 3, "abc").num(1, 4, 3);
  getOrCreateCell(s.sheet, 1, 5);  // a record with no value
  // The numeric text 50 is the largest; abc and E1 are not numbers.
  EXPECT_EQ(topRankSet(s.sheet, top(1, rect("A1:E1"))), addrs({{1, 2}}));
  EXPECT_EQ(topRankSet(s.sheet, top(2, rect("A1:E1"), false, true)), addrs({{1, 1}, {1, 4}}));
  // A range with no cells gives nothing.
  EXPECT_TRUE(topRankSet(s.sheet, top(1, rect("F1:F9"))).empty());
  ConditionalRule noRank = top(1, rect("A1:E1"));
  noRank.rank.reset();
  // Without a rank the rule behaves as rank 1.
  EXPECT_EQ(topRankSet(s.sheet, noRank), addrs({{1, 2}}));
}

TEST(TopRankSet, PercentRoundsUpToAtLeastOne) {
  SheetWith s;
  for (int r = 1; r <= 15; ++r) s.num(r, 1, r);
  // ceil(15 * 10 / 100) = 2.
  EXPECT_EQ(topRankSet(s.sheet, top(10, rect("A1:A15"), true)), addrs({{15, 1}, {14, 1}}));
  // ceil(15 * 1 / 100) = ceil(0.15) = 1 cell.
  EXPECT_EQ(topRankSet(s.sheet, top(1, rect("A1:A15"), true)), addrs({{15, 1}}));
  // Bottom 20 percent of 15 is exactly 3 cells.
  EXPECT_EQ(topRankSet(s.sheet, top(20, rect("A1:A15"), true, true)), addrs({{1, 1}, {2, 1}, {3, 1}}));
}

TEST(ApplyConditionalFormats, HigherPrecedenceWinsAndStopIfTrueStops) {
  SheetWith s;
  // 11 matches both rules: priority 1 gives a red fill, priority 2 a green fill and bold.
  s.num(1, 1, 11);
  s.sheet.cf.push_back(cellIs("greaterThan", "10", "#FF0000", rect("A1:A5")));
  s.sheet.cf.back().priority = 1;
  s.sheet.cf.push_back(cellIs("greaterThan", "0", "#00FF00", rect("A1:A5")));
  s.sheet.cf.back().priority = 2;
  s.sheet.cf.back().dxf.bold = true;
  const CellStyle base;
  // As Excel shows it: priority 1 decides the fill; the lower rule still adds
  // what the higher one leaves alone.
  CellStyle both = applyConditionalFormats(s.sheet, 1, 1, Value::number(11), base);
  EXPECT_EQ(both.fill, "#FF0000");
  EXPECT_TRUE(both.bold);
  // Precedence follows priority, not the order of the list.
  std::swap(s.sheet.cf[0], s.sheet.cf[1]);
  EXPECT_EQ(applyConditionalFormats(s.sheet, 1, 1, Value::number(11), base).fill, "#FF0000");
  std::swap(s.sheet.cf[0], s.sheet.cf[1]);
  // Back in list order, the priority 1 rule now ends the walk once it matches.
  s.sheet.cf.front().stopIfTrue = true;
  CellStyle stopped = applyConditionalFormats(s.sheet, 1, 1, Value::number(11), base);
  EXPECT_EQ(stopped.fill, "#FF0000");
  EXPECT_FALSE(stopped.bold);
  // The first rule does not match 5, so stopIfTrue does not stop the second.
  EXPECT_EQ(applyConditionalFormats(s.sheet, 1, 1, Value::number(5), base).fill, "#00FF00");
  // Outside every range: untouched.
  EXPECT_EQ(applyConditionalFormats(s.sheet, 1, 2, Value::number(11), base), base);
}

TEST(ApplyConditionalFormats, OtherRuleTypesChangeNothing) {
  SheetWith s;
  // A rule type the evaluator does not know never matches, whatever its dxf holds.
  ConditionalRule scale;
  scale.type = "other";
  scale.dxf.fill = std::optional<std::string>("#123456");
  scale.ranges = {rect("A1:A5")};
  s.sheet.cf.push_back(scale);
  CellStyle base;
  base.bold = true;
  EXPECT_EQ(applyConditionalFormats(s.sheet, 1, 1, Value::number(1), base), base);
}

TEST(MergeDifferentialFormat, OnlyPresentFieldsAndBorderSides) {
  CellStyle base;
  base.fill = "#111111";
  base.fontName = "Arial";
  base.underline = true;
  // The base carries fields the patch leaves alone (fill, font name, underline, left border) to
  // show they survive.
  base.border["left"] = {"thin", "#000000"};
  base.border["bottom"] = {"thin", "#000000"};
  StylePatch dxf;
  dxf.fontColor = "#9C0006";
  dxf.bold = true;
  dxf.italic = true;
  dxf.strike = true;
  dxf.fontSize = 14;
  dxf.border = Border{{"bottom", {"double", "#FF0000"}}};
  CellStyle got = mergeDifferentialFormat(base, dxf);
  EXPECT_EQ(got.fontColor, "#9C0006");
  EXPECT_TRUE(got.bold && got.italic && got.strike && got.underline);
  EXPECT_EQ(got.fontSize, 14);
  EXPECT_EQ(got.fill, "#111111");
  EXPECT_EQ(got.fontName, "Arial");
  EXPECT_EQ(got.border.at("left"), (BorderLine{"thin", "#000000"}));
  EXPECT_EQ(got.border.at("bottom"), (BorderLine{"double", "#FF0000"}));
  // A differential fill of "none" removes the fill.
  StylePatch clear;
  // A fill that is present but holds no colour, as opposed to an absent fill.
  clear.fill = std::optional<std::string>();
  EXPECT_FALSE(mergeDifferentialFormat(base, clear).fill);
}

TEST(StyleOfCell, OverlaysRulesWithoutTouchingTheStoredStyle) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  CellStyle bold;
  bold.bold = true;
  const int id = internStyle(wb, bold);
  // Both cells share one interned bold style id, which the overlay must leave as it is.
  setCellFromText(sh, 1, 1, "11", id);
  setCellFromText(sh, 2, 1, "9", id);
  sh.cf.push_back(cellIs("greaterThan", "10", "#FFC7CE", rect("A1:A9")));
  CellStyle shown = styleOfCell(wb, sh, 1, 1);
  EXPECT_EQ(shown.fill, "#FFC7CE");
  EXPECT_TRUE(shown.bold);
  EXPECT_EQ(sh.cell(1, 1)->styleId, id);
  // 9 does not exceed 10, so the stored style is shown unchanged.
  EXPECT_EQ(styleOfCell(wb, sh, 2, 1), bold);
  // A position without a cell is not overlaid by styleOfCell.
  sh.cf.push_back(cellIs("equal", "", "#00FF00", rect("A1:A9")));
  EXPECT_EQ(styleOfCell(wb, sh, 5, 1), CellStyle());
}

TEST(EffectiveFill, CellThenColumnStyleThenDefault) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  CellStyle blue;
  blue.fill = "#0000FF";
  CellStyle yellow;
  yellow.fill = "#FFFF00";
  const int blueId = internStyle(wb, blue), yellowId = internStyle(wb, yellow);
  ColumnSpan colB;
  colB.min = colB.max = 2;
  // Column B carries the yellow style as a one-column span; A1 carries the blue style on its own
  // cell.
  colB.styleId = yellowId;
  sh.columns.push_back(colB);
  setCellFromText(sh, 1, 1, "x", blueId);
  EXPECT_EQ(effectiveFill(wb, sh, 1, 1), "#0000FF");
  EXPECT_EQ(effectiveFill(wb, sh, 3, 2), "#FFFF00");
  // C3 has neither a cell nor a column style, so style id 0 applies, with no fill.
  EXPECT_EQ(effectiveFill(wb, sh, 3, 3), std::nullopt);
  // Rules also apply where there is no cell, with an empty value.
  sh.cf.push_back(cellIs("equal", "", "#00FF00", rect("C1:C9")));
  // Unlike styleOfCell above, effectiveFill applies rules at blank positions.
  EXPECT_EQ(effectiveFill(wb, sh, 3, 3), "#00FF00");
  // An out-of-range style id reads as the default style.
  getOrCreateCell(sh, 4, 4).styleId = 999;
  EXPECT_EQ(effectiveFill(wb, sh, 4, 4), std::nullopt);
}

TEST(ColorsClose, Table) {
  using O = std::optional<std::string>;
  struct Row {
    O a, b;
    int tol;
    bool close;
  };
  // Rows cover the inclusive tolerance edge (F7 passes, F6 fails), ARGB and lower-case input,
  // padding, each channel checked on its own, and text that is not hex.
  const std::vector<Row> rows = {
      {"#FF0000", "#F80808", 8, true},   {"#FF0000", std::nullopt, 8, false},
      {std::nullopt, std::nullopt, 8, true}, {"#FF0000", "#F70000", 8, true}, {"#FF0000", "#F60000", 8, false},
      {"FFFF0000", "#ff0000", 0, true},  {" #00ff00 ", "#00FF00", 0, true},
      {"#102030", "#1A2A3A", 10, true},  {"#102030", "#1A2A3B", 10, false},
      {"#zzzzzz", "#000000", 255, false},
  };
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(colorsClose(rows[i].a, rows[i].b, rows[i].tol), rows[i].close) << "row " << i;
  // Without a tolerance argument the default of 8 applies.
  EXPECT_TRUE(colorsClose(O("#FF0000"), O("#F80808")));
}

}  // namespace
}  // namespace ll
