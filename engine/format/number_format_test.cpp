/*
 * Checks the number-format engine against tab-separated case tables and hand-written cases.
 * loadCases reads a table from the source tree's testdata folder into FormatCase rows, valueOf
 * turns each row's JSON value column into a Value, and the two CaseTable tests compare formatValue
 * or formatTextFunction with the expected column, reporting the table's file line on a mismatch.
 * The other tests pin down the 1904 date system, non-finite and out-of-range numbers, built-in
 * ids, decimal stepping, the Number menu presets, section splitting and the date serial
 * conversions.
 */
#include "engine/format/number_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/format/date_serial.h"

namespace ll {
namespace {

// One table row; line is the file's 1-based line number, counting comment and blank lines too, so
// a failure points at the row in the .tsv file.
struct FormatCase {
  int line;
  std::string valueJson, code, expected;
  bool date1904 = false;
};

// JSON null gives the empty Value and a JSON bool, number or string gives the matching kind;
// anything else must be an object with an "error" string, read as an error value, and other shapes
// make nlohmann's at() throw, which fails the test.
Value valueOf(const nlohmann::json& j) {
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value::boolean(j.get<bool>());
  if (j.is_number()) return Value::number(j.get<double>());
  if (j.is_string()) return Value::text(j.get<std::string>());
  return Value::error(j.at("error").get<std::string>());
}

// Rows of "value<TAB>code<TAB>expected", with an optional fourth column
// "1904" for a workbook in the 1904 date system.
std::vector<FormatCase> loadCases(const std::string& name = "format_cases.tsv") {
  std::ifstream in(std::string(LL_SOURCE_DIR) + "/engine/format/testdata/" + name);
  std::vector<FormatCase> cases;
  std::string line;
  int n = 0;
  // A missing file yields no lines and so an empty vector, which the CaseTable tests' size
  // assertions report.
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    const size_t t1 = line.find('\t');
    // When the first tab is missing t2 stays npos, so one-column and two-column rows both land in
    // the failure below.
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) {
      ADD_FAILURE() << name << ":" << n << " needs three tab-separated columns";
      continue;
    }
    // The expected text runs to the third tab if there is one, else to the end of the line; for
    // example "1<TAB>0.0<TAB>1.0" gives value 1, code 0.0 and expected 1.0.
    const size_t t3 = line.find('\t', t2 + 1);
    const std::string flags = t3 == std::string::npos ? "" : line.substr(t3 + 1);
    if (!flags.empty() && flags != "1904") ADD_FAILURE() << name << ":" << n << " has an unknown fourth column";
    cases.push_back({n, line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1),
                     line.substr(t2 + 1, t3 == std::string::npos ? std::string::npos : t3 - t2 - 1), flags == "1904"});
  }
  return cases;
}

// Every rule of the formatter, one row per case, in testdata/format_cases.tsv.
TEST(FormatValue, CaseTable) {
  const std::vector<FormatCase> cases = loadCases();
  // The minimum count catches a table that loaded far fewer rows than it holds.
  ASSERT_GT(cases.size(), 100u) << "case table missing or truncated";
  for (const FormatCase& c : cases) {
    const Value v = valueOf(nlohmann::json::parse(c.valueJson));
    EXPECT_EQ(formatValue(v, c.code), c.expected)
        << "format_cases.tsv:" << c.line << ": value " << c.valueJson << " under [" << c.code << "]";
  }
}

// The worksheet function TEXT reads codes as Excel does, beyond the grid's
// display rules: testdata/text_function_cases.tsv.
TEST(FormatTextFunction, CaseTable) {
  const std::vector<FormatCase> cases = loadCases("text_function_cases.tsv");
  ASSERT_GT(cases.size(), 40u) << "case table missing or truncated";
  for (const FormatCase& c : cases) {
    const Value v = valueOf(nlohmann::json::parse(c.valueJson));
    EXPECT_EQ(formatTextFunction(v, c.code, c.date1904), c.expected)
        << "text_function_cases.tsv:" << c.line << ": value " << c.valueJson << " under [" << c.code << "]";
  }
}

