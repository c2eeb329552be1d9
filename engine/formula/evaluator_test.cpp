#include "engine/formula/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/formula/collation.h"
#include "engine/formula/criteria.h"
#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

struct Case {
  std::vector<std::pair<const char*, const char*>> cells;  // typed before the formula
  const char* formula;
  const char* expected;  // testing::show of the result
};

void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Book b;
    for (const auto& [ref, text] : c.cells) b.set(ref, text);
    EXPECT_EQ(show(b.eval(c.formula)), c.expected) << c.formula;
  }
}

// A range where one value is wanted reads the cell in the formula's own row
// or column, and is "#VALUE!" beside it (FormulaEvalTestData_Copy.xlsx,
// rows 23 to 87: =C7+G7:J7 in K23, =+L10:N10 in M87).
TEST(Evaluator, RangeAsOneValueIntersectsTheFormulasCell) {
  struct Case {
    const char* cell;
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"C2", "=A1:A3*2", "18"},        // A2
      {"C5", "=A1:A3*2", "#VALUE!"},   // below the column
      {"B7", "=A6:C6", "\"b\""},       // B6 of a row
      {"D7", "=A6:C6", "#VALUE!"},     // right of the row
      {"B2", "=Sheet2!A1:C3", "5"},    // B2 of a block on another sheet
      {"D2", "=Sheet2!A1:C3", "#VALUE!"},
      {"E1", "=A1", "4"},              // one cell needs no intersection
  };
  for (const Case& c : cases) {
    Book b;
    b.set("A1", "4");
    b.set("A2", "9");
    b.set("Sheet2!B2", "5");
    b.set("A6", "a");
    b.set("B6", "b");
    b.set("C6", "c");
    b.set(c.cell, c.formula);
    b.recalc();
    EXPECT_EQ(show(b.value(c.cell)), c.expected) << c.formula << " in " << c.cell;
  }
}

TEST(Evaluator, EmptyCellsAndCoercions) {
  runCases({
      {{}, "=A1+1", "1"},
      {{}, "=A1", "0"},
      {{}, "=A1&\"x\"", "\"x\""},
      {{}, "=A1=\"\"", "TRUE"},
      {{}, "=A1=0", "TRUE"},
      {{}, "=-A1", "0"},
      {{}, "=A1%", "0"},
      {{}, "=\"5\"+1", "6"},
      {{}, "=\"abc\"+1", "#VALUE!"},
      {{}, "=TRUE+TRUE", "2"},
      {{}, "=\"1e2\"*1", "100"},
      {{}, "=\" 0x1A \"*1", "26"},
      {{}, "=\"B\"=\"b\"", "TRUE"},
      {{}, "=\"a\"<\"B\"", "TRUE"},
      {{}, "=2<\"10\"", "TRUE"},
      {{}, "=TRUE=1", "FALSE"},
      {{}, "=\"1\"=1", "FALSE"},
      {{}, "=\"\"*1", "#VALUE!"},
      {{}, "=-\"\"", "#VALUE!"},
      {{}, "=+\"abc\"", "\"abc\""},
      {{}, "=\"x\"<>\"X\"", "FALSE"},
      {{}, "=1&2=12", "FALSE"},
      {{}, "=1&2=13", "FALSE"},
      {{}, "=(1&2)=\"12\"", "TRUE"},
      {{{"A1", "abc"}}, "=A1", "\"abc\""},
      {{}, "=\"\"", "\"\""},
      {{}, "=50%", "0.5"},
      {{}, "=-5%", "-0.05"},
      {{}, "=2^3^2", "64"},
      {{}, "=-2^2", "4"},
      {{}, "=2^-1", "0.5"},
      {{}, "=0^0", "1"},
      {{}, "=1+2*3", "7"},
      {{}, "=10-4-3", "3"},
      {{}, "=(0.1+0.2)&\"\"", "\"0.30000000000000004\""},
      {{}, "=1E21&\"\"", "\"1e+21\""},
      {{}, "=1/3&\"\"", "\"0.3333333333333333\""},
      // A range beside the formula's cell, where one value is wanted.
      {{{"A1", "4"}, {"A2", "9"}}, "=A1:A3*2", "#VALUE!"},
  });
}

