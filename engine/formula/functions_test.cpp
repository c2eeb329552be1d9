#include "engine/formula/functions.h"

#include <gtest/gtest.h>

#include "engine/formula/hints.h"
#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

struct Case {
  const char* formula;
  std::vector<std::pair<const char*, const char*>> cells;  // typed first
  const char* expected;
};

void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Book b;
    for (const auto& [ref, text] : c.cells) b.set(ref, text);
    EXPECT_EQ(show(b.eval(c.formula)), c.expected) << c.formula;
  }
}

// 1, the text 2, TRUE and the text x (formulas keep texts and booleans as typed).
const std::vector<std::pair<const char*, const char*>> mixed = {
    {"A1", "1"}, {"A2", "=\"2\""}, {"A3", "=TRUE"}, {"A4", "x"}};
const std::vector<std::pair<const char*, const char*>> withError = {{"A1", "1"}, {"A2", "=#N/A"}, {"A3", "3"}};

TEST(Functions, Aggregates) {
  runCases({
      // As Excel: texts and booleans in a range are not numbers there.
      {"SUM(A1:A4)", mixed, "1"},
      {"COUNT(A1:A4)", mixed, "1"},
      {"SUM(1,\"2\",TRUE)", {}, "4"},
      {"COUNT(1,\"2\",TRUE,\"x\")", {}, "3"},
      {"COUNTA(A1:A4)", mixed, "4"},
      {"AVERAGE(A1:A4)", mixed, "1"},
      {"AVG(A1:A4)", mixed, "1"},
      {"MAX(A1:A4)", mixed, "1"},
      {"MIN(A1:A4)", mixed, "1"},
      {"SUM(A1:A3)", withError, "#N/A"},
      {"COUNT(A1:A3)", withError, "2"},
      {"COUNTA(A1:A3)", withError, "3"},
      {"MAX(A1:A3)", withError, "#N/A"},
      {"AVERAGE(B1:B9)", {}, "#DIV/0!"},
      {"MAX(B1:B9)", {}, "0"},  // as Excel: no numbers give 0
      {"MIN(B1:B9)", {}, "0"},
      {"SUM(B1:B9)", {}, "0"},
      {"SUM()", {}, "0"},
      {"SUM(1,2,\"3\",TRUE)", {}, "7"},
      {"SUM(A1:A1000000)", {{"A1", "2"}, {"A999999", "3"}}, "5"},
      {"SUM(B2:A1)", {{"A1", "2"}, {"B2", "3"}}, "5"},
      {"COUNTA(A1:Z1048576)", {{"C3", "x"}, {"Z9", "=1/0"}}, "2"},
      {"COUNTA(A1:XFD1048576)", {{"C3", "x"}}, "2"},  // the formula cell itself is in the range
      {"SUM(Sheet2!A1:A2)", {{"Sheet2!A1", "4"}, {"Sheet2!A2", "5"}}, "9"},
      {"SUM(Nope!A1:A2)", {}, "#REF!"},
      {"MAX(-3,-7)", {}, "-3"},
  });
}

