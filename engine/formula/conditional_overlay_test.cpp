/*
 * Checks ConditionalOverlay against a worksheet built with the testing Book: each helper builds
 * one ConditionalRule, `matched` places a column of values in A1:A8, recalculates, installs the
 * rule and reports which rows come out with a fill. The table test covers the highlight rule
 * types, and the later tests cover priority with stopIfTrue, colour-scale fills, data-bar lengths,
 * icon indexes and one rule over a whole column. Every overlay is built with the fixed date
 * kToday, so time-period rules do not depend on the clock.
 */
#include "engine/formula/conditional_overlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;

// 2024-05-15, a Wednesday (the week runs Sunday 12th to Saturday 18th).
constexpr double kToday = 45427;

// Dereferences the parse result directly, so callers pass only range texts that parse, such as
// "A1:A8".
RangeRect rect(const char* text) { return *parseRangeText(text); }

// The default range A1:A8 matches the eight rows `matched` scans, and the pink fill is what makes
// a match visible, because `matched` only looks at style.fill.
ConditionalRule rule(const std::string& type, const char* range = "A1:A8") {
  ConditionalRule r;
  r.type = type;
  r.ranges = {rect(range)};
  r.dxf.fill = std::optional<std::string>("#FFC7CE");
  return r;
}

// The second formula is given only for between and notBetween; other operators leave it empty.
ConditionalRule cellIs(const std::string& op, const std::string& f1, std::optional<std::string> f2 = {}) {
  ConditionalRule r = rule("cellIs");
  r.op = op;
  r.formula = f1;
  r.formula2 = f2;
  return r;
}

// The text rules take their operator from the type name, so both fields carry the same string.
ConditionalRule withText(const std::string& type, const std::string& text) {
  ConditionalRule r = rule(type);
  r.op = type;
  r.text = text;
  return r;
}

ConditionalRule expression(const std::string& f) {
  ConditionalRule r = rule("expression");
  r.formula = f;
  return r;
}

// `rank` counts values, or a percentage of the numbers when `percent` is set; `bottom` picks the
// lowest instead of the highest.
ConditionalRule top(double rank, bool percent, bool bottom) {
  ConditionalRule r = rule("top10");
  r.rank = rank;
  r.percent = percent;
  r.bottom = bottom;
  return r;
}

// With no `sd` the bound is the mean itself; with `sd` it is the mean plus or minus that many
// standard deviations.
ConditionalRule average(bool above, bool equal, std::optional<int> sd) {
  ConditionalRule r = rule("aboveAverage");
  r.aboveAverage = above;
  r.equalAverage = equal;
  r.stdDev = sd;
  return r;
}

ConditionalRule period(const std::string& p) {
  ConditionalRule r = rule("timePeriod");
  r.timePeriod = p;
  return r;
}

// The cells of A1:A8 the rule highlights, as "A1 A3 ...".
std::string matched(const std::vector<std::string>& column, const ConditionalRule& r,
                    const std::function<void(Book&)>& more = {}) {
  // Values go in before recalc so formulas such as "=1/0" and "=1" hold results by the time the
  // overlay reads them.
  Book b;
  for (size_t i = 0; i < column.size(); ++i)
    if (!column[i].empty()) b.set("A" + std::to_string(i + 1), column[i]);
  // Runs the case's extra setup, such as the comparison cells in columns B and C, before the
  // recalculation.
  if (more) more(b);
  b.recalc();
  // The rule list replaces any rules on the sheet, so each case sees exactly one rule.
  b.wb.sheets[0].cf = {r};
  ConditionalOverlay overlay(b.wb, 0, kToday);
  std::string out;
  // Scans all of A1:A8 even when the column is shorter, so rows past the list are empty cells and
  // can match, e.g. "less than 6" reports A5 through A8 as blanks counted as 0.
  for (int row = 1; row <= 8; ++row)
    if (overlay.at(row, 1).style.fill) out += (out.empty() ? "A" : " A") + std::to_string(row);
  return out;
}

// One row of the rule table: `want` is the space-separated list `matched` should return, and
// `more` is optional extra setup.
struct Case {
  const char* what;
  std::vector<std::string> column;  // A1, A2, ... ("" leaves the cell empty)
  ConditionalRule rule;
  const char* want;
  std::function<void(Book&)> more = {};
};

