/*
 * Tests for the structural-edit and fill API declared in structural.h, run as tables of formulas
 * and expected results. Each test starts from a fresh workbook from newWorkbook, sometimes with a
 * second sheet "Data" added. It writes cells through setCellFromText via put, runs one edit, and
 * reads the result back through cellValueText via at. So a cell's expected text is "=" plus its
 * rewritten formula, or the value's text, or "" when no cell is left at that key.
 */
#include "engine/formula/structural.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

// wb.sheets[0] is the sheet the edit tables treat as Sheet1; the name index is rebuilt after the
// push so that wb.sheet("Data") below can find the new sheet.
Workbook twoSheets() {
  Workbook wb = newWorkbook();
  wb.sheets.push_back(newSheet("Data", 1));
  rebuildSheetByName(wb);
  return wb;
}

// Row and column come from the parsed key, so "B7" writes row 7, column 2. ASSERT_TRUE in a void
// helper returns only from put; the failure is still recorded and the test goes on.
void put(Sheet& sh, const std::string& key, const std::string& text) {
  auto rc = parseCellKey(key);
  ASSERT_TRUE(rc) << key;
  setCellFromText(sh, rc->first, rc->second, text);
}

// The cell's content as value text ("=..." for formulas); "" for no cell.
std::string at(const Sheet& sh, const std::string& key) { return cellValueText(sh.cell(key)); }

// Every recognized token gets its row raised by one, anchored or not, so a changed token marks a
// reference and unchanged text marks a non-reference. Lowercase "c3" comes back as "C4" because
// tokenText writes the token anew. ATAN2 stays even with a space before "(". ABCD1 has four
// letters, A1B is followed by a letter, _A1 is preceded by "_", and the E5 in 1E5 is preceded by a
// digit. The overlong A12345678 stays as written, and TRUE/FALSE have no digits.
TEST(RewriteReferences, FindsTokensOnlyWhereTheyAreReferences) {
  auto bump = [](std::string_view f) {
    return rewriteReferences(f, [](const ReferenceToken& t) {
      ReferenceToken n = t;
      n.row += 1;
      return tokenText(n);
    });
  };
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"A1+$B$2*c3", "A2+$B$3*C4"},
      {"SUM(A1:B2)", "SUM(A2:B3)"},
      {"\"A1\"&A1", "\"A1\"&A2"},
      {"\"say \"\"A1\"\"\"&A1", "\"say \"\"A1\"\"\"&A2"},
      {"'Q1 A5'!A5", "'Q1 A5'!A6"},
      {"'It''s A1'!A1", "'It''s A1'!A2"},
      {"Sheet1!A5", "Sheet1!A6"},
      {"LOG10(A1)+ATAN2 (B1,C1)", "LOG10(A2)+ATAN2 (B2,C2)"},
      {"ABCD1+A1B+_A1+A1_", "ABCD1+A1B+_A1+A1_"},
      {"1E5+A1", "1E5+A2"},
      {"A12345678", "A12345678"},
      {"#REF!+A1", "#REF!+A2"},
      {"TRUE+FALSE", "TRUE+FALSE"},
  };
  for (const Case& c : cases) EXPECT_EQ(bump(c.formula), c.expected) << c.formula;
}

// Each span is recorded as text|sheet|external|prefix. A range such as B2:C3 arrives as one span.
// The sheet name comes without its quotes, and for the quoted path qualifier it is only the part
// after "]". Returning nullopt keeps every reference as written, so the returned formula is
// ignored here.
TEST(RewriteReferences, SpansCarryTheirQualifier) {
  std::vector<std::string> seen;
  rewriteReferenceSpans("A1+Data!B2:C3+'My Sheet'!D4+[1]Rates!E5+'C:\\x\\[F.xlsx]S'!F6",
                        [&](const ReferenceSpan& sp) -> std::optional<std::string> {
                          seen.push_back(std::string(sp.text) + "|" + sp.sheet.value_or("-") + "|" +
                                         (sp.external ? "ext" : "local") + "|" + std::string(sp.prefix));
                          return std::nullopt;
                        });
  EXPECT_EQ(seen, (std::vector<std::string>{"A1|-|local|", "B2:C3|Data|local|Data!", "D4|My Sheet|local|'My Sheet'!",
                                            "E5|Rates|ext|[1]Rates!", "F6|S|ext|'C:\\x\\[F.xlsx]S'!"}));
}

