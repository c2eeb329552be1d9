// Quick-chart recommendation, chart creation, chart data and anchors.
#include "engine/formula/charts.h"

#include <gtest/gtest.h>

#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;

// Fills a table: rows of cells typed from A1 to the right (empty text = no cell).
Book table(const std::vector<std::vector<std::string>>& rows, const std::string& sheet = "Sheet1") {
  // Cells are set through keys that carry the sheet name, so the table lands on the named sheet;
  // the apostrophe test reads it from sheets[1], and the default name from sheets[0].
  Book b;
  b.sheet(sheet);
  // r and c count from 0 while cellKey takes a 1-based row, then column, so rows[0][1] goes to B1.
  // An empty string sets nothing, so a gap stays an absent cell rather than empty text.
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty()) b.set("'" + sheet + "'!" + cellKey(static_cast<int>(r) + 1, static_cast<int>(c) + 1), rows[r][c]);
  // The chart functions read computed cell values, so every cell is settled before the book is
  // handed back.
  b.recalc();
  return b;
}

// A header row plus dataRows rows of label and number; monthTable(3) gives Month/Sales, M1/100,
// M2/200, M3/300, which fills A1:B4.
std::vector<std::vector<std::string>> monthTable(int dataRows, const std::string& header = "Sales") {
  std::vector<std::vector<std::string>> t{{"Month", header}};
  for (int i = 1; i <= dataRows; ++i) t.push_back({"M" + std::to_string(i), std::to_string(i * 100)});
  return t;
}