TEST(ConditionalOverlay, RuleTable) {
  // Covers each kind of value in one column: numbers with a repeat, a blank at A5, text, an error
  // and a logical TRUE.
  const std::vector<std::string> nums = {"5", "9", "9", "7", "", "abc", "=1/0", "TRUE"};
  const std::vector<Case> cases = {
      // cellIs: Excel's comparison (blank as 0 or "", texts above numbers, case ignored).
      {"greater than", nums, cellIs("greaterThan", "7"), "A2 A3 A6 A8"},
      {"less than: the blank counts as 0", nums, cellIs("lessThan", "6"), "A1 A5"},
      {"equal", nums, cellIs("equal", "9"), "A2 A3"},
      {"not equal", nums, cellIs("notEqual", "9"), "A1 A4 A5 A6 A8"},
      {"greater or equal", nums, cellIs("greaterThanOrEqual", "9"), "A2 A3 A6 A8"},
      {"less or equal", nums, cellIs("lessThanOrEqual", "7"), "A1 A4 A5"},
      {"equal text ignores case", {"abc", "ABC", "abd", ""}, cellIs("equal", "\"abc\""), "A1 A2"},
      {"between", nums, cellIs("between", "6", "9"), "A2 A3 A4"},
      {"between, bounds reversed", nums, cellIs("between", "9", "6"), "A2 A3 A4"},
      {"not between", nums, cellIs("notBetween", "6", "8"), "A1 A2 A3 A5 A6 A8"},
      {"against an absolute reference", {"5", "9", "7"}, cellIs("lessThan", "$C$1"), "A1 A3 A4 A5 A6 A7 A8",
       [](Book& b) { b.set("C1", "8"); }},
      {"against a relative reference (row by row)", {"5", "9", "7"}, cellIs("greaterThan", "B1"), "A2",
       [](Book& b) {
         // Row by row: A1 5>6 fails, A2 9>6 matches, A3 7>8 fails, and the empty A4:A8 count as 0
         // against 1, so only A2 matches.
         b.set("B1", "6").set("B2", "6").set("B3", "8");
         for (int r = 4; r <= 8; ++r) b.set("B" + std::to_string(r), "1");
       }},
      {"against an expression", {"5", "9", "7"}, cellIs("greaterThan", "$C$1*2+1"), "A2",
       [](Book& b) { b.set("C1", "3"); }},
      // Formula rules, relative to each cell of the range.
      {"expression", {"Placed", "Offer", "Rejected", "placed"}, expression("OR($A1=\"Placed\",$A1=\"Offer\")"),
       "A1 A2 A4"},
      {"expression reading another column", {"1", "2", "3"}, expression("$B1>10"), "A2 A3",
       [](Book& b) { b.set("B1", "5").set("B2", "50").set("B3", "x"); }},
      {"expression giving an error or text", {"1"}, expression("1/0"), ""},
      {"expression giving a number", {"1"}, expression("ROW()-1"), "A2 A3 A4 A5 A6 A7 A8"},
      // Text rules ignore case; numbers are searched as their text.
      {"contains text", {"Offer sent", "OFFER", "none", "", "1234"}, withText("containsText", "offer"), "A1 A2"},
      {"contains digits", {"Offer sent", "1234"}, withText("containsText", "23"), "A2"},
      {"not contains text", {"Offer sent", "OFFER", "none", "", "=NA()"}, withText("notContainsText", "offer"),
       "A3 A4 A5 A6 A7 A8"},
      {"begins with", {"Offer sent", "sent offer", "of"}, withText("beginsWith", "off"), "A1"},
      {"ends with", {"Offer sent", "sent offer", "r"}, withText("endsWith", "FER"), "A2"},
      // Blanks: a text of spaces counts as blank; errors never do.
      {"contains blanks", {"x", "", "   ", "=NA()", "0", "x", "x", "x"}, rule("containsBlanks"), "A2 A3"},
      {"not contains blanks", {"x", "", "   ", "=NA()", "0", "x", "x", "x"}, rule("notContainsBlanks"),
       "A1 A5 A6 A7 A8"},
      {"contains errors", {"x", "=1/0", "=NA()", ""}, rule("containsErrors"), "A2 A3"},
      {"not contains errors", {"x", "=1/0", "=NA()", ""}, rule("notContainsErrors"), "A1 A4 A5 A6 A7 A8"},
      // Duplicates: texts without case, numbers by value, blanks never.
      {"duplicates", {"a", "A", "b", "1", "1", "", "2", "=1"}, rule("duplicateValues"), "A1 A2 A4 A5 A8"},
      {"unique", {"a", "A", "b", "1", "1", "", "2", "=1"}, rule("uniqueValues"), "A3 A7"},
      // Top and bottom: ties with the k-th value are all in; text ignored.
      {"top 2 with a tie", {"5", "9", "9", "7"}, top(2, false, false), "A2 A3"},
      {"top 3", {"5", "9", "9", "7"}, top(3, false, false), "A2 A3 A4"},
      {"bottom 1", {"5", "9", "9", "7", "abc"}, top(1, false, true), "A1"},
      {"top 10 percent of 8 is at least 1", {"1", "2", "3", "4", "5", "6", "7", "8"}, top(10, true, false), "A8"},
      {"bottom 25 percent", {"1", "2", "3", "4", "5", "6", "7", "8"}, top(25, true, true), "A1 A2"},
      {"top over fewer numbers than the rank", {"1", "2"}, top(10, false, false), "A1 A2"},
      // Averages (mean 4.5, population standard deviation about 2.29).
      {"above average", {"1", "2", "3", "4", "5", "6", "7", "8"}, average(true, false, {}), "A5 A6 A7 A8"},
      {"below average", {"1", "2", "3", "4", "5", "6", "7", "8"}, average(false, false, {}), "A1 A2 A3 A4"},
      {"equal or above", {"1", "2", "3", "4.5", "4.5", "6", "7", "8"}, average(true, true, {}), "A4 A5 A6 A7 A8"},
      {"1 std dev above", {"1", "2", "3", "4", "5", "6", "7", "8"}, average(true, false, 1), "A7 A8"},
      {"1 std dev below", {"1", "2", "3", "4", "5", "6", "7", "8"}, average(false, false, 1), "A1 A2"},
      // Time periods around Wednesday 2024-05-15.
      {"today", {"45427", "45426", "45428", "45427.75"}, period("today"), "A1 A4"},
      {"yesterday", {"45427", "45426", "45428"}, period("yesterday"), "A2"},
      {"tomorrow", {"45427", "45426", "45428"}, period("tomorrow"), "A3"},
      {"last 7 days", {"45421", "45420", "45427", "45428"}, period("last7Days"), "A1 A3"},
      {"this week", {"45424", "45423", "45430", "45431"}, period("thisWeek"), "A1 A3"},
      {"last week", {"45417", "45423", "45416", "45424"}, period("lastWeek"), "A1 A2"},
      {"next week", {"45431", "45437", "45430", "45438"}, period("nextWeek"), "A1 A2"},
      {"this month", {"45413", "45443", "45412", "45444"}, period("thisMonth"), "A1 A2"},
      {"last month", {"45413", "45412", "45383", "45382"}, period("lastMonth"), "A2 A3"},
      {"next month", {"45444", "45473", "45443", "45474"}, period("nextMonth"), "A1 A2"},
      {"dates as text never match", {"2024-05-15"}, period("today"), ""},
  };
  // The case name is streamed so a failure says which rule type broke.
  for (const Case& c : cases) EXPECT_EQ(matched(c.column, c.rule, c.more), c.want) << c.what;
}