// Cases with a negative delta check the edge of the sheet. In "B2+A1" with (-1,-1), B2 moves to
// A1, but A1 would reach row 0 and so stays. "a1" with no delta keeps its lowercase, since an
// unmoved token is copied. Whole-column ranges move only with dc and whole-row ranges only with
// dr, and B:B with dc -2 stays because it would reach column 0. The "C:C" inside a string is not a
// range.
TEST(ShiftFormulaForFill, RelativePartsMoveAnchoredPartsStay) {
  struct Case {
    const char* formula;
    int dr, dc;
    const char* expected;
  };
  const Case cases[] = {
      {"B1", 1, 0, "B2"},
      {"C$1+D1", 0, 1, "D$1+E1"},
      {"$A1+A$1+$A$1", 2, 2, "$A3+C$1+$A$1"},
      {"A1", -1, 0, "A1"},        // would reach row 0: stays
      {"B2+A1", -1, -1, "A1+A1"},  // only the token that would leave the sheet stays
      {"B1", 0, -2, "B1"},
      {"SUM(A1:A3)", 3, 0, "SUM(A4:A6)"},
      {"Data!A1", 1, 0, "Data!A2"},
      {"a1", 0, 0, "a1"},
      {"SUM(A:A)+SUM(1:2)", 0, 1, "SUM(B:B)+SUM(1:2)"},
      {"SUM(A:A)+SUM(1:2)", 3, 0, "SUM(A:A)+SUM(4:5)"},
      {"SUM($A:B)+COUNT(Data!$1:1)", 1, 1, "SUM($A:C)+COUNT(Data!$1:2)"},
      {"SUM(B:B)+A1", 0, -2, "SUM(B:B)+A1"},
      {"SUM(A1:B2)+\"C:C\"", 0, 1, "SUM(B1:C2)+\"C:C\""},
  };
  for (const Case& c : cases) EXPECT_EQ(shiftFormulaForFill(c.formula, c.dr, c.dc), c.expected) << c.formula;
}

// Anchored tokens move as well, and the threshold includes `first`: B4 with first 3 becomes B6
// while B2 stays. A negative delta moves tokens back, so A7 with first 6 and delta -1 becomes A6.
TEST(ShiftFormulaForInsert, EveryTokenAtOrAfterTheFirstLineMoves) {
  EXPECT_EQ(shiftFormulaForInsert("B2+B4+$B$4", 3, 2, Axis::Row), "B2+B6+$B$6");
  EXPECT_EQ(shiftFormulaForInsert("A1+B1+$C$1", 2, 1, Axis::Col), "A1+C1+$D$1");
  EXPECT_EQ(shiftFormulaForInsert("A7", 6, -1, Axis::Row), "A6");
}

