/*
 * Tests pivotSummary on a stage-and-fee table: each aggregate, and cells typed over the table.
 * Also covers key order, writing below the data, header-only results, formula-like keys and field
 * names. The print layout's printScale and printContentSize are tested here too.
 */
#include "engine/edit/pivot.h"

#include <gtest/gtest.h>

#include "engine/edit/print_layout.h"
#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

// The table of the stage/fee example: a header row, then Offer 100,
// Placed 250, Offer 50 and a row without a key.
Book stageFees() {
  // After trimming, A4's ' Offer ' merges with 'Offer'. Row 5's empty key keeps its 75 out of
  // every case that groups by stage.
  Book b;
  b.set("A1", "Stage").set("B1", "Fee");
  b.set("A2", "Offer").set("B2", "100");
  b.set("A3", "Placed").set("B3", "250");
  b.set("A4", " Offer ").set("B4", "50");
  b.set("A5", "").set("B5", "75");
  return b;
}

// Joins the rows as 'key value', separated by '; ', so a single string compares the whole result.
std::string rowsText(const PivotResult& r) {
  std::string out;
  for (const auto& row : r.rows) out += (out.empty() ? "" : "; ") + row[0] + " " + row[1];
  return out;
}

TEST(Pivot, Summaries) {
  // In 'n/a summed', B2 'n/a' leaves Offer only 50 to sum but still two values to count. In 'no
  // numbers', B3 'none' leaves Placed no finite value, so its average is 0. 'numeric keys' groups
  // column 1 by itself, so row 5's 75 becomes a key as well.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> extra;  // cells typed over the example
    int group, value;
    const char* agg;
    const char* headers;
    const char* rows;
  } cases[] = {
      {"sum", {}, 0, 1, "sum", "Stage|Sum of Fee", "Offer 150; Placed 250"},
      {"count", {}, 0, 1, "count", "Stage|Count of Fee", "Offer 2; Placed 1"},
      {"average", {}, 0, 1, "avg", "Stage|Average of Fee", "Offer 75; Placed 250"},
      {"min", {}, 0, 1, "min", "Stage|Min of Fee", "Offer 50; Placed 250"},
      {"max", {}, 0, 1, "max", "Stage|Max of Fee", "Offer 100; Placed 250"},
      // "$1,200" stored as text counts as 1200.
      {"money text", {{"B3", "'$1,200"}}, 0, 1, "sum", "Stage|Sum of Fee", "Offer 150; Placed 1200"},
      // "n/a" is skipped by Sum but counted by Count.
      {"n/a summed", {{"B2", "n/a"}}, 0, 1, "sum", "Stage|Sum of Fee", "Offer 50; Placed 250"},
      {"n/a counted", {{"B2", "n/a"}}, 0, 1, "count", "Stage|Count of Fee", "Offer 2; Placed 1"},
      // A key with no number at all sums to 0; booleans count 1 and 0.
      {"no numbers", {{"B3", "none"}}, 0, 1, "avg", "Stage|Average of Fee", "Offer 75; Placed 0"},
      {"booleans", {{"B2", "?TRUE"}, {"B4", "?FALSE"}}, 0, 1, "sum", "Stage|Sum of Fee", "Offer 1; Placed 250"},
      // Empty headers are named Row and Value.
      {"no headers", {{"A1", ""}, {"B1", ""}}, 0, 1, "sum", "Row|Sum of Value", "Offer 150; Placed 250"},
      // Grouping by the value column itself: numbers are keys too, in text order.
      {"numeric keys", {}, 1, 1, "count", "Fee|Count of Fee", "100 1; 250 1; 50 1; 75 1"},
  };
  // Typed over the example: 'text stays text, ?TRUE and ?FALSE are booleans.
  for (const Case& c : cases) {
    Book b = stageFees();
    for (auto [ref, text] : c.extra) {
      auto [s, rc] = b.at(ref);
      if (text[0] == '\'') {
        getOrCreateCell(*s, rc.first, rc.second).value = Value::text(text + 1);
      } else if (text[0] == '?') {
        getOrCreateCell(*s, rc.first, rc.second).value = Value::boolean(std::string(text) == "?TRUE");
      } else {
        b.set(ref, text);
      }
    }
    // {1, 1, 5, 2} is rows 1 to 5 of columns 1 to 2, that is A1:B5. group and value are 0-based
    // columns of that table.
    PivotResult r = pivotSummary(rangeTable(b.sheet("Sheet1"), {1, 1, 5, 2}), c.group, c.value, c.agg);
    EXPECT_EQ(r.headers.at(0) + "|" + r.headers.at(1), c.headers) << c.name;
    EXPECT_EQ(rowsText(r), c.rows) << c.name;
  }
}