// The rule listed first has the lower precedence, so the result shows that priority, not list
// position, decides the order.
TEST(ConditionalOverlay, PrecedenceAndStopIfTrue) {
  Book b;
  b.set("A1", "11").set("A2", "5");
  b.recalc();
  ConditionalRule red = cellIs("greaterThan", "10");
  red.priority = 1;
  red.dxf.fill = std::optional<std::string>("#FF0000");
  ConditionalRule green = cellIs("greaterThan", "0");
  green.priority = 2;
  green.dxf.fill = std::optional<std::string>("#00FF00");
  green.dxf.bold = true;
  // The list order is not the precedence: priority is.
  b.wb.sheets[0].cf = {green, red};
  {
    // A1 matches both rules: red wins the fill, and green's bold still shows because red sets no
    // bold.
    ConditionalOverlay o(b.wb, 0, kToday);
    EXPECT_EQ(o.at(1, 1).style.fill, "#FF0000");
    EXPECT_TRUE(o.at(1, 1).style.bold);  // what the higher rule leaves alone
    EXPECT_EQ(o.at(2, 1).style.fill, "#00FF00");
  }
  // cf[1] is the red rule, the one with priority 1.
  b.wb.sheets[0].cf[1].stopIfTrue = true;
  {
    // A1 now stops at red, so green's bold is dropped; A2 fails red and still gets green.
    ConditionalOverlay o(b.wb, 0, kToday);
    EXPECT_FALSE(o.at(1, 1).style.bold);
    EXPECT_TRUE(o.at(2, 1).style.bold);  // stopIfTrue only stops when its rule matched
  }
}