// Formulas after a whole-row or whole-column edit, wherever they are.
TEST(StructuralEdits, FormulasKeepPointingAtTheSameData) {
  struct Case {
    const char* name;
    const char* edit;  // insertRows, deleteRows, insertColumns, deleteColumns
    int at, count;
    const char* sheet;  // where the formula is: Sheet1 (the edited sheet) or Data
    const char* key;
    const char* formula;
    const char* newKey;
    const char* expected;
  };
  const Case cases[] = {
      {"insert moves and shifts", "insertRows", 3, 2, "Sheet1", "B3", "=B2+B4", "B5", "=B2+B6"},
      {"anchored reference follows its data", "insertRows", 2, 1, "Sheet1", "B6", "=$B$4+B4", "B7", "=$B$5+B5"},
      {"cell above the insert still follows", "insertRows", 3, 1, "Sheet1", "A1", "=A5*2", "A1", "=A6*2"},
      {"range grows around an insert", "insertRows", 3, 2, "Sheet1", "A10", "=SUM(A1:A5)", "A12", "=SUM(A1:A7)"},
      {"strings and quoted names untouched", "insertRows", 3, 1, "Sheet1", "A1",
       "=Sheet1!A5&\"A5\"&'Q1 A5'!A5", "A1", "=Sheet1!A6&\"A5\"&'Q1 A5'!A5"},
      {"own references to another sheet do not shift", "insertRows", 1, 1, "Sheet1", "B5", "=Data!A5+A5", "B6",
       "=Data!A5+A6"},
      {"another sheet follows qualified references", "insertRows", 3, 1, "Data", "A1", "=Sheet1!A5+A5+sheet1!B2",
       "A1", "=Sheet1!A6+A5+sheet1!B2"},
      {"quoted qualifier", "insertRows", 3, 1, "Data", "A1", "='Sheet1'!A5", "A1", "='Sheet1'!A6"},
      {"other workbooks untouched", "insertRows", 1, 1, "Data", "A1", "=[1]Sheet1!A5", "A1", "=[1]Sheet1!A5"},
      {"deleted single cell", "deleteRows", 5, 1, "Sheet1", "A1", "=A5+A6", "A1", "=#REF!+A5"},
      {"deleted cell on another sheet", "deleteRows", 5, 1, "Data", "A1", "=IFERROR(Sheet1!A5,0)", "A1",
       "=IFERROR(#REF!,0)"},
      {"range shrinks", "deleteRows", 2, 2, "Sheet1", "B9", "=SUM(A1:A5)", "B7", "=SUM(A1:A3)"},
      {"range starting in deleted rows", "deleteRows", 2, 2, "Sheet1", "B9", "=SUM(A3:A6)", "B7", "=SUM(A2:A4)"},
      {"range entirely deleted", "deleteRows", 2, 2, "Sheet1", "B9", "=SUM(A2:A3)+1", "B7", "=SUM(#REF!)+1"},
      {"reversed corners keep their sides", "deleteRows", 2, 1, "Sheet1", "B9", "=SUM(A6:A1)", "B8", "=SUM(A5:A1)"},
      {"insert columns", "insertColumns", 2, 1, "Sheet1", "E1", "=A1+B1+$C$1", "F1", "=A1+C1+$D$1"},
      {"delete columns", "deleteColumns", 2, 1, "Sheet1", "E1", "=B1+SUM(A1:C1)", "D1", "=#REF!+SUM(A1:B1)"},
      {"function names that look like cells", "insertColumns", 1, 1, "Sheet1", "E1", "=LOG10(A1)", "F1",
       "=LOG10(B1)"},
      {"whole columns follow", "insertColumns", 1, 2, "Data", "A1", "=SUM(Sheet1!A:B)+SUM(A:A)+SUM(Sheet1!$C:$C)",
       "A1", "=SUM(Sheet1!C:D)+SUM(A:A)+SUM(Sheet1!$E:$E)"},
      {"whole columns grow and shrink", "insertColumns", 2, 1, "Sheet1", "H1", "=SUM(A:C)", "I1", "=SUM(A:D)"},
      {"whole columns deleted", "deleteColumns", 1, 2, "Data", "A1", "=SUM('Sheet1'!A:B)+SUM(Sheet1!B:D)", "A1",
       "=SUM(#REF!)+SUM(Sheet1!A:B)"},
      {"whole rows follow rows only", "insertRows", 1, 1, "Sheet1", "H1", "=SUM(2:3)+SUM(B:B)", "H2",
       "=SUM(3:4)+SUM(B:B)"},
      {"whole rows deleted", "deleteRows", 2, 2, "Sheet1", "H9", "=SUM(2:3)+SUM($4:5)", "H7", "=SUM(#REF!)+SUM($2:3)"},
  };
  for (const Case& c : cases) {
    // Every case gets its own workbook, so edits from earlier cases cannot leak into it.
    Workbook wb = twoSheets();
    Sheet& target = *wb.sheet(c.sheet);
    put(target, c.key, c.formula);
    // The edit always runs on the first sheet, while the formula may sit on either sheet.
    Sheet& edited = wb.sheets[0];
    std::string e = c.edit;
    if (e == "insertRows") insertRows(wb, edited, c.at, c.count);
    else if (e == "deleteRows") deleteRows(wb, edited, c.at, c.count);
    else if (e == "insertColumns") insertColumns(wb, edited, c.at, c.count);
    else deleteColumns(wb, edited, c.at, c.count);
    const Cell* cell = target.cell(c.newKey);
    ASSERT_TRUE(cell) << c.name;
    EXPECT_EQ(at(target, c.newKey), c.expected) << c.name;
    // The two stored formula strings must agree after the rewrite.
    EXPECT_EQ(cell->formulaRaw, cell->formula) << c.name;
    // The moved cell's own row and column must match its new key, not just its slot in the sheet.
    auto rc = parseCellKey(c.newKey);
    EXPECT_EQ(cell->row, rc->first) << c.name;
    EXPECT_EQ(cell->col, rc->second) << c.name;
    // Only cells on Data whose text changed are checked for a dirty mark; Data's cells never move,
    // so the mark can only come from the rewrite.
    if (std::string(c.sheet) == "Data" && std::string(c.formula) != c.expected)
      EXPECT_TRUE(target.dirtyCells.contains(rc->first, rc->second)) << c.name;
  }
}

