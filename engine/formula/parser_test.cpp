/*
 * Tests the formula parser through parseFormula and describeNode. The parse helper turns each text
 * into either a rendered tree or an error code and message, and table-driven tests compare these
 * with expected strings. Other tests read node fields directly: absolute flags, external workbook
 * index and kind names. They also check that nesting beyond kMaxFormulaNesting fails with
 * "#VALUE!" rather than overflowing the stack, and that very long operator chains parse and are
 * released.
 */
#include "engine/formula/parser.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

// Exactly one side is filled: tree on success, code and message on a FormulaError. So a case
// expecting a tree also fails on any error, and checking that code equals "" proves the text
// parsed.
struct Parsed {
  std::string tree;     // describeNode, when it parses
  std::string code;     // error code, when it does not
  std::string message;  // error message, when it does not
};

// Only FormulaError is caught; any other exception escapes and fails the calling test.
Parsed parse(const std::string& text) {
  try {
    return {describeNode(*parseFormula(text)), "", ""};
  } catch (const FormulaError& e) {
    return {"", e.code, e.message};
  }
}

// Expected trees use describeNode's rendering, e.g. "A:A" becomes rows 1 through kSheetMaxRow
// (1048576), and "2^3^2" groups left as (2^3)^2.
TEST(Parser, Trees) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"1+2*3", "binary(+, number(1), binary(*, number(2), number(3)))"},
      {"(1+2)*3", "binary(*, binary(+, number(1), number(2)), number(3))"},
      {"2^3^2", "binary(^, binary(^, number(2), number(3)), number(2))"},  // as Excel: (2^3)^2
      {"SUM(1,)", "call(SUM, number(1), missing)"},
      {"A:A", "range(A1:A1048576)"},
      {"ABCD1", "name(ABCD1)"},
      {"foo", "name(foo)"},
      {"HSI\\10_1\\1340___val", "name(HSI\\10_1\\1340___val)"},
      {"\\Print", "name(\\Print)"},
      {"-2^2", "binary(^, unary(-, number(2)), number(2))"},
      {"2^-1", "binary(^, number(2), unary(-, number(1)))"},
      {"--5", "unary(-, unary(-, number(5)))"},
      {"50%", "percent(number(50))"},
      {"-5%", "unary(-, percent(number(5)))"},
      {"1&2=12", "binary(=, binary(&, number(1), number(2)), number(12))"},
      {"1<>2", "binary(<>, number(1), number(2))"},
      {"1<=2", "binary(<=, number(1), number(2))"},
      {"1-2-3", "binary(-, binary(-, number(1), number(2)), number(3))"},
      {".5", "number(0.5)"},
      {"1e3", "number(1000)"},
      {"1.5E-2", "number(0.015)"},
      {"\"a\"\"b\"", "string(a\"b)"},
      {"\"\"", "string()"},
      {"#n/a", "error(#N/A)"},
      {"#DIV/0!", "error(#DIV/0!)"},
      {"#GETTING_DATA", "error(#VALUE!)"},
      {"#REF!A1", "error(#REF!)"},
      {"SUM(#REF!$A$1:B2,1)", "call(SUM, error(#REF!), number(1))"},
      {"#REF!A:A+#REF!", "binary(+, error(#REF!), error(#REF!))"},
      {"IF(#REF!,1)", "call(IF, error(#REF!), number(1))"},
      {"truE", "boolean(TRUE)"},
      {"False", "boolean(FALSE)"},
      {"sum(a1:b2)", "call(SUM, range(A1:B2))"},
      {"SUM()", "call(SUM)"},
      {"SUM ( 1 , 2 )", "call(SUM, number(1), number(2))"},
      {"IF(A1>0,\"x\",B2)", "call(IF, binary(>, ref(A1), number(0)), string(x), ref(B2))"},
      {"Sheet2!A1", "ref(Sheet2!A1)"},
      {"'My Sheet'!$A$1:B2", "range(My Sheet!A1:B2)"},
      {"'It''s'!C2", "ref(It's!C2)"},
      {"[1]Rates!C3", "ref([1]Rates!C3)"},
      {"'C:\\Data\\[Fees.xlsx]Summary'!B4", "ref([Fees.xlsx]{C:\\Data\\Fees.xlsx}Summary!B4)"},
      {"'[Fees.xlsx]Summary'!B4", "ref([Fees.xlsx]Summary!B4)"},
      {"A$1", "ref(A$1)"},
      {"$A1", "ref($A1)"},
      {"$A$1", "ref($A$1)"},
      {"B10:A2", "range(B10:A2)"},
      {"A1 : B2", "range(A1:B2)"},
      {"Sheet1 ! A1", "ref(Sheet1!A1)"},
      {"A 1", "ref(A1)"},
      {"A007", "ref(A7)"},
      {"ZZZ1", "ref(ZZZ1)"},
      {"=1+1", "binary(+, number(1), number(1))"},
      {" \t\r\n1 ", "number(1)"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.text);
    // On a mismatch the error code and message are printed, so a case that failed to parse shows
    // why.
    EXPECT_EQ(p.tree, c.tree) << c.text << " failed: " << p.code << " " << p.message;
  }
}

