// Reference forms of real workbooks (names, tables, whole columns, 3-D
// references, unions, arrays), functions the library lacks, and renaming a
// sheet with every reference to it.
#include <gtest/gtest.h>

#include "engine/formula/functions.h"
#include "engine/formula/parser.h"
#include "engine/formula/sheet_rename.h"
#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

// Each formula is parsed and its tree, as printed by describeNode, is compared as text. Whole
// columns expand to rows 1 to 1048576 and whole rows to columns A to XFD, and "$" drops out. The
// quotes around a sheet span go away, and an empty argument becomes "missing". A space between
// ranges is the intersection operator, and "_xlfn." is stripped. "^" groups from the left, so
// 2^3^2 is (2^3)^2.
TEST(ReferenceForms, ParseAsExpected) {
  struct Case {
    const char* formula;
    const char* tree;
  };
  // Table references keep the table name, an upper-cased part such as #THIS ROW, and the column
  // names. The trailing space of [Gender ] is trimmed, and T1[] has no part at all.
  const Case cases[] = {
      {"SUM(A:A)", "call(SUM, range(A1:A1048576))"},
      {"SUM($B:$D)", "call(SUM, range(B1:D1048576))"},
      {"SUM(3:3)", "call(SUM, range(A3:XFD3))"},
      {"Data!C:C", "range(Data!C1:C1048576)"},
      {"SUM(Sheet1:Sheet4!C1)", "call(SUM, ref(Sheet1:Sheet4!C1))"},
      {"SUM('Jan 1:Mar 1'!A1:B2)", "call(SUM, range(Jan 1:Mar 1!A1:B2))"},
      {"Rate*2", "binary(*, name(Rate), number(2))"},
      {"Data!Rate", "name(Data!Rate)"},
      {"{1,2;3,4}", "array(2x2, number(1), number(2), number(3), number(4))"},
      {"{1,-2,\"a\",TRUE}", "array(1x4, number(1), number(-2), string(a), boolean(TRUE))"},
      {"IF(A1,,2)", "call(IF, ref(A1), missing, number(2))"},
      {"ROUND(A1,)", "call(ROUND, ref(A1), missing)"},
      {"SUM((A1:A3,C1))", "call(SUM, union(range(A1:A3), ref(C1)))"},
      {"A1:INDEX(B:B,3)", "binary(:, ref(A1), call(INDEX, range(B1:B1048576), number(3)))"},
      {"SUM(A1:C3 B2:B9)", "call(SUM, binary( , range(A1:C3), range(B2:B9)))"},
      {"T1[Col]", "structref(T1, , [Col])"},
      {"T1[[#This Row],[Gender ]]", "structref(T1, #THIS ROW, [Gender])"},
      {"T1[[#Headers],[A]:[C]]", "structref(T1, #HEADERS, [A], [C])"},
      {"T1[]", "structref(T1, )"},
      {"T1[#All]", "structref(T1, #ALL)"},
      {"_xlfn.IFS(1,2)", "call(IFS, number(1), number(2))"},
      {"2^3^2", "binary(^, binary(^, number(2), number(3)), number(2))"},
  };
  // The formula is streamed into the failure message, so a broken case names itself.
  for (const Case& c : cases) EXPECT_EQ(describeNode(*parseFormula(c.formula)), c.tree) << c.formula;
}

