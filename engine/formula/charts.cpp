/*
 * Suggests a quick chart for a selected table, adds it to a sheet, and turns a stored chart into
 * plotted data and pixel geometry. suggestQuickChart sorts each column into values or labels,
 * detects a header row and builds sheet-qualified references. addQuickChart turns those references
 * into a ChartModel anchored below the table. buildChartData reads the references back through
 * chartRefValues and converts cells to numbers. anchorFromPixels and chartPixelRect convert
 * between pixels and cell anchors using the sheet's column widths and row heights.
 */
#include "engine/formula/charts.h"

#include <algorithm>
#include <cmath>

#include "engine/formula/numbers.h"

namespace ll {

namespace {

// Positions without a cell record read as one shared static empty value, so the returned reference
// stays valid.
const Value& cellValue(const Sheet& sheet, int row, int col) {
  static const Value kEmpty;
  const Cell* c = sheet.cell(row, col);
  return c ? c->value : kEmpty;
}

bool nonEmpty(const Value& v) { return !v.isBlank(); }

// A label: text that does not read as a number.
bool isLabel(const Value& v) { return v.isText() && !v.str().empty() && !isChartNumberText(v.str()); }

bool isChartNumber(const Value& v) { return v.isNumber() || (v.isText() && isChartNumberText(v.str())); }

// At least half (rounded up) of the non-empty cells are labels; a row with
// no non-empty cell is no header.
bool headerTest(const Sheet& sheet, int row, int c1, int c2) {
  // Example: "Name", "Sales", 5 gives 3 filled and 2 labels, and 4 >= 3 makes it a header. "Q1",
  // "12", "30" has one label of three, since text reading as a number is no label, so it is no
  // header.
  int filled = 0, labels = 0;
  for (int c = c1; c <= c2; ++c) {
    const Value& v = cellValue(sheet, row, c);
    if (!nonEmpty(v)) continue;
    ++filled;
    if (isLabel(v)) ++labels;
  }
  return filled > 0 && 2 * labels >= filled;
}

bool numericColumn(const Sheet& sheet, int col, int r1, int r2) {
  // The column's own first cell is left out of the count when it reads as a header.
  int start = headerTest(sheet, r1, col, col) ? r1 + 1 : r1;
  int filled = 0, numbers = 0;
  for (int r = start; r <= r2; ++r) {
    const Value& v = cellValue(sheet, r, col);
    if (!nonEmpty(v)) continue;
    ++filled;
    if (isChartNumber(v)) ++numbers;
  }
  // Requires at least 70% numeric cells. 7 of 10 passes, but 2 of 3 fails, because 20 < 21.
  return filled > 0 && 10 * numbers >= 7 * filled;
}

}  // namespace

// Numbers go through numberText, booleans become TRUE or FALSE and errors show their code.
std::string chartValueText(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return {};
    case ValueType::Number: return numberText(v.num());
    case ValueType::Text: return v.str();
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Error: return v.errorCode();
  }
  return {};
}

namespace {

// Wraps the name in single quotes and doubles any quote inside it, so it's becomes 'it''s'.
std::string quoteSheet(const std::string& name) {
  std::string out = "'";
  for (char ch : name) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

// The text is upper-cased first, so #ref! matches too.
bool containsRefError(const std::string& s) { return toUpper(s).find("#REF!") != std::string::npos; }

// The position along one axis: the zero-based line whose end passes the
// coordinate and the offset inside it.
template <class SizeOf>
std::pair<int, double> positionOn(double coord, int limit, SizeOf sizeOf) {
  // Negative and NaN coordinates both fail the test and become 0.
  if (!(coord > 0)) coord = 0;
  double start = 0;
  for (int i = 1; i <= limit; ++i) {
    double size = sizeOf(i);
    // With 64-pixel lines and coord 100, the first line ends at 64 and the second at 128 > 100, so
    // this returns {1, 36}.
    if (start + size > coord) return {i - 1, std::max(0.0, std::round(coord - start))};
    start += size;
  }
  // A coordinate past every line lands on the last line with offset 0.
  return {limit - 1, 0};
}

}  // namespace

const std::string& quickChartColor(size_t position) {
  static const std::string kColors[] = {"#0d2a5e", "#d9822b", "#2F5496", "#548235", "#C00000", "#7030A0"};
  // Colours repeat every six series, so series 6 reuses the first colour.
  return kColors[position % 6];
}

// Accepts a leading minus, then an optional dollar sign, digits with commas but not starting with
// one, an optional fraction of at least one digit, and a trailing percent. "-$1,234.50%" passes;
// "$-5", "1." and ",12" fail.
bool isChartNumberText(std::string_view text) {
  std::string t = trim(text);
  size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '$') ++i;
  size_t digits = 0, start = i;
  while (i < n && ((t[i] >= '0' && t[i] <= '9') || t[i] == ',')) {
    if (t[i] != ',') ++digits;
    ++i;
  }
  if (digits == 0 || t[start] == ',') return false;
  if (i < n && t[i] == '.') {
    ++i;
    size_t frac = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++frac;
    if (frac == 0) return false;
  }
  if (i < n && t[i] == '%') ++i;
  return i == n;
}