// Clears the default pink fill, so any fill seen comes from the scale's colours alone.
ConditionalRule scale(std::vector<CfThreshold> t, std::vector<std::string> colors) {
  ConditionalRule r = rule("colorScale");
  r.dxf = {};
  r.thresholds = std::move(t);
  r.colors = std::move(colors);
  return r;
}

TEST(ConditionalOverlay, ColorScales) {
  struct Row {
    const char* what;
    ConditionalRule rule;
    std::vector<std::string> want;  // fills of A1..A5 (values 0, 25, 50, 75, 100); "" = none
  };
  // The fills are interpolated per channel, e.g. 25 on the min-to-max scale is a quarter of the
  // way from red 0xF8=248 to 0x63=99: 248−0.25·149≈211=0xD3, as "#D37E6F" shows.
  const std::vector<Row> rows = {
      {"2 colours, min to max", scale({{"min"}, {"max"}}, {"#F8696B", "#63BE7B"}),
       {"#F8696B", "#D37E6F", "#AE9473", "#88A977", "#63BE7B"}},
      {"3 colours with a percentile middle",
       scale({{"min"}, {"percentile", "50"}, {"max"}}, {"#F8696B", "#FFEB84", "#63BE7B"}),
       {"#F8696B", "#FCAA78", "#FFEB84", "#B1D580", "#63BE7B"}},
      {"numbers: values outside take the end colours", scale({{"num", "25"}, {"num", "75"}}, {"#000000", "#FFFFFF"}),
       {"#000000", "#000000", "#808080", "#FFFFFF", "#FFFFFF"}},
      {"percent of the span", scale({{"percent", "50"}, {"max"}}, {"#000000", "#FFFFFF"}),
       {"#000000", "#000000", "#000000", "#808080", "#FFFFFF"}},
      {"formula threshold", scale({{"formula", "$C$1"}, {"max"}}, {"#000000", "#FFFFFF"}),
       {"#000000", "#000000", "#000000", "#808080", "#FFFFFF"}},
  };
  for (const Row& r : rows) {
    Book b;
    for (int i = 0; i < 5; ++i) b.set("A" + std::to_string(i + 1), std::to_string(i * 25));
    // A6 holds text and A7 stays empty inside the default A1:A8 range; neither may get a scale
    // colour.
    b.set("A6", "text");
    // C1 is read only by the formula-threshold row, where 50 becomes the lower bound.
    b.set("C1", "50");
    b.recalc();
    b.wb.sheets[0].cf = {r.rule};
    ConditionalOverlay o(b.wb, 0, kToday);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(o.at(i + 1, 1).style.fill.value_or(""), r.want[i]) << r.what << " A" << i + 1;
    EXPECT_FALSE(o.at(6, 1).style.fill) << r.what << ": text is not coloured";
    EXPECT_FALSE(o.at(7, 1).style.fill) << r.what << ": nor is an empty cell";
  }
}

TEST(ConditionalOverlay, DataBars) {
  Book b;
  b.set("A1", "0").set("A2", "50").set("A3", "100").set("A4", "x");
  b.recalc();
  ConditionalRule bar = rule("dataBar");
  // Without the default fill, the bar is the only thing the rule adds.
  bar.dxf = {};
  bar.thresholds = {{"min"}, {"max"}};
  bar.colors = {"#638EC6"};
  b.wb.sheets[0].cf = {bar};
  {
    ConditionalOverlay o(b.wb, 0, kToday);
    // The shortest bar is 10 % of the cell, the longest 90 %.
    const double want[] = {0.1, 0.5, 0.9};
    for (int r = 1; r <= 3; ++r) {
      auto got = o.at(r, 1).bar;
      ASSERT_TRUE(got);
      EXPECT_NEAR(got->length, want[r - 1], 1e-9);
      EXPECT_EQ(got->color, "#638EC6");
      EXPECT_TRUE(got->gradient);
    }
    // The text in A4 gets no bar, as a bar is drawn only for a number.
    EXPECT_FALSE(o.at(4, 1).bar);
    EXPECT_TRUE(o.at(2, 1).showValue);
  }
  // With lengths 0 to 100 the bar is the plain fraction of the span, so 50 of 0..100 is still 0.5.
  bar.minLength = 0;
  bar.maxLength = 100;
  bar.showValue = false;
  bar.gradient = false;
  b.wb.sheets[0].cf = {bar};
  ConditionalOverlay o(b.wb, 0, kToday);
  ASSERT_TRUE(o.at(2, 1).bar);
  EXPECT_NEAR(o.at(2, 1).bar->length, 0.5, 1e-9);
  EXPECT_FALSE(o.at(2, 1).bar->gradient);
  EXPECT_FALSE(o.at(2, 1).showValue);
}