TEST(ReferenceForms, Evaluate) {
  // A1:A5 hold 1 to 5 and B1:B5 hold 10 to 50, so SUM(1:2) reads both rows: 1+10+2+20 = 33.
  Book b;
  for (int r = 1; r <= 5; ++r) {
    b.set("A" + std::to_string(r), std::to_string(r));
    b.set("B" + std::to_string(r), std::to_string(r * 10));
  }
  // The three sheets hold 1, 2 and 4, so the 3-D SUM(Jan:Mar!A1) gives 7 only if each sheet is
  // counted once.
  b.set("Jan!A1", "1").set("Feb!A1", "2").set("Mar!A1", "4");
  // Rate is defined twice: workbook-wide (nullopt scope) as 0.5, and scoped to Jan as 2.
  // SUM(Amounts)*Rate gives 150*0.5 = 75, while Jan!Rate picks the Jan one, giving 1*2 = 2.
  b.wb.definedNames.push_back(DefinedName{"Amounts", std::nullopt, "Sheet1!$B$1:$B$5", false});
  b.wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "0.5", false});
  b.wb.definedNames.push_back(DefinedName{"Rate", std::string("Jan"), "2", false});
  struct Case {
    const char* formula;
    const char* value;
  };
  // Worked values: the union (A1:A2,B5) is 1+2+50 = 53, and the intersection of A1:B5 and B2:B3 is
  // 20+30 = 50. SUMPRODUCT keeps B where A>2, giving 30+40+50 = 120. SUMIFS with 2<A<5 gives 30+40
  // = 70, OFFSET(A1,1,1,2,1) is B2:B3, and IF(A1,,2) returns its missing argument as 0.
  const Case cases[] = {
      {"SUM(A:A)", "15"},
      {"SUM(1:2)", "33"},
      {"SUM(Jan:Mar!A1)", "7"},
      {"SUM(Amounts)*Rate", "75"},
      {"Jan!A1*Jan!Rate", "2"},
      {"NoSuchName", "#NAME?"},
      {"SUM((A1:A2,B5))", "53"},
      {"SUM(A1:B5 B2:B3)", "50"},
      {"SUM(A1:INDEX(A:A,3))", "6"},
      {"SUM({1,2;3,4})", "10"},
      {"SUMPRODUCT((A1:A5>2)*B1:B5)", "120"},
      {"IF(A1,,2)", "0"},
      {"ROUND(2.5,)", "3"},
      {"2^3^2", "64"},
      {"VLOOKUP(4,A1:B5,2,FALSE)", "40"},
      {"INDEX(B:B,MATCH(3,A:A,0))", "30"},
      {"SUMIFS(B:B,A:A,\">2\",A:A,\"<5\")", "70"},
      {"COUNTIFS(A1:A5,3,B1:B5,30)", "1"},
      {"SUM(OFFSET(A1,1,1,2,1))", "50"},
      {"INDIRECT(\"B\"&2)", "20"},
      {"ROWS(A:A)", "1048576"},
      {"SUM(A1:A5)", "15"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(b.eval(c.formula)), c.value) << c.formula;
}