TEST(Evaluator, ErrorsTravelAsValuesAndFailures) {
  runCases({
      {{}, "=1/0", "#DIV/0!"},
      {{}, "=-(1/0)", "#DIV/0!"},
      {{{"A1", "=1/0"}}, "=-A1", "#VALUE!"},
      {{{"A1", "=1/0"}}, "=A1%", "#VALUE!"},
      {{{"A1", "=1/0"}}, "=A1+1", "#DIV/0!"},
      {{{"A1", "=1/0"}, {"A2", "=#N/A"}}, "=A2+A1", "#N/A"},
      {{{"A1", "=1/0"}}, "=1+A1", "#DIV/0!"},
      {{{"A1", "=1/0"}}, "=A1&\"x\"", "#DIV/0!"},
      {{{"A1", "=1/0"}}, "=A1=1", "#DIV/0!"},
      {{}, "=#NULL!", "#NULL!"},
      {{}, "=NOSUCH(1)", "#NAME?"},
      {{}, "=Nowhere!A1", "#REF!"},
      {{}, "=A1B$2", "#VALUE!"},
      {{}, "=1+", "#VALUE!"},
      {{}, "=foo", "#NAME?"},
  });
}

TEST(Evaluator, NonFiniteArithmeticGivesNum) {
  runCases({
      {{}, "=1E308*10", "#NUM!"},
      {{}, "=-1E308*10", "#NUM!"},
      {{}, "=1E999", "#NUM!"},
      {{}, "=(-8)^(1/3)", "#NUM!"},
      {{}, "=10^400", "#NUM!"},
      {{}, "=0^-1", "#NUM!"},
      {{}, "=SUM(1E308,1E308)", "#NUM!"},
      {{}, "=IFERROR(1E308*10,7)", "7"},
  });
}

TEST(Evaluator, SheetsMergesAndMissingSheets) {
  Book b;
  b.set("Sheet2!A1", "41");
  b.set("'My Data'!B2", "5");
  b.set("A1", "=sheet2!A1+1");
  b.set("A2", "='My Data'!B2*2");
  b.set("A3", "=Gone!A1");
  b.set("B2", "7");
  mergeCells(b.sheet("Sheet1"), RangeRect{2, 2, 3, 3});
  b.set("A4", "=C3");
  b.set("A5", "=SUM(B2:C3)");
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "42");
  EXPECT_EQ(show(b.value("A2")), "10");
  EXPECT_EQ(show(b.value("A3")), "#REF!");
  EXPECT_EQ(show(b.value("A4")), "7");
  // Every covered position reads the master.
  EXPECT_EQ(show(b.value("A5")), "28");

  deleteSheet(b.wb, 1);
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "#REF!");
}

TEST(Evaluator, CyclesEndInValueErrors) {
  Book b;
  b.set("A1", "=B1");
  b.set("B1", "=A1");
  b.set("C1", "=C1+1");
  b.set("D1", "=IFERROR(E1,5)");
  b.set("E1", "=D1");
  b.set("F1", "=A1+1");
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "#VALUE!");
  EXPECT_EQ(show(b.value("B1")), "#VALUE!");
  EXPECT_EQ(show(b.value("C1")), "#VALUE!");
  // The cell that closed the cycle reads "#VALUE!"; the one that started it
  // goes on with that value.
  EXPECT_EQ(show(b.value("D1")), "5");
  EXPECT_EQ(show(b.value("E1")), "#VALUE!");
  EXPECT_EQ(show(b.value("F1")), "#VALUE!");
}