TEST(ChartNumberText, Table) {
  struct Row {
    const char* text;
    bool numeric;
    std::optional<double> value;
  };
  // Each text is checked by both functions, and they differ on purpose: "1e3" and "1." are numbers
  // to chartNumberOfText but not chart number text, "1,2,3" passes as 123 because commas may stand
  // anywhere among the digits, and "$-5" fails because the minus must come before the "$".
  const Row rows[] = {
      {"$1,200", true, 1200},  {"12%", true, 0.12},   {"-3.5", true, -3.5}, {" 42 ", true, 42},
      {"-$1,000.50", true, -1000.5}, {"1,2,3", true, 123}, {"$", false, {}},  {",5", false, {}},
      {"1.", false, 1},       {"12 %", false, {}},   {"abc", false, {}},   {"1e3", false, 1000},
      {"", false, {}},         {"$-5", false, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(isChartNumberText(r.text), r.numeric) << r.text;
    EXPECT_EQ(chartNumberOfText(r.text), r.value) << r.text;
  }
}

TEST(SuggestQuickChart, MonthAndSalesMakesAColumnChartBelowTheTable) {
  Book b = table(monthTable(5));
  Sheet& sh = b.wb.sheets[0];
  // A1:B6 is the header and five data rows: the header row gives the title and titleRef, and
  // columns A and B give catRef and valRef, each starting at row 2.
  auto s = suggestQuickChart(b.wb, sh, *parseRangeText("A1:B6"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, "column");
  EXPECT_EQ(s->title, "Sales");
  EXPECT_EQ(s->catRef, "'Sheet1'!A2:A6");
  ASSERT_EQ(s->valRefs.size(), 1u);
  EXPECT_EQ(s->valRefs[0].valRef, "'Sheet1'!B2:B6");
  EXPECT_EQ(s->valRefs[0].titleRef, "'Sheet1'!B1");
  EXPECT_EQ(s->valRefs[0].title, "Sales");
  EXPECT_EQ(s->reason, "A column chart is a clear way to compare these values.");

  // The rectangle is passed reversed, yet the anchors match what A1:B6 would give, so
  // addQuickChart puts the chart at column index 0, row index 6, just below the table's last row.
  const ChartModel& ch = addQuickChart(sh, *s, *parseRangeText("B6:A1"));
  EXPECT_EQ(ch.id, "chart1");
  EXPECT_EQ(ch.from, (ChartAnchor{0, 6, 8, 16}));  // column A of row 7
  EXPECT_EQ(ch.to, (ChartAnchor{6, 18, 8, 8}));    // column G of row 19
  ASSERT_EQ(ch.series.size(), 1u);
  EXPECT_EQ(ch.series[0].color, "#0d2a5e");
  EXPECT_EQ(ch.series[0].catRef, "'Sheet1'!A2:A6");
  // A chart made here has neither a drawing path nor an anchor index, so its identity falls back
  // to its list position, as the last check shows.
  EXPECT_FALSE(ch.drawingPath);
  EXPECT_FALSE(ch.anchorIndex);
  EXPECT_TRUE(sh.dirtyDrawings);
  EXPECT_EQ(chartIdentity(ch, 0), "chart1:0");
}

// A row whose type is none expects no suggestion; the other rows join the value references with
// spaces, so a two-series result reads "'Sheet1'!B2:B3 'Sheet1'!C2:C3".
TEST(SuggestQuickChart, Table) {
  struct Row {
    const char* name;
    std::vector<std::vector<std::string>> cells;
    const char* range;
    std::optional<std::string> type;  // none: no suggestion
    std::string title, catRef, valRefs, reason;
  };
  std::vector<std::vector<std::string>> dollars{{"Region", "Revenue"}, {"North", "$1,200"}, {"South", "$950"},
                                                {"East", "$2,000.50"}};
  std::vector<std::vector<std::string>> percents{{"Team", "Share"}, {"A", "12%"}, {"B", "30%"}, {"C", "58%"}};
  // The first row holds money texts, so it is read as data, not a header: categories start at row
  // 1 and the title falls back to "Chart".
  std::vector<std::vector<std::string>> noHeader{{"North", "$1,200", "$300"}, {"South", "$950", "$400"}, {"East", "$700", "$500"}};
  std::vector<std::vector<std::string>> twoSeries{{"Month", "Plan", "Actual"}, {"Jan", "1", "2"}, {"Feb", "3", "4"}};
  std::vector<std::vector<std::string>> labels{{"Name", "City"}, {"Ann", "Oslo"}, {"Bob", "Rome"}};
  // Ten data cells under the header with 7 numbers still make a numeric column; sixOfTen, with 6
  // of 10, does not, so the limit lies above 60% and at or below 70%.
  std::vector<std::vector<std::string>> sevenOfTen{{"x"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"},
                                                   {"a"}, {"b"}, {"c"}};
  std::vector<std::vector<std::string>> sixOfTen{{"x"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"a"},
                                                 {"b"}, {"c"}, {"d"}};
  // Only the header row is selected (A1:B1), so there are no data rows and no suggestion.
  std::vector<std::vector<std::string>> headerOnly{{"Month", "Sales"}, {"", ""}};
  // A single row of numbers gives no categories, and each cell becomes its own series.
  std::vector<std::vector<std::string>> numbersRow{{"1", "2", "3", "4"}};
  std::vector<std::vector<std::string>> emptyHeader{{"Month", ""}, {"Jan", "5"}, {"Feb", "6"}};
  // The 12 and 13 row cases fix the point where a column chart turns into a line chart.
  const Row rows[] = {
      {"dollar texts are numbers", dollars, "A1:B4", "column", "Revenue", "'Sheet1'!A2:A4", "'Sheet1'!B2:B4",
       "A column chart is a clear way to compare these values."},
      {"percent texts are numbers", percents, "A1:B4", "column", "Share", "'Sheet1'!A2:A4", "'Sheet1'!B2:B4",
       "A column chart is a clear way to compare these values."},
      {"money texts do not make a header row", noHeader, "A1:C3", "column", "Chart", "'Sheet1'!A1:A3",
       "'Sheet1'!B1:B3 'Sheet1'!C1:C3", "A column chart compares each series side by side."},
      {"12 data rows stay a column chart", monthTable(12), "A1:B13", "column", "Sales", "'Sheet1'!A2:A13",
       "'Sheet1'!B2:B13", "A column chart is a clear way to compare these values."},
      {"13 data rows make a line", monthTable(13), "A1:B14", "line", "Sales", "'Sheet1'!A2:A14", "'Sheet1'!B2:B14",
       "A line chart fits a longer series."},
      {"20 data rows make a line", monthTable(20), "A1:B21", "line", "Sales", "'Sheet1'!A2:A21", "'Sheet1'!B2:B21",
       "A line chart fits a longer series."},
      {"two value columns", twoSeries, "A1:C3", "column", "Chart", "'Sheet1'!A2:A3", "'Sheet1'!B2:B3 'Sheet1'!C2:C3",
       "A column chart compares each series side by side."},
      {"labels only", labels, "A1:B3", std::nullopt, "", "", "", ""},
      {"a single cell", monthTable(3), "B2", std::nullopt, "", "", "", ""},
      {"7 numbers of 10 is numeric", sevenOfTen, "A1:A11", "column", "x", "", "'Sheet1'!A2:A11",
       "A column chart is a clear way to compare these values."},
      {"6 numbers of 10 is not", sixOfTen, "A1:A11", std::nullopt, "", "", "", ""},
      {"a header without data", headerOnly, "A1:B1", std::nullopt, "", "", "", ""},
      {"one row of numbers", numbersRow, "A1:D1", "column", "Chart", "",
       "'Sheet1'!A1 'Sheet1'!B1 'Sheet1'!C1 'Sheet1'!D1", "A column chart compares each series side by side."},
      {"an empty header cell gives Chart", emptyHeader, "A1:B3", "column", "Chart", "'Sheet1'!A2:A3",
       "'Sheet1'!B2:B3", "A column chart is a clear way to compare these values."},
  };
  for (const Row& r : rows) {
    Book b = table(r.cells);
    auto s = suggestQuickChart(b.wb, b.wb.sheets[0], *parseRangeText(r.range));
    if (!r.type) {
      EXPECT_FALSE(s) << r.name;
      continue;
    }
    ASSERT_TRUE(s) << r.name;
    EXPECT_EQ(s->type, *r.type) << r.name;
    EXPECT_EQ(s->title, r.title) << r.name;
    EXPECT_EQ(s->catRef.value_or(""), r.catRef) << r.name;
    std::string vals;
    for (const auto& v : s->valRefs) vals += (vals.empty() ? "" : " ") + v.valRef;
    EXPECT_EQ(vals, r.valRefs) << r.name;
    EXPECT_EQ(s->reason, r.reason) << r.name;
  }
}

TEST(SuggestQuickChart, QuotesSheetNamesWithApostrophes) {
  // The sheet name holds an apostrophe, which the reference must double inside the quotes.
  Book b = table(monthTable(3), "Bob's data");
  auto s = suggestQuickChart(b.wb, b.wb.sheets[1], *parseRangeText("A1:B4"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->valRefs[0].valRef, "'Bob''s data'!B2:B4");
  ChartModel ch;
  ch.series.push_back(ChartSeries{0, s->valRefs[0].titleRef, s->catRef, s->valRefs[0].valRef, std::nullopt});
  // The chart is built with sheets[0] as its own sheet while the data lives on sheets[1], so the
  // sheet-qualified references resolve by name, not from the owning sheet.
  ChartData d = buildChartData(b.wb, b.wb.sheets[0], ch);
  EXPECT_EQ(d.seriesNames, std::vector<std::string>{"Sales"});
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[2].values[0], 300);
}

// Writes each point as label=values, with values joined by "," and a missing value shown as "-",
// and points separated by a space, e.g. "Jan=10,1200 2=1,0.12".
std::string showPoints(const ChartData& d) {
  std::string out;
  for (const ChartPoint& p : d.points) {
    out += (out.empty() ? "" : " ") + p.label + "=";
    for (size_t i = 0; i < p.values.size(); ++i)
      out += (i ? "," : "") + (p.values[i] ? numberText(*p.values[i]) : std::string("-"));
  }
  return out;
}

TEST(BuildChartData, Table) {
  Book b;
  b.set("A1", "Month").set("B1", "Sales").set("C1", "Cost");
  b.set("A2", "Jan").set("B2", "10").set("C2", "$1,200");
  // B3 is a formula that yields TRUE, and the expected point draws it as 1; C3's "12%" is drawn as
  // 0.12.
  b.set("A3", "").set("B3", "=1=1").set("C3", "12%");
  b.set("A4", "Mar").set("B4", "x").set("C4", "=1/0");
  // B5 and C5 are both blank, and the first row expects no point for row 5. Mar, whose cells hold
  // "x" and a division error, keeps a point with two gaps, and blank category cells A3 and A6 show
  // as 2 and 5.
  b.set("A5", "4").set("B5", "");
  b.set("B6", "5");
  b.set("Data!A1", "7").set("Data!A2", "8").set("Data!A3", "9").set("Data!A4", "10").set("Data!A5", "11");
  b.recalc();
  struct Row {
    const char* name;
    std::string type;
    std::vector<ChartSeries> series;
    std::string want, names, kind;
  };
  auto se = [](std::optional<std::string> title, std::optional<std::string> cat, std::optional<std::string> val) {
    return ChartSeries{0, title, cat, val, std::nullopt};
  };
  // Besides points, each row fixes the series names (Series n when a series has no title, or a
  // title of "#REF!") and the drawn type ("unknown" draws as a column chart). The last row shows
  // that categories come from a later series when the first has none.
  const Row rows[] = {
      {"numbers, booleans, money and percent texts", "column",
       {se("'Sheet1'!B1", "'Sheet1'!A2:A6", "'Sheet1'!B2:B6"), se("Sheet1!$C$1", std::nullopt, "Sheet1!$C$2:$C$6")},
       "Jan=10,1200 2=1,0.12 Mar=-,- 5=5,-", "Sales|Cost", "column"},
      {"3 and 5 values give 5 points with gaps", "line",
       {se(std::nullopt, std::nullopt, "'Sheet1'!B2:B4"), se(std::nullopt, std::nullopt, "Data!A1:A5")},
       "=10,7 =1,8 =-,9 =-,10 =-,11", "Series 1|Series 2", "line"},
      {"a deleted sheet draws no points", "bar", {se(std::nullopt, std::nullopt, "'Gone'!B2:B5")}, "",
       "Series 1", "bar"},
      {"#REF! draws nothing", "unknown", {se("#REF!", "'Sheet1'!A2:A3", "'Sheet1'!#REF!")}, "Jan=-",
       "Series 1", "column"},
      {"categories from a later series", "column",
       {se(std::nullopt, std::nullopt, "'Sheet1'!B2"), se(std::nullopt, "Data!A1:A2", "'Sheet1'!B2")},
       "7=10,10 8=-,-", "Series 1|Series 2", "column"},
  };
  for (const Row& r : rows) {
    ChartModel ch;
    ch.type = r.type;
    ch.series = r.series;
    ChartData d = buildChartData(b.wb, b.wb.sheets[0], ch);
    std::string names;
    for (const auto& n : d.seriesNames) names += (names.empty() ? "" : "|") + n;
    EXPECT_EQ(showPoints(d), r.want) << r.name;
    EXPECT_EQ(names, r.names) << r.name;
    EXPECT_EQ(d.type, r.kind) << r.name;
    EXPECT_EQ(d.title, "") << r.name;
  }
}

TEST(AnchorFromPixels, WalksVisibleColumnsAndRows) {
  Sheet sh = newSheet("Sheet1");
  // Default column: 10 characters = 70 px; default row: 15 pt = 20 px.
  setColumnHidden(sh, 2, true);
  // Column 2 (B) and row 3 are hidden, so the pixel walk skips column index 1 and row index 2;
  // anchors below read {column, row, column offset, row offset}.
  setRowsHidden(sh, {3}, true);
  struct Row {
    double x, y, w, h;
    ChartAnchor from, to;
  };
  // Second row traced: x 80 passes A (70 px), skips hidden B and is 10 px into C; y 25 is 5 px
  // into row index 1. The end at 180 is 40 px into D (C spans 70 to 140), and the end at 75 passes
  // rows 0, 1 and 3 and is 15 px into row index 4. In the third row the end is taken before
  // clamping: -10 + 40 = 30 and -5 + 40 = 35, which is 15 px into row 1.
  const Row rows[] = {
      {0, 0, 60, 20, {0, 0, 0, 0}, {0, 3, 60, 0}},  // 40 px high at least; row 3 is hidden
      {80, 25, 100, 50, {2, 1, 10, 5}, {3, 4, 40, 15}},  // column B and row 3 are hidden
      {-10, -5, 10, 10, {0, 0, 0, 0}, {0, 1, 30, 15}},   // negatives count as 0; sizes raised to 40
      {1e6, 1e6, 50, 50, {31, 47, 0, 0}, {31, 47, 0, 0}},  // beyond the walk: the last index
  };
  for (const Row& r : rows) {
    auto [from, to] = anchorFromPixels(sh, r.x, r.y, r.w, r.h);
    EXPECT_EQ(from, r.from) << r.x << "," << r.y;
    EXPECT_EQ(to, r.to) << r.x << "," << r.y;
  }
  // The anchors of the second row above map back to the same rectangle: 80, 25, 100 by 50.
  PixelRect px = chartPixelRect(sh, ChartAnchor{2, 1, 10, 5}, ChartAnchor{3, 4, 40, 15});
  EXPECT_EQ(px.x, 80);
  EXPECT_EQ(px.y, 25);
  EXPECT_EQ(px.width, 100);
  EXPECT_EQ(px.height, 50);  // row 2 from 5, row 4, row 5 to 15: 15 + 20 + 15
}

}  // namespace
}  // namespace ll