// Inserting two rows at 3 moves every record that lies at row 3 or below by two. Merge {3,2,4,3}
// becomes {5,2,6,3}, and its covered cell (6,3) now points at master (5,2). Row 3's height moves
// to row 5, the validation's rows 3-10 become 5-12, and its anchored source $F$3:$F$5 becomes
// $F$5:$F$7.
TEST(StructuralEdits, InsertRowsMovesRecords) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, "B3", "x");
  put(sh, "B2", "above");
  mergeCells(sh, {3, 2, 4, 3});
  setRowHeight(sh, 3, 30);
  ConditionalRule rule;
  rule.ranges = {{3, 1, 5, 1}};
  addConditionalRule(sh, rule);
  setListValidation(sh, ListValidation{3, 4, 10, 4, "list", "=$F$3:$F$5", true});
  ChartModel chart;
  // The chart's 0-based rows are 1 and 4 for `from` (rows 2 and 5) and 9 for `to`; only `from` row
  // 4 and `to` row 9 are at or below row 3, so they become 6 and 11.
  chart.from = {1, 4, 0, 0};  // 0-based: row 5
  chart.to = {5, 9, 0, 0};
  sh.charts.push_back(chart);
  int viewMaxRow = sh.viewMaxRow;

  insertRows(wb, sh, 3, 2);
  EXPECT_EQ(at(sh, "B5"), "x");
  EXPECT_EQ(at(sh, "B2"), "above");
  EXPECT_EQ(sh.cell(3, 2), nullptr);
  EXPECT_EQ(sh.merges, (std::vector<RangeRect>{{5, 2, 6, 3}}));
  ASSERT_TRUE(sh.mergeMaster.find(6, 3));
  EXPECT_EQ(*sh.mergeMaster.find(6, 3), (MergeRef{5, 2}));
  EXPECT_FALSE(sh.mergeMaster.find(3, 2));
  EXPECT_EQ(rowHeightAt(sh, 5), 30);
  EXPECT_EQ(rowHeightAt(sh, 3), sh.defaultRowHeight);
  EXPECT_EQ(sh.cf[0].ranges, (std::vector<RangeRect>{{5, 1, 7, 1}}));
  ASSERT_EQ(sh.validations->size(), 1u);
  EXPECT_EQ((*sh.validations)[0].r1, 5);
  EXPECT_EQ((*sh.validations)[0].r2, 12);
  EXPECT_EQ((*sh.validations)[0].source, "=$F$5:$F$7");
  EXPECT_EQ(sh.charts[0].from.row, 6);
  EXPECT_EQ(sh.charts[0].to.row, 11);
  EXPECT_TRUE(sh.charts[0].dirtyAnchor);
  EXPECT_EQ(sh.viewMaxRow, viewMaxRow + 2);
  EXPECT_TRUE(sh.dirtyStructure);
  EXPECT_TRUE(sh.dirtyMerges);
}