// Iterative calculation (calcPr iterate): a circle is computed by repeating
// the pass from the values the last one left, as Excel does (57535.xlsx:
// E5 =0.1*(E4+E6) and E6 =E4+E5 stored 1.33333326 and 7.33333326).
TEST(Evaluator, IterationComputesCircles) {
  auto circle = [] {
    Book b;
    b.set("D4", "5").set("E4", "=D4+1").set("E5", "=0.1*(E4+E6)").set("E6", "=E4+E5").set("F6", "=E6*2");
    b.wb.calc.iterate = true;
    return b;
  };
  {
    // From blank cells, until no value moves by 0.001: E5 nears 4/3.
    Book b = circle();
    b.recalc();
    const double e5 = b.value("E5").num(), e6 = b.value("E6").num();
    EXPECT_NEAR(e5, 4.0 / 3, 0.001);
    EXPECT_NEAR(e6, 6 + 4.0 / 3, 0.01);
    EXPECT_NEAR(e5, 0.1 * (6 + e6), 1e-12);  // the last pass computed E5 from E6
    EXPECT_EQ(b.value("F6").num(), e6 * 2);
    EXPECT_TRUE(b.wb.circular);
    // Each recalculation iterates on from there.
    b.recalc();
    EXPECT_NEAR(b.value("E5").num(), 4.0 / 3, 1e-5);
  }
  {
    // One pass only: E6 read E5 blank, then E5 read that E6.
    Book b = circle();
    b.wb.calc.iterateCount = 1;
    b.recalc();
    EXPECT_EQ(show(b.value("E6")), "6");
    EXPECT_EQ(b.value("E5").num(), 0.1 * (6 + 6));
  }
  {
    // A smaller change asked for: more passes.
    Book b = circle();
    b.wb.calc.iterateDelta = 1e-12;
    b.recalc();
    EXPECT_NEAR(b.value("E5").num(), 4.0 / 3, 1e-11);
  }
  {
    // The values a file stored are where a pass starts on opening.
    Book b = circle();
    for (auto [ref, stored] : {std::pair{"E5", 1.33333326}, std::pair{"E6", 7.33333326}}) {
      auto [s, rc] = b.at(ref);
      s->cellMut(rc.first, rc.second)->value = Value::number(stored);
    }
    b.recalc();
    EXPECT_NEAR(b.value("E5").num(), 1.33333326, 1e-7);
    EXPECT_NEAR(b.value("E6").num(), 7.33333326, 1e-7);
  }
  {
    // Without iteration the circle ends in "#VALUE!", as before.
    Book b = circle();
    b.wb.calc.iterate = false;
    b.recalc();
    EXPECT_EQ(show(b.value("E5")), "#VALUE!");
    EXPECT_EQ(show(b.value("E6")), "#VALUE!");
  }
  {
    // An error on the circle stays on it; a workbook without circles is untouched.
    Book b;
    b.wb.calc.iterate = true;
    b.set("A1", "=B1+1/0").set("B1", "=A1").set("C1", "=2*3");
    b.recalc();
    EXPECT_EQ(show(b.value("A1")), "#DIV/0!");
    EXPECT_EQ(show(b.value("B1")), "#DIV/0!");
    EXPECT_EQ(show(b.value("C1")), "6");
    b.set("A1", "1");
    b.recalc();
    EXPECT_FALSE(b.wb.circular);
    EXPECT_EQ(show(b.value("B1")), "1");
  }
}

TEST(Evaluator, ChainOfAHundredThousandCells) {
  constexpr int n = 100000;
  for (bool downward : {true, false}) {
    // Downward: A2 = A1+1, … (evaluated in order). Upward: A1 = A2+1, …, so
    // the first formula evaluated needs the whole chain below it.
    Book b;
    Sheet& s = b.sheet("Sheet1");
    if (downward) {
      setCellFromText(s, 1, 1, "1");
      for (int r = 2; r <= n; ++r) setCellFromText(s, r, 1, "=A" + std::to_string(r - 1) + "+1");
    } else {
      setCellFromText(s, n, 1, "1");
      for (int r = 1; r < n; ++r) setCellFromText(s, r, 1, "=A" + std::to_string(r + 1) + "+1");
    }
    MatchReport rep = b.recalc();
    EXPECT_EQ(rep.total, n - 1);
    EXPECT_EQ(show(b.value(downward ? "A100000" : "A1")), "100000");
    EXPECT_EQ(show(b.value("A50000")), downward ? "50000" : "50001");
  }
}