std::optional<double> chartNumberOfText(std::string_view text) {
  double x = 0;
  // Plain numeric text is tried first; an infinite result gives no number.
  if (parseNumericText(text, &x)) return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
  if (!isChartNumberText(text)) return std::nullopt;
  std::string t = trim(text), plain;
  for (char ch : t)
    if (ch != '$' && ch != ',' && ch != '%') plain += ch;
  if (!parseNumericText(plain, &x) || !std::isfinite(x)) return std::nullopt;
  // After $, commas and % are stripped, a percent divides by 100. "12.5%" gives 0.125, and
  // "$1,200" gives 1200.
  return t.back() == '%' ? x / 100 : x;
}

std::string chartRefText(const std::string& sheet, const RangeRect& r) {
  // The range is normalized, so reversed corners still yield top-left to bottom-right.
  return quoteSheet(sheet) + "!" + rangeText(r.normalized());
}

std::optional<QuickChartSuggestion> suggestQuickChart(const Workbook&, const Sheet& sheet, RangeRect rect) {
  RangeRect r = rect.normalized();
  // A single cell gives no suggestion.
  if (r.r1 == r.r2 && r.c1 == r.c2) return std::nullopt;
  std::vector<int> values, labels;
  for (int c = r.c1; c <= r.c2; ++c) (numericColumn(sheet, c, r.r1, r.r2) ? values : labels).push_back(c);
  if (values.empty()) return std::nullopt;
  bool header = headerTest(sheet, r.r1, r.c1, r.c2);
  int dataStart = header ? r.r1 + 1 : r.r1;
  // A header row with nothing below it gives no suggestion.
  if (dataStart > r.r2) return std::nullopt;
  int dataRows = r.r2 - dataStart + 1;

  QuickChartSuggestion s;
  // More than 12 data rows picks a line chart; 12 rows or fewer picks columns.
  s.type = dataRows > 12 ? "line" : "column";
  s.title = "Chart";
  // The header cell becomes the title only when there is exactly one value column.
  if (header && values.size() == 1) {
    std::string t = chartValueText(cellValue(sheet, r.r1, values[0]));
    if (!t.empty()) s.title = t;
  }
  // Only the first label column supplies categories, and it serves every series.
  if (!labels.empty()) s.catRef = chartRefText(sheet.name, RangeRect{dataStart, labels[0], r.r2, labels[0]});
  for (int c : values) {
    QuickChartValue v;
    v.valRef = chartRefText(sheet.name, RangeRect{dataStart, c, r.r2, c});
    if (header) {
      v.titleRef = chartRefText(sheet.name, RangeRect{r.r1, c, r.r1, c});
      v.title = chartValueText(cellValue(sheet, r.r1, c));
    }
    s.valRefs.push_back(std::move(v));
  }
  if (s.type == "line") s.reason = "A line chart fits a longer series.";
  else if (values.size() > 1) s.reason = "A column chart compares each series side by side.";
  else s.reason = "A column chart is a clear way to compare these values.";
  return s;
}