// Operators between arrays work element by element: a single row or column
// repeats, a position beyond a shorter operand is "#N/A", the left error
// wins, and the result may take the place of either operand's elements.
TEST(ReferenceForms, ArrayOperatorsBroadcastElementByElement) {
  Book b;
  // A3 holds text, B1 holds an error and A4 is left empty, so ranges can reach #VALUE!, a cell's
  // error, and a blank that adds as 0.
  b.set("A1", "1").set("A2", "2").set("A3", "x").set("B1", "=1/0");
  struct Case {
    const char* formula;
    const char* value;
  };
  // Worked: {1,2,3}+{10;20} broadcasts to 2x3, giving 11+12+13+21+22+23 = 102. {1,2;3,4}+{1,2,3}
  // is 2x3, and its third column has no left operand, so both of its cells are #N/A. {1,2,3}>{2;0}
  // gives FALSE,FALSE,TRUE over TRUE,TRUE,TRUE, which is four TRUEs. 1E+308*10 overflows to #NUM!,
  // while the text "4" is read as 4.
  const Case cases[] = {
      {"SUM({1,2,3}+{10;20})", "102"},
      {"SUMPRODUCT(--ISNA({1,2;3,4}+{1,2,3}))", "2"},
      {"INDEX({1,2;3,4}+{1,2,3},2,3)", "#N/A"},
      {"INDEX({1,2;3,4}*{1;2;3},3,1)", "#N/A"},
      {"INDEX({1,2;3,4}*{1;2;3},2,2)", "8"},
      {"INDEX(5-{1,2,3},1,3)", "2"},
      {"INDEX({1,2,3}/{1,0,2},1,2)", "#DIV/0!"},
      {"INDEX({1,2,3}/{1,0,2},1,3)", "1.5"},
      {"INDEX({1E+308,1}*{10,1},1,1)", "#NUM!"},
      {"INDEX({\"a\",2}*{3,4},1,1)", "#VALUE!"},
      {"INDEX({\"4\",2}*{3,4},1,1)", "12"},
      {"INDEX({#DIV/0!,1}+{#N/A,1},1,1)", "#DIV/0!"},
      {"INDEX({1,1}+{#N/A,1},1,1)", "#N/A"},
      {"INDEX({1,2}&{\"a\";\"b\"},2,2)", "\"2b\""},
      {"SUM(--({1,2,3}>{2;0}))", "4"},
      {"SUM(A1:A2*{10,100})", "330"},
      {"INDEX(A1:A3+1,3,1)", "#VALUE!"},
      {"INDEX(A1:A4+1,4,1)", "1"},
      {"INDEX(A1:B1*2,1,2)", "#DIV/0!"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(b.eval(c.formula)), c.value) << c.formula;
}

// An array past the size limit, or a formula whose arrays add up past the
// work limit, gives #NUM! before anything that large is built; the limits
// count per cell, so the next cell starts afresh.
TEST(ReferenceForms, ArraysPastTheLimitsGiveNum) {
  Book b;
  b.set("A1", "1").set("A2", "2");
  // A column of 65,536 against a whole row: a billion elements.
  EXPECT_EQ(show(b.eval("SUM(A1:A65536+A1:XFD1)")), "#NUM!");
  // MMULT of a 65536x1 column by a 1x16384 row would be just as large, as would IF broadcasting
  // the column against the row.
  EXPECT_EQ(show(b.eval("SUM(MMULT(ROW(A1:A65536),COLUMN(A1:XFD1)))")), "#NUM!");
  EXPECT_EQ(show(b.eval("SUM(IF(A1:A65536>0,A1:XFD1))")), "#NUM!");
  // A scalar operand adds no size: the 65536 elements each get +1, and with A1 and A2 the sum is
  // 65536+3 = 65539.
  EXPECT_EQ(show(b.eval("SUM(A1:A65536+1)")), "65539");

  // Saves the global limits and puts them back when the scope exits, so the lowered limits below
  // don't leak into later tests even when an expectation fails.
  struct Restore {
    ArrayLimits saved = arrayLimits();
    ~Restore() { arrayLimits() = saved; }
  } restore;
  // The cases show the first value bounding a single array: A1:A100 passes and A1:A101 fails, and
  // a 10x10 product passes while 11x10 fails. The second value bounds the whole formula, which two
  // SUM(-A1:A80) in one formula exceed.
  arrayLimits() = ArrayLimits{100, 250};
  struct Case {
    const char* formula;
    const char* value;
  };
  // Only A1=1 and A2=2 hold values, so A1:A10 times 1..10 gives 1*55 + 2*55 = 165, and the triple
  // sum gives 3*(1+2) = 9.
  const Case cases[] = {
      {"SUM(A1:A100*1)", "3"},
      {"SUM(A1:A101*1)", "#NUM!"},
      {"SUM(A1:A10*{1,2,3,4,5,6,7,8,9,10})", "165"},
      {"SUM(A1:A11*{1,2,3,4,5,6,7,8,9,10})", "#NUM!"},
      {"SUM(A1:A50+A1:A50+A1:A50)", "9"},
      {"SUM(A1:A50+A1:A50+A1:A50+A1:A50)", "#NUM!"},
      {"SUM(-A1:A80)+SUM(-A1:A80)", "#NUM!"},
      {"SUMPRODUCT(MMULT({1,2;3,4},{1;1}))", "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(b.eval(c.formula)), c.value) << c.formula;
  // The two cells hold the same formula and are computed in one recalc, and each gives 2*(1+2) = 6
  // on its own budget.
  b.set("C1", "=SUM(A1:A50+A1:A50)").set("C2", "=SUM(A1:A50+A1:A50)");
  b.recalc();
  EXPECT_EQ(show(b.value("C1")), "6");
  EXPECT_EQ(show(b.value("C2")), "6");
}

// Conditional sums narrowed through one key column, with many formulas of
// one pass sharing the key (the rows of a key are read once per pass):
// numbers, numeric texts, blanks, errors, case and ranges starting on
// different rows must come out as the plain row-by-row reading gives.
TEST(ReferenceForms, ConditionalSumsSharingAKey) {
  Book b;
  // Column C holds powers of two, so each sum names the rows that matched. A3 is upper-case X, A6
  // is the text "5", B4 is text, B7 is blank and C8 is an error.
  const char* rows[][3] = {{"x", "10", "1"}, {"y", "12", "2"}, {"X", "3", "4"},   {"x", "abc", "8"},
                           {"5", "7", "16"}, {"=\"5\"", "8", "32"}, {"x", nullptr, "64"}, {"y", "9", "=1/0"}};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 3; ++c)
      if (rows[r][c]) b.set(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), rows[r][c]);
  struct Case {
    const char* formula;
    const char* value;
  };
  // Worked: "x" matches rows 1, 3, 4 and 7 regardless of case, 1+4+8+64 = 77. 5 matches both the
  // number in A5 and the text in A6, 16+32 = 48, and "y" takes row 8's error into the sum. With
  // the key shifted one row, A2:A8 hits rows 2 and 8 and sums C1 and C7, 1+64 = 65. AVERAGEIFS
  // drops row 4 (abc), giving (1+4+64)/3 = 23.
  const Case cases[] = {
      {"SUMIFS(C1:C8,A1:A8,\"x\")", "77"},
      {"SUMIFS(C1:C8,A1:A8,\"x\",B1:B8,\">5\")", "1"},
      {"SUMIFS(C1:C8,A1:A8,\"x\",B1:B8,\"\")", "64"},
      {"COUNTIFS(A1:A8,\"x\",B1:B8,\"<>3\")", "3"},
      {"COUNTIFS(A1:A8,\"X\",B1:B8,\">=3\")", "2"},
      {"SUMIFS(C1:C8,A1:A8,5)", "48"},
      {"SUMIFS(C1:C8,A1:A8,\"y\")", "#DIV/0!"},
      {"SUMIFS(C1:C7,A2:A8,\"y\")", "65"},
      {"SUMIFS(C2:C8,A1:A7,\"x\",B1:B7,\"<10\")", "8"},
      {"AVERAGEIFS(C1:C8,A1:A8,\"x\",B1:B8,\"<>abc\")", "23"},
      {"MAXIFS(C1:C8,A1:A8,\"X\")", "64"},
      {"MINIFS(C1:C8,A1:A8,\"x\",B1:B8,\"<>10\")", "4"},
      {"COUNTIFS(A1:A8,\"z\",B1:B8,\">0\")", "0"},
  };
  int row = 1;
  // The formulas go into E1:E13 and are computed by one recalc rather than by eval one at a time,
  // so they share the key as one pass does.
  for (const Case& c : cases) b.set("E" + std::to_string(row++), std::string("=") + c.formula);
  b.recalc();
  row = 1;
  for (const Case& c : cases) EXPECT_EQ(show(b.value("E" + std::to_string(row++))), c.value) << c.formula;
}

TEST(ReferenceForms, TablePartsAndArrayFormulas) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  b.set("A1", "Name").set("B1", "Qty");
  b.set("A2", "x").set("B2", "3").set("A3", "y").set("B3", "4").set("A4", "Total").set("B4", "7");
  // The table covers A1:B4. The expectations treat row 1 as its headers and row 4 as its totals,
  // so Stock[Qty] sums only 3+4 = 7, ROWS(Stock[]) is 2, and COUNTA(Stock[#All]) counts all 8
  // cells.
  s.tables.push_back(TableDef{"Stock", RangeRect{1, 1, 4, 2}, {"Name", "Qty"}, 1, 1});
  // This-row references read the formula's own row: C2 gets B2*2 = 6 and C3 gets B3*2 = 8.
  b.set("C2", "=Stock[[#This Row],[Qty]]*2").set("C3", "=Stock[@Qty]*2");
  b.set("D1", "=SUM(Stock[Qty])").set("D2", "=COUNTA(Stock[#All])").set("D3", "=Stock[[#Totals],[Qty]]");
  b.set("D4", "=ROWS(Stock[])").set("D5", "=INDEX(Stock[#Headers],1,2)");
  // An array formula filling E1:E3, and one giving one value.
  b.set("E1", "=B2:B4*10").set("E2", "").set("E3", "");
  // The key is the anchor cell (row 1, column 5) and the value is the area E1:E3, which receives
  // 30, 40 and 70.
  s.arrayFormulas[{1, 5}] = RangeRect{1, 5, 3, 5};
  // IF without an else gives FALSE for B2, because 3 is not >3, and MIN skips it, leaving MIN(4,7)
  // = 4. The one-cell area set below makes this an array formula.
  b.set("F1", "=MIN(IF(B2:B4>3,B2:B4))");
  s.arrayFormulas[{1, 6}] = RangeRect{1, 6, 1, 6};
  b.recalc();
  EXPECT_EQ(show(b.value("C2")), "6");
  EXPECT_EQ(show(b.value("C3")), "8");
  EXPECT_EQ(show(b.value("D1")), "7");
  EXPECT_EQ(show(b.value("D2")), "8");
  EXPECT_EQ(show(b.value("D3")), "7");
  EXPECT_EQ(show(b.value("D4")), "2");
  EXPECT_EQ(show(b.value("D5")), "\"Qty\"");
  EXPECT_EQ(show(b.value("E1")), "30");
  EXPECT_EQ(show(b.value("E2")), "40");
  EXPECT_EQ(show(b.value("E3")), "70");
  EXPECT_EQ(show(b.value("F1")), "4");
}