TEST(Evaluator, LongCycleAndLongRangeChain) {
  constexpr int n = 50000;
  Book b;
  Sheet& s = b.sheet("Sheet1");
  for (int r = 1; r < n; ++r) setCellFromText(s, r, 1, "=A" + std::to_string(r + 1) + "+1");
  setCellFromText(s, n, 1, "=A1+1");  // closes a loop through every cell
  // Each B cell sums the whole B column above it, through ranges.
  setCellFromText(s, 1, 2, "1");
  for (int r = 2; r <= 2000; ++r) setCellFromText(s, r, 2, "=SUM(B$1:B" + std::to_string(r - 1) + ")");
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "#VALUE!");
  EXPECT_EQ(show(b.value("A25000")), "#VALUE!");
  EXPECT_EQ(show(b.value("B10")), "256");
}

TEST(Evaluator, DeepFormulasEvaluate) {
  std::string nested = "1";
  for (int i = 0; i < 256; ++i) nested = "(" + nested + "+1)";
  std::string calls = "1";
  for (int i = 0; i < 256; ++i) calls = "ABS(" + calls + ")";
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  std::string powers = "1";
  for (int i = 0; i < 100000; ++i) powers += "^1";
  std::string signs = std::string(100001, '-') + "1";
  std::string tooDeep = std::string(600, '(') + "1" + std::string(600, ')');
  Book b;
  EXPECT_EQ(show(b.eval(nested)), "257");
  EXPECT_EQ(show(b.eval(calls)), "1");
  EXPECT_EQ(show(b.eval(chain)), "100001");
  EXPECT_EQ(show(b.eval(powers)), "1");
  EXPECT_EQ(show(b.eval(signs)), "-1");
  Value deep = b.eval(tooDeep);
  EXPECT_EQ(deep.errorCode(), "#VALUE!");
  EXPECT_EQ(deep.errorMessage(), kTooDeepMessage);
}

TEST(Evaluator, ParseCacheIsSharedByCopies) {
  Book b;
  b.set("A1", "=1+1").set("A2", "=1+1").set("A3", "=2+2");
  b.recalc();
  ASSERT_TRUE(b.wb.parseCache);
  EXPECT_EQ(b.wb.parseCache->byShape.size(), 2u);
  // A commit's copy reuses the trees; changing a formula in the copy gives
  // the copy the new result and leaves the original's value alone.
  Workbook copy = cloneWorkbook(b.wb);
  setCellFromText(copy.sheets[0], 3, 1, "=3+3");
  recalculate(copy);
  EXPECT_EQ(copy.parseCache, b.wb.parseCache);
  EXPECT_EQ(b.wb.parseCache->byShape.size(), 3u);
  EXPECT_EQ(show(copy.sheets[0].cell(3, 1)->value), "6");
  EXPECT_EQ(show(b.wb.sheets[0].cell(3, 1)->value), "4");
  // Failed parses are not kept.
  b.set("A4", "=1+");
  b.recalc();
  EXPECT_EQ(b.wb.parseCache->byShape.size(), 3u);
  EXPECT_EQ(b.wb.sheets[0].cell(4, 1)->value.errorCode(), "#VALUE!");
}

TEST(Evaluator, FormulasOfOneShapeShareATreeAndReadTheirOwnCells) {
  Book b;
  for (int r = 1; r <= 30; ++r) {
    std::string n = std::to_string(r);
    b.set("A" + n, n).set("D" + n, std::to_string(r * 100));
    b.set("B" + n, "=A" + n + "*2+$A$1");      // one shape down the column
    b.set("C" + n, "=SUM(A" + n + ":$A$3)");   // mixed corners
    b.set("E" + n, "=D$2+$D" + n);             // mixed row and column anchors
  }
  b.set("Sheet2!B5", "=Sheet1!A5*2+Sheet1!$A$1");  // another sheet: another shape
  b.recalc();
  EXPECT_EQ(b.wb.parseCache->byShape.size(), 4u);
  for (int r : {1, 2, 3, 17, 30}) {
    std::string n = std::to_string(r);
    int lo = std::min(r, 3), hi = std::max(r, 3);
    EXPECT_EQ(show(b.value("B" + n)), numberText(r * 2 + 1)) << r;
    EXPECT_EQ(show(b.value("C" + n)), numberText((lo + hi) * (hi - lo + 1) / 2)) << r;
    EXPECT_EQ(show(b.value("E" + n)), numberText(200 + r * 100)) << r;
  }
  EXPECT_EQ(show(b.value("Sheet2!B5")), "11");
  // The same string in another cell still means what its text says (a
  // moved cell keeps its references).
  Sheet& s = b.wb.sheets[0];
  Cell moved = *s.cell(7, 2);  // =A7*2+$A$1
  moved.row = 40;
  moved.col = 9;
  s.cells.set(40, 9, moved);
  b.recalc();
  EXPECT_EQ(show(b.value("I40")), "15");
}