// A ref keeps "$" flags in absRow/absCol; a range keeps its first corner there and its second in
// absRow2/absCol2.
TEST(Parser, AbsoluteFlagsOfReferences) {
  auto n = parseFormula("A$1");
  EXPECT_TRUE(n->absRow);
  EXPECT_FALSE(n->absCol);
  n = parseFormula("$A1");
  EXPECT_FALSE(n->absRow);
  EXPECT_TRUE(n->absCol);
  // Each corner of a range keeps its own flags.
  struct Corners {
    const char* text;
    bool r1, c1, r2, c2;
  } ranges[] = {{"A1:B2", false, false, false, false},
                {"$A$1:B2", true, true, false, false},
                {"A$1:$B2", true, false, false, true},
                {"Data!A1:$B$9", false, false, true, true}};
  for (const Corners& c : ranges) {
    n = parseFormula(c.text);
    // ASSERT stops at a non-range node, since its corner flags would mean nothing.
    ASSERT_EQ(n->kind, NodeKind::Range) << c.text;
    EXPECT_EQ(n->absRow, c.r1) << c.text;
    EXPECT_EQ(n->absCol, c.c1) << c.text;
    EXPECT_EQ(n->absRow2, c.r2) << c.text;
    EXPECT_EQ(n->absCol2, c.c2) << c.text;
  }
  // "[2]" names an external book by index only: index 2, an empty file name, and the sheet kept
  // separately.
  n = parseFormula("[2]Rates!C3");
  ASSERT_TRUE(n->external);
  EXPECT_EQ(n->external->index, 2);
  EXPECT_EQ(n->external->file, "");
  EXPECT_EQ(n->sheet, "Rates");
}

// Both code and message are checked per case; a prefix like "Sheet1!" followed by a call or
// nothing reports "#REF!" as its message too.
TEST(Parser, Failures) {
  struct Case {
    const char* text;
    const char* code;
    const char* message;
  } cases[] = {
      {"10%%", "#NAME?", "Unexpected '%'"},
      {"1.", "#NAME?", "Unexpected '.'"},
      {".", "#VALUE!", "Bad number"},
      {"#FOO", "#NAME?", "Unexpected 'FOO'"},
      {"\"abc", "#VALUE!", "Unterminated string"},
      {"SUM(1", "#VALUE!", "Missing )"},
      {"(1+2", "#VALUE!", "Missing )"},
      {"", "#VALUE!", "Unexpected end of formula"},
      {"1+", "#VALUE!", "Unexpected end of formula"},
      {"@A1", "#VALUE!", "Unexpected '@'"},
      {"'My Sheet'A1", "#REF!", "Expected ! after sheet name"},
      {"[1]Rates C3", "#REF!", "Expected ! after workbook reference"},
      {"[1]Rates", "#REF!", "Expected ! after workbook reference"},
      {"[1Rates!A1", "#REF!", "Unclosed [ in workbook reference"},
      {"Sheet1!SUM(A1)", "#REF!", "#REF!"},
      {"'Sheet1'!SUM(A1)", "#REF!", "#REF!"},
      {"Sheet1!", "#REF!", "#REF!"},
      {"A1:", "#REF!", "#REF!"},
      {"A1B$2", "#VALUE!", "Bad column A1B"},
      {"MONTHXMLN$1", "#VALUE!", "Bad column MONTHXMLN"},
      {"XFE$1", "#VALUE!", "Bad column XFE"},
      {"1 2", "#NAME?", "Unexpected '2'"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.text);
    // The tree is printed on failure, so a text that unexpectedly parsed shows what it became.
    EXPECT_EQ(p.code, c.code) << c.text << " parsed as " << p.tree;
    EXPECT_EQ(p.message, c.message) << c.text;
  }
}

TEST(Parser, NestingIsBoundedInsteadOfOverflowing) {
  // Builds depth copies of open, then "1", then depth copies of close: nested(2, "(", ")") gives
  // "((1))".
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // 256 levels, of parentheses and of calls, still parse.
  EXPECT_EQ(parse(nested(256, "(", ")")).code, "");
  EXPECT_EQ(parse(nested(256, "ABS(", ")")).code, "");
  // Far deeper text fails cleanly with the nesting message.
  for (const auto& text : {nested(100000, "(", ")"), nested(100000, "SUM(", ")"), nested(kMaxFormulaNesting + 1, "(", ")")}) {
    Parsed p = parse(text);
    EXPECT_EQ(p.code, "#VALUE!");
    EXPECT_EQ(p.message, kTooDeepMessage);
  }
  // Unclosed deep text fails the same way rather than overflowing.
  EXPECT_EQ(parse(std::string(1000000, '(')).message, kTooDeepMessage);
}

// No parse call here is inside a try, so any FormulaError from these chains fails the test.
TEST(Parser, LongOperatorChainsNeedNoRecursion) {
  // Chains are built by loops; long chains parse and their trees are
  // released without recursion.
  std::string sum = "1";
  for (int i = 0; i < 200000; ++i) sum += "+1";
  std::string power = "1";
  for (int i = 0; i < 200000; ++i) power += "^1";
  for (const std::string& text : {sum, power, std::string(500000, '-') + "1"}) {
    NodePtr tree = parseFormula(text);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->kind == NodeKind::Binary || tree->kind == NodeKind::Unary);
  }
  // "1+1+...+1" groups from the left, (((1+1)+1)...)+1, so the root's right child is the final 1.
  EXPECT_EQ(parseFormula(sum)->right->number, 1);
  EXPECT_EQ(parseFormula(power)->right->number, 1);  // powers group from the left, as in Excel
}

// kindName gives the lower-case kind word; name() returns a call's text, which the parser stores
// upper-case, so "sum" reads back as "SUM".
TEST(Parser, KindNames) {
  EXPECT_STREQ(kindName(parseFormula("1")->kind), "number");
  EXPECT_STREQ(kindName(parseFormula("A1:B2")->kind), "range");
  EXPECT_STREQ(kindName(parseFormula("-A1")->kind), "unary");
  EXPECT_STREQ(kindName(parseFormula("A1%")->kind), "percent");
  EXPECT_STREQ(kindName(parseFormula("SUM()")->kind), "call");
  EXPECT_EQ(parseFormula("sum(1)")->name(), "SUM");
}

}  // namespace
}  // namespace ll