// Deleting rows 5-6 removes what lies wholly inside them, clips what overlaps them and moves up
// what lies below. Merge {4,5,7,5} loses rows 5-6 and row 7 becomes row 5, giving {4,5,5,5}. The
// `inside` rule had only an inside range and is dropped. `across` keeps one range, {1,1,9,1}
// shrunk to {1,1,7,1}. inChart spans 0-based rows 4-5, rows 5-6, and is dropped. `below` moves
// from 7 and 9 to 5 and 7, and viewMaxRow drops by the count, 20 to 18.
TEST(StructuralEdits, DeleteRowsRemovesWhatLiesInsideAndMovesTheRest) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  for (int r = 1; r <= 8; ++r) put(sh, "A" + std::to_string(r), std::to_string(r * 10));
  mergeCells(sh, {5, 2, 6, 3});  // inside rows 5-6: removed
  mergeCells(sh, {4, 5, 7, 5});  // clipped to rows 4-5
  mergeCells(sh, {8, 1, 8, 2});  // moves up
  setRowHeight(sh, 5, 30);
  setRowHeight(sh, 7, 40);
  ConditionalRule inside, across;
  inside.ranges = {{5, 1, 6, 3}};
  across.ranges = {{5, 1, 6, 3}, {1, 1, 9, 1}};
  addConditionalRule(sh, inside);
  addConditionalRule(sh, across);
  setListValidation(sh, ListValidation{5, 8, 6, 8, "list", "a,b", true});
  setListValidation(sh, ListValidation{9, 8, 9, 8, "list", "c", true});
  ChartModel inChart, below;
  inChart.from = {1, 4, 0, 0};
  inChart.to = {3, 5, 0, 0};
  below.from = {1, 7, 5, 5};
  below.to = {3, 9, 0, 0};
  sh.charts = {inChart, below};
  sh.viewMaxRow = 20;

  deleteRows(wb, sh, 5, 2);
  // Rows 7 and 8 moved to 5 and 6.
  EXPECT_EQ(at(sh, "A4"), "40");
  EXPECT_EQ(at(sh, "A5"), "70");
  EXPECT_EQ(at(sh, "A6"), "80");
  EXPECT_EQ(sh.cell(7, 1), nullptr);
  EXPECT_EQ(sh.cell(5, 1)->row, 5);
  EXPECT_EQ(sh.merges, (std::vector<RangeRect>{{4, 5, 5, 5}, {6, 1, 6, 2}}));
  EXPECT_EQ(rowHeightAt(sh, 5), 40);
  EXPECT_EQ(sh.rows->count(7), 0u);
  ASSERT_EQ(sh.cf.size(), 1u);
  EXPECT_EQ(sh.cf[0].ranges, (std::vector<RangeRect>{{1, 1, 7, 1}}));
  ASSERT_EQ(sh.validations->size(), 1u);
  EXPECT_EQ((*sh.validations)[0].r1, 7);
  ASSERT_EQ(sh.charts.size(), 1u);
  EXPECT_EQ(sh.charts[0].from.row, 5);
  EXPECT_EQ(sh.charts[0].to.row, 7);
  EXPECT_EQ(sh.viewMaxRow, 18);
}

// The spans start as columns 3-8 and 10-12. Inserting at 5, inside a span, grows it to 3-10, while
// inserting at 3, its first column, moves it to 4-9. In the deletion of columns 1-4, span 3-8
// loses columns 3 and 4, leaving 5-8, which moves back four to 1-4. Span 10-12 becomes 6-8.
TEST(StructuralEdits, ColumnSpansFollowColumnEdits) {
  struct Case {
    const char* edit;
    int at, count;
    std::vector<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {"insert", 5, 2, {{3, 10}, {12, 14}}},
      {"insert", 3, 1, {{4, 9}, {11, 13}}},
      {"delete", 4, 2, {{3, 6}, {8, 10}}},
      {"delete", 10, 3, {{3, 8}}},  // the second span lies inside the deleted columns
      {"delete", 1, 4, {{1, 4}, {6, 8}}},
  };
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    sh.columns = {ColumnSpan{3, 8, 20}, ColumnSpan{10, 12, 5}};
    if (std::string(c.edit) == "insert") insertColumns(wb, sh, c.at, c.count);
    else deleteColumns(wb, sh, c.at, c.count);
    std::vector<std::pair<int, int>> got;
    for (const ColumnSpan& s : sh.columns) got.emplace_back(s.min, s.max);
    EXPECT_EQ(got, c.expected) << c.edit << " " << c.at;
    EXPECT_TRUE(sh.dirtyCols);
  }
}