TEST(Evaluator, RecalculationLeavesUnchangedValuesShared) {
  // Rewriting a value that did not change would copy storage the undo
  // snapshot shares; a commit recalculates, so only what changed differs.
  Book b;
  for (int r = 1; r <= 200; ++r) b.set("A" + std::to_string(r), std::to_string(r)).set("B" + std::to_string(r), "=A" + std::to_string(r) + "*2");
  b.recalc();
  Workbook copy = cloneWorkbook(b.wb);
  setCellFromText(copy.sheets[0], 150, 1, "1000");
  recalculate(copy);
  EXPECT_EQ(show(copy.sheets[0].cell(150, 2)->value), "2000");
  EXPECT_EQ(show(b.wb.sheets[0].cell(150, 2)->value), "300");
  EXPECT_EQ(copy.sheets[0].cell(10, 2), b.wb.sheets[0].cell(10, 2));
}

TEST(Coercion, NumberText) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {123456789012345680000.0, "123456789012345680000"},
      {-2.5e-10, "-2.5e-10"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {100, "100"},
      {0.000123, "0.000123"},
      {999999999999999, "999999999999999"},
      {1e15, "1000000000000000"},
      {4503599627370497, "4503599627370497"},
      {-120, "-120"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {9007199254740993.0, "9007199254740992"},
      {1e-310, "1e-310"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.x), c.text) << c.text;
}