TEST(UnknownFunctions, KeepTheStoredValueAndCountAsSkipped) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  // As read from a file: a formula with a stored result.
  Cell& c = getOrCreateCell(s, 1, 1);
  c.formula = SharedStr("NOSUCHFN(2)+1");
  c.cached = Value::number(42);
  c.value = Value::number(42);
  s.sourcePart = "xl/worksheets/sheet1.xml";
  // savedCells maps the sheet's source part to a copy of its cells, as the values the file held.
  b.wb.savedCells = std::make_shared<std::map<std::string, GridMap<Cell>>>(
      std::map<std::string, GridMap<Cell>>{{s.sourcePart, s.cells}});
  b.set("B1", "=A1*2");
  // A1 keeps 42 and counts as skipped, and B1 computes from it: 42*2 = 84.
  MatchReport r = b.recalc();
  EXPECT_EQ(show(b.value("A1")), "42");
  EXPECT_EQ(show(b.value("B1")), "84");
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.matched, 0);  // B1 has no stored value to agree with
  // The cell info says why the value is the file's.
  EXPECT_EQ(notRecalculatedNote(*s.cell(1, 1)), "not recalculated: NOSUCHFN is not supported");
  EXPECT_EQ(notRecalculatedNote(*s.cell(1, 2)), "");
  // Typed here, the same formula has no stored value: "#NAME?"; so has the
  // file's cell once its formula is typed over.
  b.set("C1", "=NOSUCHFN(2)+1");
  b.set("A1", "=NOSUCHFN(3)");
  b.recalc();
  EXPECT_EQ(show(b.value("C1")), "#NAME?");
  EXPECT_EQ(show(b.value("A1")), "#NAME?");
  EXPECT_EQ(notRecalculatedNote(*b.sheet("Sheet1").cell(1, 1)), "");
  EXPECT_EQ(notRecalculatedNote(*b.sheet("Sheet1").cell(1, 3)), "");
  // The #NAME? from an unknown function is an ordinary error, so IFERROR replaces it.
  EXPECT_EQ(show(b.eval("IFERROR(NOSUCHFN(),2)")), "2");
  EXPECT_FALSE(isKnownFunction("NOSUCHFN"));
  EXPECT_TRUE(isKnownFunction("XLOOKUP"));
}