const ChartModel& addQuickChart(Sheet& sheet, const QuickChartSuggestion& s, RangeRect rect) {
  RangeRect r = rect.normalized();
  ChartModel ch;
  // Ids count from the number of charts already on the sheet, plus one.
  ch.id = "chart" + std::to_string(sheet.charts.size() + 1);
  ch.type = s.type;
  for (size_t i = 0; i < s.valRefs.size(); ++i) {
    ChartSeries se;
    se.idx = static_cast<int>(i);
    se.titleRef = s.valRefs[i].titleRef;
    se.catRef = s.catRef;
    se.valRef = s.valRefs[i].valRef;
    se.color = quickChartColor(i);
    ch.series.push_back(std::move(se));
  }
  // Anchor columns are zero-based, so c1 - 1 is the table's first column, and row r2 is the row
  // just below the table. The chart spans 6 columns and 12 rows, inset by pixel offsets.
  ch.from = ChartAnchor{r.c1 - 1, r.r2, 8, 16};
  ch.to = ChartAnchor{r.c1 - 1 + 6, r.r2 + 12, 8, 8};
  // A second chart of the same table goes one row and column further, so
  // that it neither hides nor is mistaken for the first.
  auto covers = [&](const ChartModel& o) {
    return o.from.col == ch.from.col && o.from.row == ch.from.row && o.to.col == ch.to.col && o.to.row == ch.to.row;
  };
  // Shifts the chart one row and column at a time until no chart has the same start and end cells;
  // pixel offsets are not compared.
  while (std::any_of(sheet.charts.begin(), sheet.charts.end(), covers)) {
    ++ch.from.col, ++ch.from.row, ++ch.to.col, ++ch.to.row;
  }
  sheet.charts.push_back(std::move(ch));
  sheet.dirtyDrawings = true;
  // The reference stays valid only until sheet.charts grows again.
  return sheet.charts.back();
}

std::vector<Value> chartRefValues(const Workbook& wb, const Sheet& own, const std::optional<std::string>& ref) {
  std::vector<Value> out;
  // A missing reference, or one containing #REF! in any case, reads as no values.
  if (!ref || containsRefError(*ref)) return out;
  SheetSplit split = splitSheetPrefix(*ref);
  const Sheet* sheet = &own;
  if (split.sheet) {
    sheet = wb.sheet(*split.sheet);
    // A named sheet that does not exist reads as no values.
    if (!sheet) return out;
  }
  std::string rest;
  // Dollar signs are removed so that absolute references parse like relative ones.
  for (char ch : split.rest)
    if (ch != '$') rest += ch;
  auto range = parseRangeText(toUpper(rest));
  if (!range) return out;
  RangeRect r = range->normalized();
  // A whole-sheet reference reads only as far as the sheet's cells go.
  long long count = static_cast<long long>(r.r2 - r.r1 + 1) * (r.c2 - r.c1 + 1);
  // A range of more than 1,000,000 cells reads as no values.
  if (count > 1'000'000) return out;
  out.reserve(static_cast<size_t>(count));
  for (int row = r.r1; row <= r.r2; ++row)
    for (int col = r.c1; col <= r.c2; ++col) out.push_back(cellValue(*sheet, row, col));
  return out;
}