TEST(Coercion, ToBoolAndToNumber) {
  struct Case {
    Value v;
    bool expected;
  } cases[] = {
      {Value(), false},
      {Value::boolean(true), true},
      {Value::number(0), false},
      {Value::number(-2), true},
      {Value::text("true"), true},
      {Value::text("FALSE"), false},
      {Value::text(""), false},
      {Value::text("  \t"), false},
      {Value::text("0"), false},
      {Value::text("0.0e5"), false},
      {Value::text("2"), true},
      {Value::text("abc"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(toBool(c.v), c.expected) << show(c.v);
  EXPECT_THROW(toBool(Value::error("#N/A")), FormulaError);
  EXPECT_EQ(toNumber(Value::text(" 42 ")), 42);
  EXPECT_EQ(toNumber(Value::text("Infinity")), std::nullopt);
  EXPECT_EQ(toNumber(Value::number(std::numeric_limits<double>::infinity())), std::nullopt);
  EXPECT_EQ(toNumber(Value()), std::nullopt);
  EXPECT_EQ(toNumber(Value::boolean(true)), 1);
}

TEST(Coercion, CompareValues) {
  struct Case {
    Value a, b;
    int expected;
  } cases[] = {
      {Value(), Value(), 0},
      {Value(), Value::text(""), 0},
      // Excel's order (FormulaEvalTestData_Copy.xlsx, rows 35 to 63): an
      // empty value reads as the other side's nothing, then numbers < texts
      // < booleans.
      {Value(), Value::number(0), 0},
      {Value(), Value::boolean(false), 0},
      {Value(), Value::number(-1e-5), 1},
      {Value::text("1.1"), Value::number(1.1), 1},
      {Value::boolean(false), Value::text("TRUE"), 1},
      {Value::boolean(false), Value::boolean(true), -1},
      {Value::text("B"), Value::text("b"), 0},
      {Value::text("a"), Value::text("B"), -1},
      {Value::number(2), Value::text("10"), -1},
      {Value::boolean(true), Value::number(1), 1},
      {Value::text("abc"), Value::number(5), 1},
      {Value::text("Zebra"), Value::text("apple"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareValues(c.a, c.b), c.expected) << show(c.a) << " vs " << show(c.b);
}

TEST(Criteria, Matching) {
  struct Case {
    Value criterion;
    Value value;
    bool matches;
  } cases[] = {
      {Value::number(5), Value::text("5"), true},
      {Value::number(5), Value::number(5), true},
      {Value::number(5), Value::number(6), false},
      {Value::text("a*"), Value::text("Apple"), true},
      {Value::text("a*"), Value::text("apple"), true},
      {Value::text("a*"), Value::text("banana"), false},
      {Value::text("~*"), Value::text("~x"), true},
      {Value::text("~*"), Value::text("*x"), false},
      {Value::text("?b"), Value::text("ab"), true},
      {Value::text("?b"), Value::text("b"), false},
      {Value::text("a*c"), Value::text("a\nc"), false},
      {Value::text("a?c"), Value::text("a\nc"), false},
      {Value::text("*"), Value::text(""), true},
      {Value::text(">10"), Value::number(11), true},
      {Value::text(">10"), Value::number(9), false},
      {Value::text(">10"), Value::text("11"), true},
      {Value::text("<>"), Value::text("x"), true},
      {Value::text("<>"), Value(), false},
      {Value::text("<>"), Value::text(""), false},
      {Value::text(""), Value(), true},
      {Value::text(""), Value::text(""), true},
      {Value::text(""), Value::text("x"), false},
      {Value(), Value(), false},
      {Value(), Value::text("x"), false},
      {Value::text(">=m"), Value::text("Mango"), true},
      {Value::text(">=m"), Value::text("apple"), false},
      {Value::text("<b"), Value::text("A"), true},
      {Value::text("<b"), Value::text("Á"), true},
      {Value::text("<=e"), Value::text("é"), false},
      {Value::text("=apple"), Value::text("APPLE"), true},
      {Value::text("=a*"), Value::text("abc"), true},
      {Value::text("<>a*"), Value::text("a*"), false},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::boolean(true), Value::number(1), true},
      {Value::text("x"), Value::error("#N/A"), false},
      {Value::text("<5"), Value::text("abc"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesCriterion(c.value, parseCriterion(c.criterion)), c.matches)
        << "criterion " << show(c.criterion) << " value " << show(c.value);
  EXPECT_THROW(parseCriterion(Value::error("#REF!")), FormulaError);
}

TEST(Criteria, ParsedFields) {
  Criterion c = parseCriterion(Value::text(">=10"));
  EXPECT_EQ(c.op, ">=");
  EXPECT_EQ(c.raw, "10");
  EXPECT_EQ(c.number, 10);
  EXPECT_FALSE(c.wildcard);
  c = parseCriterion(Value::text("<>a*"));
  EXPECT_EQ(c.op, "<>");
  EXPECT_FALSE(c.wildcard);
  c = parseCriterion(Value::number(2.5));
  EXPECT_EQ(c.raw, "2.5");
  EXPECT_TRUE(parseCriterion(Value()).matchNone);
}

TEST(Collation, CaseBlindAccentAware) {
  EXPECT_EQ(collateCompare("apple", "APPLE"), 0);
  EXPECT_LT(collateCompare("a", "B"), 0);
  EXPECT_GT(collateCompare("b", "A"), 0);
  EXPECT_NE(collateCompare("resume", "résumé"), 0);
  EXPECT_LT(collateCompare("e", "é"), 0);
  // Locale order, not byte order: "é" sorts before "f" although its bytes are larger.
  EXPECT_LT(collateCompare("é", "f"), 0);
  EXPECT_LT(collateCompare("Zoë", "zoo"), 0);
  EXPECT_EQ(lowerText("ÄÖÜ ABC Ω"), "äöü abc ω");
}

TEST(Wildcard, PathologicalPatternsStayFast) {
  std::string text(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(wildcardMatch(pattern, text));
  EXPECT_TRUE(wildcardMatch(pattern.substr(0, pattern.size() - 1), text));
}

}  // namespace
}  // namespace ll