TEST(SheetRename, RewritesEveryReference) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Names match without regard to case and only as whole qualifiers: data!A:A is rewritten, but
  // MyData! and text inside a string literal are not. A span is quoted as a whole when either end
  // needs quotes, and a qualified name such as Data!Rate is rewritten too.
  const Case cases[] = {
      {"Data!A1+1", "'New data'!A1+1"},
      {"'Data'!$A$1:B2", "'New data'!$A$1:B2"},
      {"SUM(data!A:A)", "SUM('New data'!A:A)"},
      {"SUM(Data:Other!A1)", "SUM('New data:Other'!A1)"},
      {"\"Data!A1\"&Data!B1", "\"Data!A1\"&'New data'!B1"},
      {"MyData!A1+Other!A1", "MyData!A1+Other!A1"},
      {"Data!Rate*2", "'New data'!Rate*2"},
  };
  for (const Case& c : cases) EXPECT_EQ(renameSheetInFormula(c.before, "Data", "New data"), c.after) << c.before;
  // The quotes are dropped when the new name reads as a plain word.
  EXPECT_EQ(renameSheetInFormula("'My Sheet'!A1", "My Sheet", "Plain"), "Plain!A1");
  // A name that reads as a cell address must be quoted, or A1!A1 would not read as a sheet
  // qualifier.
  EXPECT_EQ(renameSheetInFormula("X!A1", "X", "A1"), "'A1'!A1");

  Book b;
  b.set("Data!A1", "5").set("Sheet1!A1", "=Data!A1*2").set("Other!B2", "=SUM('Data'!A1:A3)");
  b.wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "Data!$A$1", false});
  b.wb.definedNames.push_back(DefinedName{"Local", std::string("Data"), "Data!$A$1", false});
  Sheet& other = b.sheet("Other");
  other.cf.push_back(ConditionalRule{});
  other.cf.back().formula = "Data!$A$1>3";
  auto v = std::make_shared<std::vector<ListValidation>>();
  v->push_back(ListValidation{1, 1, 1, 1, "list", "Data!$A$1:$A$3", true});
  other.validations = v;
  ChartModel chart;
  chart.series.push_back(ChartSeries{0, std::nullopt, std::string("Data!$A$1:$A$3"), std::string("Data!$B$1:$B$3"),
                                     std::nullopt});
  other.charts.push_back(chart);
  size_t pos = 0;
  for (size_t i = 0; i < b.wb.sheets.size(); ++i)
    if (b.wb.sheets[i].name == "Data") pos = i;
  renameSheetEverywhere(b.wb, pos, "Input 1");
  b.recalc();
  EXPECT_EQ(b.wb.sheets[pos].name, "Input 1");
  EXPECT_EQ(b.sheet("Sheet1").cell(1, 1)->formula.str(), "'Input 1'!A1*2");
  EXPECT_EQ(show(b.value("Sheet1!A1")), "10");
  EXPECT_EQ(b.sheet("Other").cell(2, 2)->formula.str(), "SUM('Input 1'!A1:A3)");
  EXPECT_EQ(b.wb.definedNames[0].formula, "'Input 1'!$A$1");
  // The sheet-scoped name follows the sheet to its new name.
  EXPECT_EQ(b.wb.definedNames[1].scope.value_or(""), "Input 1");
  EXPECT_EQ(*b.sheet("Other").cf[0].formula, "'Input 1'!$A$1>3");
  EXPECT_EQ((*b.sheet("Other").validations)[0].source, "'Input 1'!$A$1:$A$3");
  EXPECT_EQ(*b.sheet("Other").charts[0].series[0].catRef, "'Input 1'!$A$1:$A$3");
  EXPECT_EQ(*b.sheet("Other").charts[0].series[0].valRef, "'Input 1'!$B$1:$B$3");
  // A refused rename (a taken name) changes nothing.
  renameSheetEverywhere(b.wb, pos, "Other");
  EXPECT_EQ(b.sheet("Sheet1").cell(1, 1)->formula.str(), "'Input 1'!A1*2");
}