// A 1904-system workbook stores 2023-03-15 as 43538; numbers stay numbers.
TEST(FormatValue, Date1904SystemShiftsOnlyDateSections) {
  // 43538 + kDate1904Offset (1462) = 45000, the 1900-system serial of 2023-03-15 as the DateSerial
  // test shows; read in the 1900 system, 43538 is 2019-03-14.
  EXPECT_EQ(formatValue(Value::number(43538), "yyyy-mm-dd", true), "2023-03-15");
  EXPECT_EQ(formatValue(Value::number(43538), "yyyy-mm-dd", false), "2019-03-14");
  // Time of day and the #,##0 and General sections do not shift: 0.75 of a day is 18:00 in either
  // system, and serial 0 is the 1904 system's day zero.
  EXPECT_EQ(formatValue(Value::number(0.75), "h:mm", true), "18:00");
  EXPECT_EQ(formatValue(Value::number(0), "m/d/yyyy", true), "1/1/1904");
  EXPECT_EQ(formatValue(Value::number(43538), "#,##0", true), "43,538");
  EXPECT_EQ(formatValue(Value::number(43538.5), "General", true), "43538.5");
}

TEST(FormatValue, NonFiniteNumbersShowTheirPlainText) {
  // Infinities and NaN show as plain text whatever the code is, numeric, General or date.
  EXPECT_EQ(formatValue(Value::number(std::numeric_limits<double>::infinity()), "0.00"), "Infinity");
  EXPECT_EQ(formatValue(Value::number(-std::numeric_limits<double>::infinity()), "General"), "-Infinity");
  EXPECT_EQ(formatValue(Value::number(std::nan("")), "m/d/yy"), "NaN");
}

TEST(FormatValue, DatesTooFarOutFallBackToGeneral) {
  // 1e300 has no calendar date (dateFromSerial returns nothing for it below), so the date code
  // yields scientific text.
  EXPECT_EQ(formatValue(Value::number(1e300), "yyyy-mm-dd"), "1.00E+300");
}

TEST(BuiltinFormatCode, TableAndUnknownIds) {
  // Ids 12, 23, 41, 49, the custom id 164 and -1 fall outside the built-in table and give General.
  const std::vector<std::pair<int, std::string>> rows = {
      {0, "General"},   {1, "0"},         {4, "#,##0.00"}, {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
      {9, "0%"},        {11, "0.00E+00"}, {14, "m/d/yy"},  {22, "m/d/yy h:mm"},
      {38, "#,##0_);[Red](#,##0)"},       {47, "mm:ss.0"}, {12, "General"},
      {23, "General"},  {41, "General"},  {49, "General"}, {164, "General"},
      {-1, "General"}};
  for (const auto& [id, code] : rows) EXPECT_EQ(builtinFormatCode(id), code) << "id " << id;
}

TEST(StepDecimals, Cases) {
  struct Row {
    std::string code;
    int dir;
    std::string fmt;
    int id;
  };
  // Stepping "0" down leaves it as it is; General and "@" step down to "0" with built-in id 1,
  // other results carry kCustomNumFmtId, a date code comes back unchanged, and only the first
  // section's digits change, as the two-section row shows.
  const std::vector<Row> rows = {
      {"#,##0.00", +1, "#,##0.000", 164},
      {"#,##0.00", -1, "#,##0.0", 164},
      {"#,##0.0", -1, "#,##0", 164},
      {"0", -1, "0", 164},
      {"0", +1, "0.0", 164},
      {"General", -1, "0", 1},
      {"general", +1, "0.0", 164},
      {"", +1, "0.0", 164},
      {"@", -1, "0", 1},
      {"m/d/yy", +1, "m/d/yy", 164},
      {"0%", +1, "0.0%", 164},
      {"\"$\"#,##0.00", +1, "\"$\"#,##0.000", 164},
      {"#,##0.00_);(#,##0.00)", -1, "#,##0.0_);(#,##0.00)", 164},
      {"0.00E+00", +1, "0.000E+00", 164},
  };
  for (const Row& r : rows) {
    const NumberFormatChoice got = stepDecimals(r.code, r.dir);
    EXPECT_EQ(got.fmt, r.fmt) << r.code << " " << r.dir;
    EXPECT_EQ(got.fmtId, r.id) << r.code << " " << r.dir;
  }
}

TEST(NumberFormatPresets, MenuRowsInOrder) {
  const auto& p = numberFormatPresets();
  ASSERT_EQ(p.size(), 7u);
  // Number and Comma share code #,##0.00 and id 4, while Currency uses the custom id 164.
  const std::vector<std::tuple<std::string, std::string, std::string, int>> want = {
      {"general", "General", "General", 0}, {"number", "Number", "#,##0.00", 4},
      {"currency", "Currency", "\"$\"#,##0.00", 164}, {"comma", "Comma", "#,##0.00", 4},
      {"percent", "Percent", "0%", 9},      {"date", "Date", "m/d/yy", 14},
      {"text", "Text", "@", 49}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p[i].id, std::get<0>(want[i]));
    EXPECT_EQ(p[i].label, std::get<1>(want[i]));
    EXPECT_EQ(p[i].fmt, std::get<2>(want[i]));
    EXPECT_EQ(p[i].fmtId, std::get<3>(want[i]));
  }
}