TEST(Functions, SumifAndCountif) {
  const std::vector<std::pair<const char*, const char*>> grid = {
      {"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "4"},
      {"B1", "10"}, {"B2", "20"}, {"B3", "30"}, {"B4", "40"}, {"B5", "50"}};
  runCases({
      // The sum range is resized to the criteria range's shape.
      {"SUMIF(A1:A4,\">2\",B1:B2)", grid, "70"},
      {"SUMIF(A1:A4,\">2\")", grid, "7"},
      {"SUMIF(A1:A4,\">2\",B1)", grid, "70"},
      {"SUMIF(A1:A4,3,B1:B4)", grid, "30"},
      {"SUMIF(A1:A4,\"<>2\",B1:B4)", grid, "80"},
      {"SUMIF(A1:A6,\"\",B1:B6)", grid, "50"},
      {"SUMIF(A1:A4,\">2\",C1:C4)", grid, "0"},
      {"SUMIF(A1:A2,\"x\",B1:B2)", {{"A1", "x"}, {"B1", "=1/0"}, {"A2", "X"}, {"B2", "5"}}, "5"},
      {"SUMIF(A1:A2,\"a*\")", {{"A1", "apple"}, {"A2", "4"}}, "0"},
      {"SUMIF(A1)", grid, "#VALUE!"},
      {"SUMIF(A1:A4,#N/A)", grid, "#N/A"},
      {"COUNTIF(A1:A5,\"\")", {{"A1", "1"}, {"A3", "=\"\""}}, "4"},
      {"COUNTIF(A1:A5,C1)", {{"A1", "1"}, {"A3", "=\"\""}}, "0"},
      {"COUNTIF(A1:A1000000,\"\")", {{"A1", "1"}}, "999999"},
      {"COUNTIF(A1:A4,\">=2\")", grid, "3"},
      {"COUNTIF(A1:A3,\"a*\")", {{"A1", "Apple"}, {"A2", "apricot"}, {"A3", "banana"}}, "2"},
      {"COUNTIF(A1:A3,\"<>\")", {{"A1", "1"}, {"A3", "x"}}, "2"},
      {"COUNTIF(A1:A3,5)", {{"A1", "5"}, {"A2", "=\"5\""}, {"A3", "=1/0"}}, "2"},
      {"COUNTIF(A1:A3,\">=m\")", {{"A1", "Mango"}, {"A2", "apple"}, {"A3", "zebra"}}, "2"},
      {"COUNTIF(A1)", {}, "#VALUE!"},
  });
}

TEST(Functions, Logic) {
  runCases({
      {"IF(1)", {}, "TRUE"},
      {"IF(0)", {}, "FALSE"},
      {"IF(\"abc\",1,2)", {}, "1"},
      {"IF(\"false\",1,2)", {}, "2"},
      {"IF(A1,1,2)", {}, "2"},
      {"IF(1/0,1,2)", {}, "#DIV/0!"},
      {"IF(TRUE,1,1/0)", {}, "1"},
      {"IF()", {}, "#VALUE!"},
      {"IFERROR(1/0)", {}, "0"},
      {"IFERROR(1/0,\"x\")", {}, "\"x\""},
      {"IFERROR(A1,\"x\")", {{"A1", "=#N/A"}}, "\"x\""},
      {"IFERROR(5,1/0)", {}, "5"},
      {"IFERROR(1/0,1/0)", {}, "#DIV/0!"},
      {"IFERROR()", {}, "#VALUE!"},
      {"IFERROR(NOSUCH(),2)", {}, "2"},
      {"AND()", {}, "TRUE"},
      {"AND(1,0)", {}, "FALSE"},
      {"AND(0,1/0)", {}, "FALSE"},
      {"AND(1,1/0)", {}, "#DIV/0!"},
      // Ranges are read whole, their texts and empty cells left out; a text
      // given directly must be TRUE or FALSE (FormulaEvalTestData_Copy.xlsx, row 136).
      {"AND(A1:A2)", {{"A1", "1"}, {"A2", "0"}}, "FALSE"},
      {"AND(A1:A3)", {{"A1", "1"}, {"A2", "x"}}, "TRUE"},
      {"AND(A1:A2)", {{"A1", "x"}}, "#VALUE!"},
      {"AND(\"1\",1)", {}, "#VALUE!"},
      {"AND(\"true\",1)", {}, "TRUE"},
      {"OR(A1:A3)", {{"A1", "0"}, {"A3", "2"}}, "TRUE"},
      {"OR(A1)", {{"A1", "=\"1\""}}, "#VALUE!"},
      {"OR()", {}, "FALSE"},
      {"OR(0,1)", {}, "TRUE"},
      {"OR(1,1/0)", {}, "TRUE"},
      {"NOT(0)", {}, "TRUE"},
      {"NOT(\"x\")", {}, "FALSE"},
      {"NOT()", {}, "#VALUE!"},
  });
}

TEST(Functions, Numbers) {
  runCases({
      {"ABS(-2.5)", {}, "2.5"},
      {"ABS(\"x\")", {}, "#VALUE!"},
      {"ABS()", {}, "#VALUE!"},
      {"ABS(A1)", {}, "0"},  // FormulaEvalTestData.xlsx: an empty cell is 0
      {"FLOOR(1.2,1,2)", {}, "#VALUE!"},
      {"FLOOR(beta,1,2)", {}, "#NAME?"},
      {"CEILING(1.2,1,2)", {}, "#VALUE!"},
      {"FLOOR(1.2,1)", {}, "1"},
      {"ROUND(2.5,0)", {}, "3"},
      {"ROUND(-2.5,0)", {}, "-3"},
      {"ROUND(2.675,2)", {}, "2.68"},
      {"ROUND(1.25,1)", {}, "1.3"},
      {"ROUND(125,-1)", {}, "130"},
      {"ROUND(123.4,-1)", {}, "120"},
      // Excel rounds the 15-digit decimal it shows: 1.005 is 1.005, and the
      // 0.049999999999999975 of 56315.xlsx is 0.05.
      {"ROUND(1.005,2)", {}, "1.01"},
      {"ROUND(A1,1)", {{"A1", "=1*(0.001+0.5-0.4-0.05-0.001)"}}, "0.1"},
      {"ROUND(-0.285,2)", {}, "-0.29"},
      {"ROUND(3.7)", {}, "4"},
      // Digits are truncated; empty cells count as 0; other text is an error
      // (FormulaEvalTestData.xlsx, ROUND row).
      {"ROUND(1.00001,1.1)", {}, "1"},
      {"ROUND(2.99999,-0.00001)", {}, "3"},
      {"ROUND(A1,A2)", {{"A1", ""}}, "0"},
      {"ROUND(0,A1)", {{"A1", "=\"\""}}, "#VALUE!"},
      {"ROUND(\"2.5\",0)", {}, "3"},
      {"ROUND(3.14159,\"x\")", {}, "#VALUE!"},
      {"ROUND(\"x\",1)", {}, "#VALUE!"},
      {"ROUND(1,400)", {}, "#NUM!"},
      {"N(TRUE)", {}, "1"},
      {"N(\"5\")", {}, "5"},
      {"N(\"x\")", {}, "0"},
      {"N(A1)", {{"A1", "=1/0"}}, "0"},
      {"T(5)", {}, "\"\""},
      {"T(\"a\")", {}, "\"a\""},
      // A reference gives its first cell's text (FormulaEvalTestData.xlsx, T row).
      {"T(A1:B1)", {{"A1", "5"}, {"B1", "x"}}, "\"\""},
      {"T(A1:B2)", {{"A1", "a"}, {"B1", "x"}}, "\"a\""},
      {"T(A1)", {{"A1", "=NA()"}}, "#N/A"},
  });
}

// Excel's stored results in FormulaEvalTestData.xlsx (rows MODE, SUMX2PY2,
// SUMXMY2, SUMX2MY2).
TEST(Functions, ModeAndPairedSums) {
  runCases({
      {"MODE(1,1,2,3)", {}, "1"},
      {"MODE(A1:A4)", {{"A1", "2"}, {"A2", "x"}, {"A3", "2"}}, "2"},
      {"MODE(A1,\"1\",2,3)", {{"A1", "1"}}, "#VALUE!"},
      {"MODE(A1,2,A2)", {{"A1", "2"}}, "#VALUE!"},
      {"MODE(A1,A2,1,1)", {{"A1", "x"}, {"A2", "1"}}, "#VALUE!"},
      {"MODE(\"1\",1,1/0,2,3)", {}, "#VALUE!"},
      {"MODE(1,1/0,\"1\")", {}, "#DIV/0!"},
      {"MODE(A1:C1,-1.1)", {{"A1", "-1.1"}, {"B1", "x"}}, "-1.1"},
      {"SUMX2PY2({1,2},{3,4})", {}, "30"},
      {"SUMX2PY2(A1:C1,A1:A3)", {{"A1", "TRUE"}, {"B1", "-1.1"}, {"A2", "FALSE"}, {"A3", "x"}}, "#DIV/0!"},
      {"SUMXMY2(A1:A2,B1:B2)", {}, "#DIV/0!"},
      {"SUMX2MY2(A1:A2,B1:B2)", {{"A1", "3"}, {"B1", "x"}}, "#DIV/0!"},
      {"SUMX2MY2({1,2},{1,2,3})", {}, "#N/A"},
  });
}

TEST(Functions, Text) {
  runCases({
      {"LEFT(\"abc\")", {}, "\"a\""},
      {"LEFT(\"abc\",A1)", {}, "\"a\""},
      {"RIGHT(\"abc\",0)", {}, "\"\""},
      {"LEFT(\"abc\",5)", {}, "\"abc\""},
      {"LEFT(\"abc\",-1)", {}, "#VALUE!"},
      {"LEFT(\"abc\",2.9)", {}, "\"ab\""},
      {"RIGHT(\"abc\",2)", {}, "\"bc\""},
      {"LEFT(1/0)", {}, "#DIV/0!"},
      {"LEFT(12345,2)", {}, "\"12\""},
      {"LEN(\"abc\")", {}, "3"},
      {"LEN(\"é😀\")", {}, "3"},
      {"LEN(A1)", {}, "0"},
      {"LEN(TRUE)", {}, "4"},
      {"RIGHT(\"a😀\",2)", {}, "\"😀\""},
      {"FIND(\"B\",\"abc\")", {}, "#VALUE!"},
      {"SEARCH(\"B\",\"abc\")", {}, "2"},
      {"FIND(\"c\",\"abcabc\",4)", {}, "6"},
      {"FIND(\"\",\"abc\")", {}, "1"},
      {"FIND(\"a\",\"abc\",0)", {}, "1"},
      {"FIND(\"a\",\"abc\",9)", {}, "#VALUE!"},
      {"SEARCH(\"*\",\"a*b\")", {}, "2"},
      {"FIND(\"b\",\"😀b\")", {}, "3"},
      {"FIND(1/0,\"a\")", {}, "#DIV/0!"},
  });
}

TEST(Functions, Cell) {
  Book b;
  b.set("Data!A1", "=CELL(\"filename\")");
  b.set("Data!A2", "=CELL(\"row\",C7)");
  b.set("Data!A3", "=CELL(\"address\",$C$7)");
  b.set("Data!A4", "=CELL(\"col\",C7:D9)");
  b.set("Data!A5", "=CELL(\"column\",AA1)");
  b.set("Data!A6", "=CELL(\"contents\",B1)");
  b.set("Data!B1", "hello");
  b.set("Data!A7", "=CELL(\"width\",C7)");
  b.set("Data!A8", "=CELL()");
  b.set("Data!A9", "=CELL(\"ROW\")");
  b.recalc();
  EXPECT_EQ(show(b.value("Data!A1")), "\"Untitled.xlsx\"");
  EXPECT_EQ(show(b.value("Data!A2")), "7");
  EXPECT_EQ(show(b.value("Data!A3")), "\"C7\"");
  EXPECT_EQ(show(b.value("Data!A4")), "3");
  EXPECT_EQ(show(b.value("Data!A5")), "27");
  EXPECT_EQ(show(b.value("Data!A6")), "\"hello\"");
  EXPECT_EQ(show(b.value("Data!A7")), "9");  // a new sheet's default column: 70 pixels
  EXPECT_EQ(show(b.value("Data!A8")), "#VALUE!");
  EXPECT_EQ(show(b.value("Data!A9")), "1");

  // A workbook read from a file names the sheet after a fixed workbook name.
  b.wb.filenameFromFile = true;
  b.recalc();
  EXPECT_EQ(show(b.value("Data!A1")), "\"/[workbook.xlsm]Data\"");
}

// CELL("width"): the whole characters of 7 pixels a column shows besides its
// 5 pixels of padding; a default column is rounded up to a multiple of 8
// pixels as Excel draws it. Expected values are Excel's (47804.xlsx, where
// baseColWidth is 10 and B:D are 12 wide, G 10.85546875).
TEST(Functions, CellWidth) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  s.baseColWidth = 10;
  s.defaultColWidth = defaultWidthFromBase(10);
  s.columns.push_back(ColumnSpan{2, 4, 12});
  s.columns.push_back(ColumnSpan{7, 7, 10.85546875});
  s.columns.push_back(ColumnSpan{8, 8, 30, true});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CELL(\"width\",A:A)", "10"}, {"CELL(\"width\",B1)", "11"}, {"CELL(\"width\",D:D)", "11"},
      {"CELL(\"width\",E5)", "10"},  {"CELL(\"width\",G:G)", "10"}, {"CELL(\"width\",H1)", "0"},
      {"CELL(\"Width\",$C$2:$D$3)", "11"}, {"CELL(\"width\",Nowhere!A1)", "#REF!"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(show(b.eval(formula)), expected) << formula;
  // A sheet whose file gives no width at all: Excel's standard 8.43 characters (64 pixels).
  s.baseColWidth.reset();
  s.defaultColWidth = 8.43;
  EXPECT_EQ(show(b.eval("CELL(\"width\",A1)")), "8");
  EXPECT_EQ(defaultWidthFromBase(8), 9.140625);
}

TEST(Functions, ColorFunction) {
  Book b;
  CellStyle red;
  red.fill = "#FF0000";
  CellStyle nearRed;
  nearRed.fill = "#F80505";
  CellStyle blue;
  blue.fill = "#0000FF";
  int r = internStyle(b.wb, red), nr = internStyle(b.wb, nearRed), bl = internStyle(b.wb, blue);
  Sheet& s = b.sheet("Sheet1");
  setCellFromText(s, 1, 1, "", r);       // the colour cell
  setCellFromText(s, 1, 2, "5", r);
  setCellFromText(s, 2, 2, "7", nr);
  setCellFromText(s, 3, 2, "x", r);      // counted, adds nothing
  setCellFromText(s, 4, 2, "", r);       // empty: skipped
  setCellFromText(s, 5, 2, "100", bl);   // another colour
  setCellFromText(s, 6, 2, "1000");      // no fill
  b.set("C1", "=COLORFUNCTION(A1,B1:B6)");
  b.set("C2", "=COLORFUNCTION(A1,B1:B6,FALSE)");
  b.set("C3", "=COLORFUNCTION(D1,B1:B6)");  // no fill matches no fill
  b.set("C4", "=COLORFUNCTION(1,B1:B6)");
  b.set("C5", "=COLORFUNCTION(A1,5)");
  b.set("C6", "=COLORFUNCTION(sheet1!A1,B1:B6)");
  b.set("C7", "=COLORFUNCTION(A1)");
  b.recalc();
  EXPECT_EQ(show(b.value("C1")), "12");
  EXPECT_EQ(show(b.value("C2")), "3");
  EXPECT_EQ(show(b.value("C3")), "1000");
  EXPECT_EQ(show(b.value("C4")), "#VALUE!");
  EXPECT_EQ(show(b.value("C5")), "#VALUE!");
  EXPECT_EQ(show(b.value("C6")), "#REF!");
  EXPECT_EQ(show(b.value("C7")), "#VALUE!");
}

// COLORFUNCTION sees the fills the grid draws: formula rules, cellIs with a
// reference and between, precedence by priority (the rule with the lower
// priority number wins, whatever the list order), and colour scales.
TEST(Functions, ColorFunctionSeesConditionalFormatsAsDrawn) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  for (int r = 1; r <= 6; ++r) setCellFromText(s, r, 2, std::to_string(r * 10));  // B1:B6 10..60
  setCellFromText(s, 1, 5, "35");                                                 // E1: the threshold
  auto rule = [&](const std::string& type, const std::string& range, const std::string& fill, double priority) {
    ConditionalRule r;
    r.type = type;
    r.ranges = {*parseRangeText(range)};
    r.dxf.fill = std::optional<std::string>(fill);
    r.priority = priority;
    s.cf.push_back(r);
    return &s.cf.back();
  };
  rule("expression", "B1:B6", "#FF0000", 3)->formula = "$B1>$E$1";  // 40, 50, 60 red
  ConditionalRule* between = rule("cellIs", "B1:B6", "#00FF00", 2);  // 20, 30 green
  between->op = "between";
  between->formula = "20";
  between->formula2 = "30";
  // Listed last but first in precedence: 60 is blue, not red.
  ConditionalRule* ref = rule("cellIs", "B6", "#0000FF", 1);
  ref->op = "greaterThan";
  ref->formula = "$E$1";
  // The colour cells take their fill from the same rules.
  setCellFromText(s, 1, 1, "100");  // A1 > E1: red
  rule("expression", "A1", "#FF0000", 4)->formula = "A1>$E$1";
  setCellFromText(s, 2, 1, "25");  // A2 between: green
  ConditionalRule* between2 = rule("cellIs", "A2", "#00FF00", 5);
  between2->op = "between";
  between2->formula = "20";
  between2->formula2 = "30";
  b.set("C1", "=COLORFUNCTION(A1,B1:B6)");
  b.set("C2", "=COLORFUNCTION(A2,B1:B6)");
  b.set("C3", "=COLORFUNCTION(B6,B1:B6,FALSE)");
  b.recalc();
  EXPECT_EQ(show(b.value("C1")), "90");  // 40 + 50
  EXPECT_EQ(show(b.value("C2")), "50");  // 20 + 30
  EXPECT_EQ(show(b.value("C3")), "1");   // 60 alone
}