TEST(SheetDelete, ReferencesToTheSheetBecomeRefErrors) {
  const std::vector<std::string> order = {"First", "Data", "My data", "Last"};
  struct Case {
    const char* before;
    size_t deleted;
    const char* after;
  };
  // The order gives the indices First=0, Data=1, My data=2 and Last=3. Deleting First from
  // First:Last moves the start inward, giving Data:Last. Deleting Last gives First:My data, quoted
  // for its space. Deleting Data from First:Data leaves First alone, deleting Data from inside
  // First:Last keeps the span, and Data:Data becomes #REF!.
  const Case cases[] = {
      {"Data!A1+1", 1, "#REF!A1+1"},
      {"SUM('My data'!$A$1:B2)", 2, "SUM(#REF!$A$1:B2)"},
      {"SUM(data!A:A)+Last!A1", 1, "SUM(#REF!A:A)+Last!A1"},
      {"\"Data!A1\"&Data!B1", 1, "\"Data!A1\"&#REF!B1"},
      {"MyData!A1+A1", 1, "MyData!A1+A1"},
      {"SUM(First:Last!A1)", 0, "SUM(Data:Last!A1)"},
      {"SUM(First:Last!A1)", 3, "SUM('First:My data'!A1)"},
      {"SUM(First:Data!A1)", 1, "SUM(First!A1)"},
      {"SUM(First:Last!A1)", 1, "SUM(First:Last!A1)"},
      {"SUM(Data:Data!A1)", 1, "SUM(#REF!A1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(dropSheetFromFormula(c.before, order, c.deleted), c.after) << c.before;

  Book b;
  b.set("Sheet1!A2", "1").set("Data!A1", "5").set("Sheet1!A1", "=Data!A1*2").set("Other!B2", "=SUM('Data'!A1:A3)");
  b.set("Other!B3", "=IFERROR(Data!A1,7)").set("Other!B4", "=Sheet1!A2+1");
  b.wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "Data!$A$1", false});
  b.wb.definedNames.push_back(DefinedName{"Local", std::string("Data"), "Data!$A$1", false});
  b.wb.definedNames.push_back(DefinedName{"Kept", std::nullopt, "Sheet1!$A$2", false});
  Sheet& other = b.sheet("Other");
  other.cf.push_back(ConditionalRule{});
  other.cf.back().formula = "Data!$A$1>3";
  auto v = std::make_shared<std::vector<ListValidation>>();
  v->push_back(ListValidation{1, 1, 1, 1, "list", "Data!$A$1:$A$3", true});
  other.validations = v;
  b.set("Other!B5", "=Rate");
  b.recalc();
  ASSERT_EQ(show(b.value("Sheet1!A1")), "10");
  size_t pos = 0;
  for (size_t i = 0; i < b.wb.sheets.size(); ++i)
    if (b.wb.sheets[i].name == "Data") pos = i;
  deleteSheetEverywhere(b.wb, pos);
  b.recalc();
  ASSERT_EQ(b.wb.sheets.size(), 2u);
  EXPECT_EQ(b.sheet("Sheet1").cell(1, 1)->formula.str(), "#REF!A1*2");
  EXPECT_EQ(show(b.value("Sheet1!A1")), "#REF!");
  EXPECT_EQ(b.sheet("Other").cell(2, 2)->formula.str(), "SUM(#REF!A1:A3)");
  EXPECT_EQ(show(b.value("Other!B2")), "#REF!");
  // B3 catches the #REF! with IFERROR, B4 never refers to Data, and B5 reads Rate, whose formula
  // now holds #REF!.
  EXPECT_EQ(show(b.value("Other!B3")), "7");
  EXPECT_EQ(show(b.value("Other!B4")), "2");
  EXPECT_EQ(show(b.value("Other!B5")), "#REF!");
  ASSERT_EQ(b.wb.definedNames.size(), 2u);  // the sheet's own name went with it
  EXPECT_EQ(b.wb.definedNames[0].formula, "#REF!$A$1");
  EXPECT_EQ(b.wb.definedNames[1].formula, "Sheet1!$A$2");
  EXPECT_EQ(*b.sheet("Other").cf[0].formula, "#REF!$A$1>3");
  // dirtyCf is set because the rule's formula changed.
  EXPECT_TRUE(b.sheet("Other").dirtyCf);
  EXPECT_EQ((*b.sheet("Other").validations)[0].source, "#REF!$A$1:$A$3");
  // The last sheet is never deleted.
  deleteSheetEverywhere(b.wb, 0);
  deleteSheetEverywhere(b.wb, 0);
  EXPECT_EQ(b.wb.sheets.size(), 1u);
}

}  // namespace
}  // namespace ll