TEST(Pivot, KeysInCollationOrder) {
  Book b;
  b.set("A1", "Who").set("B1", "N");
  const char* keys[] = {"beta", "Alpha", "gamma", "alpha"};
  for (int i = 0; i < 4; ++i) b.set("A" + std::to_string(i + 2), keys[i]).set("B" + std::to_string(i + 2), "1");
  PivotResult r = pivotSummary(rangeTable(b.sheet("Sheet1"), {1, 1, 5, 2}), 0, 1, "count");
  ASSERT_EQ(r.rows.size(), 4u);
  // Only the first row is checked here, so the relative order of 'Alpha' and 'alpha' is left open.
  // Both still come before 'beta' and 'gamma'.
  EXPECT_EQ(r.rows[0][0].substr(0, 1) == "a" || r.rows[0][0].substr(0, 1) == "A", true);
  EXPECT_EQ(r.rows[2][0], "beta");
  EXPECT_EQ(r.rows[3][0], "gamma");
}

TEST(Pivot, InsertsBelowTheDataAndGrowsTheExtent) {
  Book b = stageFees();
  Sheet& s = b.sheet("Sheet1");
  s.viewMaxRow = 6;
  PivotResult r = pivotSummary(rangeTable(s, {1, 1, 5, 2}), 0, 1, "sum");
  RangeRect written = insertPivotBelow(s, {1, 1, 5, 2}, r);
  // The range ends at row 5, so the summary starts at row 7 and A6 stays empty. One header row
  // plus two data rows gives A7:B9.
  EXPECT_EQ(rangeText(written), "A7:B9");
  EXPECT_EQ(show(b.value("A7")), "\"Stage\"");
  EXPECT_EQ(show(b.value("B7")), "\"Sum of Fee\"");
  EXPECT_EQ(show(b.value("A8")), "\"Offer\"");
  // The summary text '150' is written through setCellFromText and read back as the number 150.
  EXPECT_EQ(show(b.value("B8")), "150");  // a number again
  EXPECT_EQ(show(b.value("B9")), "250");
  EXPECT_EQ(show(b.value("A6")), "(empty)");
  EXPECT_GE(s.viewMaxRow, 9);
}

TEST(Pivot, WithoutDataRowsInsertsOnlyTheHeaders) {
  Book b;
  b.set("C3", "Stage").set("D3", "=1+1");
  Sheet& s = b.sheet("Sheet1");
  // After recalculation D3 holds 2, and that value becomes the value header, hence 'Sum of 2'.
  b.recalc();
  PivotResult r = pivotSummary(rangeTable(s, {3, 3, 3, 4}), 0, 1, "sum");
  // A one-row range has no data rows. Only the headers are written, two rows below row 3.
  EXPECT_EQ(rangeText(insertPivotBelow(s, {3, 3, 3, 4}, r)), "C5:D5");
  EXPECT_EQ(show(b.value("D5")), "\"Sum of 2\"");
}