TEST(SplitFormatSections, QuotesAndBracketsProtectSemicolons) {
  // Brackets nest: the semicolon inside [a[b;c]] stays in the first section.
  EXPECT_EQ(splitFormatSections("0;\"a;b\";[x;y]0"), (std::vector<std::string>{"0", "\"a;b\"", "[x;y]0"}));
  EXPECT_EQ(splitFormatSections("[a[b;c]]0;1"), (std::vector<std::string>{"[a[b;c]]0", "1"}));
  EXPECT_EQ(splitFormatSections("0"), (std::vector<std::string>{"0"}));
}

TEST(DateSerial, RoundTripsAndSkipsTheFictitiousLeapDay) {
  struct Row {
    double serial;
    int64_t y;
    int m, d;
  };
  // Serial 60 is 1900-02-28 and 61 is 1900-03-01, so 1900-02-29 never comes out; serial 1 is
  // 1899-12-31, and negative serials count back as far as year 1 at -693593.
  for (const Row& r : std::vector<Row>{{1, 1899, 12, 31}, {60, 1900, 2, 28}, {61, 1900, 3, 1},
                                       {45000, 2023, 3, 15}, {-1, 1899, 12, 29}, {-693593, 1, 1, 1}}) {
    auto p = dateFromSerial(r.serial);
    ASSERT_TRUE(p) << r.serial;
    EXPECT_EQ(p->year, r.y) << r.serial;
    EXPECT_EQ(p->month, r.m) << r.serial;
    EXPECT_EQ(p->day, r.d) << r.serial;
    EXPECT_EQ(serialFromDate(r.y, r.m, r.d), r.serial);
  }
  // serialFromDate carries out-of-range parts: month 13 rolls into the next January, day 0 is the
  // previous month's last day and month 0 is the previous December.
  EXPECT_EQ(serialFromDate(2023, 13, 1), serialFromDate(2024, 1, 1));
  EXPECT_EQ(serialFromDate(2023, 3, 0), serialFromDate(2023, 2, 28));
  EXPECT_EQ(serialFromDate(2023, 0, 1), serialFromDate(2022, 12, 1));
}

TEST(DateSerial, MillisecondsRoundHalfUp) {
  // 0.5 ms after midnight rounds up to 1 ms; just below stays at 0.
  auto up = dateFromSerial(0.5 / 86400000.0);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->millisecond, 1);
  auto down = dateFromSerial(0.49 / 86400000.0);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->millisecond, 0);
  // Negative fractions count back from the day before's midnight.
  auto neg = dateFromSerial(-0.25);
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->day, 29);
  EXPECT_EQ(neg->hour, 18);
  // A serial too large for any date yields an empty result.
  EXPECT_FALSE(dateFromSerial(1e300));
}

}  // namespace
}  // namespace ll