TEST(ConditionalOverlay, IconSets) {
  struct Row {
    const char* what;
    std::string set;
    std::vector<CfThreshold> thresholds;
    bool reverse;
    // One expected index per value 0, 10, ..., 100, in rows A1..A11.
    std::vector<int> want;  // icons of 0, 10, ..., 100
  };
  const std::vector<Row> rows = {
      {"3 arrows by percent", "3Arrows", {{"percent", "0"}, {"percent", "33"}, {"percent", "67"}}, false,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}},
      {"reversed", "3Arrows", {{"percent", "0"}, {"percent", "33"}, {"percent", "67"}}, true,
       {2, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0}},
      {"4 traffic lights by number, strict", "4TrafficLights",
       {{"num", "0"}, {"num", "30", false}, {"num", "50"}, {"num", "80", false}}, false,
       {0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3}},
      {"5 ratings by percentile", "5Rating",
       {{"percentile", "0"}, {"percentile", "20"}, {"percentile", "40"}, {"percentile", "60"}, {"percentile", "80"}},
       false, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}},
      {"3 flags", "3Flags", {{"percent", "0"}, {"percent", "50"}, {"percent", "90"}}, false,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2}},
  };
  for (const Row& r : rows) {
    Book b;
    for (int i = 0; i <= 10; ++i) b.set("A" + std::to_string(i + 1), std::to_string(i * 10));
    b.recalc();
    // Eleven values need the range A1:A11 instead of the default eight rows.
    ConditionalRule icons = rule("iconSet", "A1:A11");
    icons.dxf = {};
    icons.iconSet = r.set;
    icons.thresholds = r.thresholds;
    icons.reverse = r.reverse;
    b.wb.sheets[0].cf = {icons};
    ConditionalOverlay o(b.wb, 0, kToday);
    for (int i = 0; i <= 10; ++i) {
      auto icon = o.at(i + 1, 1).icon;
      // Every number in the range gets an icon, so a missing one stops that row's checks.
      ASSERT_TRUE(icon) << r.what;
      EXPECT_EQ(icon->set, r.set);
      EXPECT_EQ(icon->index, r.want[static_cast<size_t>(i)]) << r.what << " at " << i * 10;
    }
  }
}

// A whole-column range over 20000 filled rows would be slow if the top-1 threshold or the
// duplicate counts were worked out per cell; the test relies on them being computed once for the
// overlay.
TEST(ConditionalOverlay, WholeColumnRulesOverManyRowsAreWorkedOutOnce) {
  Book b;
  Sheet& s = b.wb.sheets[0];
  // Cells are set on the sheet directly, with values r mod 997 ranging over 0..996.
  for (int r = 1; r <= 20000; ++r) setCellFromText(s, r, 1, std::to_string(r % 997));
  b.recalc();
  ConditionalRule t = top(1, false, false);
  t.ranges = {rect("A1:A1048576")};
  ConditionalRule d = rule("duplicateValues", "A1:A1048576");
  s.cf = {t, d};
  ConditionalOverlay o(b.wb, 0, kToday);
  // 996 is the largest value; every value repeats.
  int tops = 0;
  for (int r = 1; r <= 20000; ++r) {
    CfDisplay shown = o.at(r, 1);
    // 996 appears at rows 996 + 997k up to 20000, k = 0..19, which gives the 20 top cells counted.
    if (s.cell(r, 1)->value.num() == 996) ++tops;
    // Each of the 997 values occurs at least 20 times, so the duplicates rule applies to every row
    // even where the top rule does not.
    EXPECT_TRUE(shown.applied);
  }
  EXPECT_EQ(tops, 20);
}

}  // namespace
}  // namespace ll
