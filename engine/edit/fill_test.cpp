/*
 * Runs fillCells and applyFill on fresh workbooks and compares each target's value text. Table
 * cases cover series in both directions and repeats of numbers, texts and formulas. They also
 * cover relative and absolute references, an empty source and the unfilled corner. Two further
 * tests cover formula results that form a series and per-entry styles.
 */
#include "engine/edit/fill.h"

#include <gtest/gtest.h>

#include "engine/formula/structural.h"

namespace ll {
namespace {

void put(Sheet& sh, const std::string& key, const std::string& text) {
  auto rc = parseCellKey(key);
  // ASSERT returns from this helper only, so a bad key skips the write and the calling test goes
  // on.
  ASSERT_TRUE(rc) << key;
  setCellFromText(sh, rc->first, rc->second, text);
}

// The cell's content as value text ("=..." for formulas); "" for no cell.
std::string at(const Sheet& sh, const std::string& key) { return cellValueText(sh.cell(key)); }

TEST(Fill, SeriesCopiesAndRelativeFormulas) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> cells;
    RangeRect source, target;
    std::vector<std::pair<const char*, const char*>> expected;
  };
  // Worked numbers: 1,3 has step 2 and continues 5,7,9 down and -1,-3 up. =C$1+D1 moved one column
  // right keeps row 1 fixed and moves both columns. In the pattern =B1,=C1, A4 is offset 3 from
  // entry 1 and moves two rows to =C3. The expected =A1 shows a reference that would reach row 0
  // left as written.
  const Case cases[] = {
      {"arithmetic series down",
       {{"A1", "1"}, {"A2", "3"}},
       {1, 1, 2, 1},
       {1, 1, 5, 1},
       {{"A3", "5"}, {"A4", "7"}, {"A5", "9"}}},
      {"series up", {{"B3", "1"}, {"B4", "3"}}, {3, 2, 4, 2}, {1, 2, 4, 2}, {{"B1", "-3"}, {"B2", "-1"}}},
      {"single number copies", {{"A1", "7"}}, {1, 1, 1, 1}, {1, 1, 3, 1}, {{"A2", "7"}, {"A3", "7"}}},
      {"text copies", {{"A1", "x1"}}, {1, 1, 1, 1}, {1, 1, 2, 1}, {{"A2", "x1"}}},
      {"relative formula", {{"A1", "=B1"}}, {1, 1, 1, 1}, {1, 1, 3, 1}, {{"A2", "=B2"}, {"A3", "=B3"}}},
      {"formula pattern of two",
       {{"B1", "t"}, {"C1", "u"}, {"A1", "=B1"}, {"A2", "=C1"}},
       {1, 1, 2, 1},
       {1, 1, 4, 1},
       {{"A3", "=B3"}, {"A4", "=C3"}}},
      {"to the right", {{"A1", "=C$1+D1"}}, {1, 1, 1, 1}, {1, 1, 1, 2}, {{"B1", "=D$1+E1"}}},
      {"would reach row 0", {{"A2", "=A1"}}, {2, 1, 2, 1}, {1, 1, 2, 1}, {{"A1", "=A1"}}},
      {"non-series numbers repeat",
       {{"A1", "1"}, {"A2", "2"}, {"A3", "4"}},
       {1, 1, 3, 1},
       {1, 1, 7, 1},
       {{"A4", "1"}, {"A5", "2"}, {"A6", "4"}, {"A7", "1"}}},
      {"mixed pattern repeats",
       {{"A1", "a"}, {"A2", "1"}},
       {1, 1, 2, 1},
       {1, 1, 4, 1},
       {{"A3", "a"}, {"A4", "1"}}},
      {"empty source", {}, {1, 1, 1, 1}, {1, 1, 2, 1}, {{"A2", ""}}},
      {"corner outside both bands stays empty",
       {{"A1", "1"}},
       {1, 1, 1, 1},
       {1, 1, 2, 2},
       {{"A2", "1"}, {"B1", "1"}, {"B2", ""}}},
  };
  // An expected "" covers both an empty written cell and no cell at all.
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    for (auto [k, t] : c.cells) put(sh, k, t);
    applyFill(sh, fillCells(sh, c.source, c.target));
    for (auto [k, t] : c.expected) EXPECT_EQ(at(sh, k), t) << c.name << " " << k;
  }
}

TEST(Fill, FormulaResultsThatFormASeriesContinueAsNumbers) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, "A1", "=1");
  put(sh, "A2", "=2");
  // Values as the commit's recalculation would leave them.
  sh.cellMut(1, 1)->value = Value::number(1);
  sh.cellMut(2, 1)->value = Value::number(2);
  // Values 1 and 2 form a series, so the targets get plain numbers 3 and 4 and no formulas.
  std::vector<FillResult> r = fillCells(sh, {1, 1, 2, 1}, {1, 1, 4, 1});
  applyFill(sh, r);
  EXPECT_EQ(sh.cell(3, 1)->value, Value::number(3));
  EXPECT_FALSE(sh.cell(3, 1)->hasFormula());
  EXPECT_EQ(sh.cell(4, 1)->value, Value::number(4));
}

TEST(Fill, KeepsEachEntrysStyleAndBooleansBecomeTexts) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, "A1", "5");
  sh.cellMut(1, 1)->styleId = 4;
  Cell& b = getOrCreateCell(sh, 2, 1, 2);
  b.value = b.cached = Value::boolean(true);
  // 5 followed by a boolean is not all numbers, so entries repeat: A3 takes 5 in style 4, and A4
  // the boolean as the text true in style 2.
  applyFill(sh, fillCells(sh, {1, 1, 2, 1}, {1, 1, 4, 1}));
  EXPECT_EQ(sh.cell(3, 1)->value, Value::number(5));
  EXPECT_EQ(sh.cell(3, 1)->styleId, 4);
  EXPECT_EQ(sh.cell(4, 1)->value, Value::text(std::string("true")));
  EXPECT_EQ(sh.cell(4, 1)->styleId, 2);
}

}  // namespace
}  // namespace ll