TEST(Pivot, FormulaLikeKeysStayText) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  b.set("A1", "K").set("B1", "V");
  // Set directly as a text value, so the group key starts with '='.
  getOrCreateCell(s, 2, 1).value = Value::text("=A1");
  b.set("B2", "3");
  RangeRect w = insertPivotBelow(s, {1, 1, 2, 2}, pivotSummary(rangeTable(s, {1, 1, 2, 2}), 0, 1, "sum"));
  const Cell* key = s.cell(w.r1 + 1, 1);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->hasFormula());
  EXPECT_EQ(show(key->value), "\"=A1\"");
}

TEST(Pivot, FieldNames) {
  Book b;
  b.set("A1", " Stage ").set("C1", "7");
  Sheet& s = b.sheet("Sheet1");
  EXPECT_EQ(pivotFieldName(s, 1, 1), "Stage");
  // B1 has no cell, so its key names it. C1's number 7 is named by its text.
  EXPECT_EQ(pivotFieldName(s, 1, 2), "B1");
  EXPECT_EQ(pivotFieldName(s, 1, 3), "7");
}

TEST(PrintScale, FitModes) {
  // Under 'width' only the width limits the scale, so tall content 720 px wide stays at 1. Under
  // 'page' the smaller ratio wins: 960 / 1920 = 0.5.
  struct Case {
    const char* size;
    const char* orientation;
    const char* fit;
    double contentWidth, contentHeight;
    double scale;
  } cases[] = {
      // Letter portrait with half-inch margins: 720 px wide.
      {"letter", "portrait", "width", 1440, 500, 0.5},
      {"letter", "portrait", "actual", 1440, 500, 1},
      {"letter", "portrait", "width", 600, 500, 1},  // never enlarged
      {"letter", "portrait", "page", 720, 1920, 0.5},  // 10 in tall: 960 px
      {"letter", "portrait", "width", 720, 1920, 1},  // width alone fits
      {"letter", "landscape", "width", 1920, 100, 0.5},  // 10 in wide
      {"legal", "portrait", "page", 720, 2496, 0.5},  // 13 in tall: 1248 px
      {"a4", "portrait", "width", 697.92 * 2, 100, 0.5},  // 7.27 in wide
      {"letter", "portrait", "width", 0, 0, 1},
  };
  for (const Case& c : cases) {
    PageSetup p;
    p.size = c.size;
    p.orientation = c.orientation;
    p.fit = c.fit;
    EXPECT_NEAR(printScale(p, {c.contentWidth, c.contentHeight}), c.scale, 1e-9)
        << c.size << " " << c.orientation << " " << c.fit << " " << c.contentWidth;
  }
}

TEST(PrintScale, MarginsLeaveAtLeastOnePixel) {
  PageSetup p;
  p.margins.left = p.margins.right = 5;  // wider than the paper
  // Margins of 5 inches on each side exceed letter's 8.5, so the printable width is clamped to 1
  // px. Content 100 px wide then gives 1 / 100.
  EXPECT_NEAR(printScale(p, {100, 100}), 0.01, 1e-12);
}

TEST(PrintScale, ContentSizeFollowsColumnsAndRows) {
  Book b;
  Sheet& s = b.sheet("Sheet1");
  // An empty sheet still counts one default-width column after the 46 px row headers.
  EXPECT_EQ(printContentSize(s).width, 46 + colWidthToPx(s.defaultColWidth));
  b.set("C2", "x");
  setColumnWidth(s, 2, 20);
  setColumnHidden(s, 1, true);
  ContentSize size = printContentSize(s);
  // Column A is hidden and adds 0, B is 20 wide, and C, which holds 'x', has the default width.
  // Rows 1 and 2, up to C2, add their default heights after the 24 px headers.
  EXPECT_EQ(size.width, 46 + 0 + colWidthToPx(20) + colWidthToPx(s.defaultColWidth));
  EXPECT_EQ(size.height, 24 + 2 * pointsToPx(s.defaultRowHeight));
}

}  // namespace
}  // namespace ll