TEST(Functions, UnknownNames) {
  Book b;
  Value v = b.eval("=NOSUCHFN(1,A1:B2,2)");
  EXPECT_EQ(v.errorCode(), "#NAME?");
  EXPECT_EQ(v.errorMessage(), "NOSUCHFN");
  EXPECT_TRUE(isKnownFunction("AVG"));
  EXPECT_TRUE(isKnownFunction("VLOOKUP"));
  EXPECT_FALSE(isKnownFunction("NOSUCHFN"));
}

TEST(Hints, Table) {
  struct Case {
    const char* prefix;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"SUM", "SUMIF", "AVERAGE", "COUNT", "COUNTA", "COUNTIF", "MAX", "MIN"}},
      {"  ", {"SUM", "SUMIF", "AVERAGE", "COUNT", "COUNTA", "COUNTIF", "MAX", "MIN"}},
      // The first set in its order, then the wider library.
      {"su", {"SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SUBTOTAL", "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2",
              "SUBSTITUTE"}},
      {" count ", {"COUNT", "COUNTA", "COUNTIF", "COUNTIFS", "COUNTBLANK"}},
      {"IF", {"IF", "IFERROR", "IFS", "IFNA"}},
      {"AV", {"AVERAGE", "AVERAGEIF", "AVERAGEIFS", "AVEDEV", "AVERAGEA"}},
      {"VL", {"VLOOKUP"}},
      {"COLOR", {}},
      {"ZZ", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& h : functionHints(c.prefix)) got.push_back(h.name);
    EXPECT_EQ(got, c.names) << "'" << c.prefix << "'";
  }
  EXPECT_EQ(allFunctionHints()[22].name, "T");
  EXPECT_EQ(functionHints("XLOOKUP")[0].hint,
            "XLOOKUP(lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode])");
  EXPECT_EQ(functionHints("sum")[0].hint, "SUM(number1, [number2], …)");
  EXPECT_EQ(functionHints("SEARCH")[0].hint, "SEARCH(find_text, within_text, [start_num])");
  // Every hint names a function the library knows.
  for (const auto& h : allFunctionHints()) EXPECT_TRUE(isKnownFunction(h.name)) << h.name;
}

}  // namespace
}  // namespace ll