ChartData buildChartData(const Workbook& wb, const Sheet& sheet, const ChartModel& chart) {
  ChartData d;
  d.chart = chart;
  // Any type other than bar or line is plotted as a column chart.
  d.type = chart.type == "bar" || chart.type == "line" ? chart.type : "column";
  std::vector<std::vector<std::optional<double>>> numbers;
  for (size_t i = 0; i < chart.series.size(); ++i) {
    const ChartSeries& se = chart.series[i];
    std::vector<Value> title = chartRefValues(wb, sheet, se.titleRef);
    std::string name = title.empty() ? std::string() : chartValueText(title[0]);
    // A series without a title cell is named by its one-based position, such as "Series 2".
    d.seriesNames.push_back(title.empty() ? "Series " + std::to_string(i + 1) : name);
    d.colors.push_back(se.color);
    std::vector<std::optional<double>> nums;
    for (const Value& v : chartRefValues(wb, sheet, se.valRef)) {
      // Booleans count as 1 or 0 and text is read through chartNumberOfText. Blanks, errors and
      // unreadable text become gaps.
      if (v.isNumber()) nums.push_back(v.num());
      else if (v.isBoolean()) nums.push_back(v.boolean() ? 1.0 : 0.0);
      else if (v.isText()) nums.push_back(chartNumberOfText(v.str()));
      else nums.push_back(std::nullopt);
    }
    numbers.push_back(std::move(nums));
  }
  std::vector<std::string> categories;
  // The first series whose category reference yields values sets the categories. A blank category
  // cell is labelled with its one-based position.
  for (const ChartSeries& se : chart.series) {
    if (!se.catRef) continue;
    std::vector<Value> cats = chartRefValues(wb, sheet, se.catRef);
    if (cats.empty()) continue;
    for (size_t i = 0; i < cats.size(); ++i) {
      std::string t = chartValueText(cats[i]);
      categories.push_back(t.empty() ? std::to_string(i + 1) : t);
    }
    break;
  }
  // There are as many points as the longest of the category list and every series.
  size_t count = categories.size();
  for (const auto& nums : numbers) count = std::max(count, nums.size());
  for (size_t i = 0; i < count; ++i) {
    ChartPoint p;
    p.label = i < categories.size() ? categories[i] : std::string();
    bool any = false;
    for (const auto& nums : numbers) {
      std::optional<double> v = i < nums.size() ? nums[i] : std::nullopt;
      any = any || v.has_value();
      p.values.push_back(v);
    }
    // A point with no values whose label is blank or just its position number is dropped, such as
    // empty trailing rows.
    if (!any && (p.label.empty() || p.label == std::to_string(i + 1))) continue;
    d.points.push_back(std::move(p));
  }
  return d;
}

std::pair<ChartAnchor, ChartAnchor> anchorFromPixels(const Sheet& sheet, double x, double y, double width,
                                                     double height) {
  // Width and height are raised to at least 40 pixels.
  width = std::max(40.0, width);
  height = std::max(40.0, height);
  // Lines are searched up to 8 past the view's extent, but never fewer than 32 columns or 40 rows.
  int maxCol = std::max(sheet.viewMaxCol + 8, 32), maxRow = std::max(sheet.viewMaxRow + 8, 40);
  auto colPx = [&](int c) { return static_cast<double>(colWidthToPx(columnWidthAt(sheet, c))); };
  auto rowPx = [&](int r) { return static_cast<double>(pointsToPx(rowHeightAt(sheet, r))); };
  auto [c1, cOff1] = positionOn(x, maxCol, colPx);
  auto [r1, rOff1] = positionOn(y, maxRow, rowPx);
  auto [c2, cOff2] = positionOn(x + width, maxCol, colPx);
  auto [r2, rOff2] = positionOn(y + height, maxRow, rowPx);
  return {ChartAnchor{c1, r1, cOff1, rOff1}, ChartAnchor{c2, r2, cOff2, rOff2}};
}

PixelRect chartPixelRect(const Sheet& sheet, const ChartAnchor& from, const ChartAnchor& to) {
  // Summing the widths of columns 1..n gives the left edge of zero-based column n.
  auto colsPx = [&](int n) {
    long px = 0;
    for (int c = 1; c <= n; ++c) px += colWidthToPx(columnWidthAt(sheet, c));
    return static_cast<double>(px);
  };
  auto rowsPx = [&](int n) {
    long px = 0;
    for (int r = 1; r <= n; ++r) px += pointsToPx(rowHeightAt(sheet, r));
    return static_cast<double>(px);
  };
  double x = colsPx(from.col) + from.colOffPx, y = rowsPx(from.row) + from.rowOffPx;
  double x2 = colsPx(to.col) + to.colOffPx, y2 = rowsPx(to.row) + to.rowOffPx;
  // As in anchorFromPixels, each side is kept at 40 pixels or more.
  return PixelRect{x, y, std::max(40.0, x2 - x), std::max(40.0, y2 - y)};
}

std::string chartIdentity(const ChartModel& chart, size_t position) {
  // Uses the anchor index when set, otherwise the chart's position in the list.
  return chart.id + ":" + std::to_string(chart.anchorIndex ? *chart.anchorIndex : static_cast<int>(position));
}

}  // namespace ll