// Only cells whose other coordinate lies in the rectangle's band move. Shifting B2:B3 down moves
// B2 and B5 by two rows and leaves A2 alone. SUM(B1:B10) lies in the band and grows to B1:B12,
// while SUM(A1:C10) lies only partly in it and is unchanged. Shifting B2:B3 up turns the reference
// to B2 into #REF!, and B5 moves to B3 while C5 outside the band stays.
TEST(StructuralEdits, CellShiftsMoveOnlyTheBandAndRewriteReferences) {
  struct Case {
    const char* name;
    const char* op;
    RangeRect rect;
    std::vector<std::pair<const char*, const char*>> before;  // key, text
    std::vector<std::pair<const char*, const char*>> after;   // key, expected text ("" = no content)
  };
  const Case cases[] = {
      {"shift down",
       "down",
       {2, 2, 3, 2},
       {{"B2", "b2"}, {"B5", "b5"}, {"A2", "a2"}, {"D1", "=B2+B5+A2"}, {"D2", "=SUM(B1:B10)+SUM(A1:C10)"}},
       {{"B4", "b2"}, {"B7", "b5"}, {"A2", "a2"}, {"B2", ""}, {"D1", "=B4+B7+A2"},
        {"D2", "=SUM(B1:B12)+SUM(A1:C10)"}}},
      {"shift right",
       "right",
       {1, 1, 1, 2},
       {{"A1", "a1"}, {"C1", "c1"}, {"A2", "a2"}, {"E5", "=A1+C1+A2"}},
       {{"C1", "a1"}, {"E1", "c1"}, {"A2", "a2"}, {"A1", ""}, {"E5", "=C1+E1+A2"}}},
      {"shift up",
       "up",
       {2, 2, 3, 2},
       {{"B2", "gone"}, {"B5", "b5"}, {"C5", "c5"}, {"D1", "=B2+B5+C5"}, {"D2", "=SUM(B1:B6)"}},
       {{"B3", "b5"}, {"C5", "c5"}, {"B5", ""}, {"D1", "=#REF!+B3+C5"}, {"D2", "=SUM(B1:B4)"}}},
      {"shift left",
       "left",
       {1, 2, 1, 2},
       {{"B1", "gone"}, {"C1", "c1"}, {"C2", "c2"}, {"E5", "=C1+C2"}},
       {{"B1", "c1"}, {"C1", ""}, {"C2", "c2"}, {"E5", "=B1+C2"}}},
  };
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    for (auto [k, t] : c.before) put(sh, k, t);
    // Marks left by the puts are cleared before the edit.
    sh.dirtyCells.clear();
    std::string op = c.op;
    const RangeRect& r = c.rect;
    if (op == "down") insertCellsShiftDown(wb, sh, r.r1, r.c1, r.r2, r.c2);
    else if (op == "right") insertCellsShiftRight(wb, sh, r.r1, r.c1, r.r2, r.c2);
    else if (op == "up") deleteCellsShiftUp(wb, sh, r.r1, r.c1, r.r2, r.c2);
    else deleteCellsShiftLeft(wb, sh, r.r1, r.c1, r.r2, r.c2);
    for (auto [k, t] : c.after) EXPECT_EQ(at(sh, k), t) << c.name << " " << k;
    EXPECT_TRUE(sh.dirtyStructure) << c.name;
  }
}

// Inserting C38:C40 shifts C39 down three rows to C42, and both its old and new address must be
// marked dirty. viewMaxRow ends at 43, one beyond the moved cell's new row.
TEST(StructuralEdits, ShiftDownMarksOldAndNewAddressesAndGrowsTheView) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  put(sh, "C39", "x");
  sh.dirtyCells.clear();
  insertCellsShiftDown(wb, sh, 38, 3, 40, 3);
  EXPECT_EQ(at(sh, "C42"), "x");
  EXPECT_TRUE(sh.dirtyCells.contains(39, 3));
  EXPECT_TRUE(sh.dirtyCells.contains(42, 3));
  EXPECT_EQ(sh.viewMaxRow, 43);
}

// Fill: set the source, drag to the target, read what landed.
TEST(ValueText, EachKind) {
  EXPECT_EQ(valueText(Value()), "");
  EXPECT_EQ(valueText(Value::number(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(valueText(Value::boolean(false)), "false");
  EXPECT_EQ(valueText(Value::error(errc::DIV0)), "#DIV/0!");
  EXPECT_EQ(valueText(Value::text(std::string("hi"))), "hi");
}

}  // namespace
}  // namespace ll
