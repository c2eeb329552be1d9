// Charts over sheet data: the quick-chart recommendation for a selected
// table, the chart it makes, the labels and numbers a chart draws, and the
// anchors of a rectangle given in sheet pixels.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct QuickChartValue {
  std::string title;
  std::optional<std::string> titleRef;
  std::string valRef;
  bool operator==(const QuickChartValue&) const = default;
};

struct QuickChartSuggestion {
  std::string type;  // "column" | "line"
  std::string title;
  std::optional<std::string> catRef;
  std::vector<QuickChartValue> valRefs;
  std::string reason;
  bool operator==(const QuickChartSuggestion&) const = default;
};

struct ChartPoint {
  std::string label;
  std::vector<std::optional<double>> values;  // one per series
  bool operator==(const ChartPoint&) const = default;
};

struct ChartData {
  ChartModel chart;
  std::string title;  // always empty: charts are drawn without a title
  std::vector<std::string> seriesNames;
  std::vector<std::optional<std::string>> colors;
  std::vector<ChartPoint> points;
  std::string type;  // "bar" | "line" | "column"
};

// The colour of the quick chart series at `position`.
const std::string& quickChartColor(size_t position);

// The text that says whether a chart column holds numbers: an optional
// minus, an optional "$", digits and commas, an optional decimal part and an
// optional "%", after trimming ("$1,200", "-3.5", "12%").
bool isChartNumberText(std::string_view text);

// The number a chart draws for a text: numeric text, or chart number text
// without its "$" and commas ("12%" is 0.12); none otherwise.
std::optional<double> chartNumberOfText(std::string_view text);

// A value as a chart label: numbers as plain text, TRUE or FALSE, error codes.
std::string chartValueText(const Value& v);

// "'Sheet1'!B2:B9": the sheet name quoted, the range without anchors.
std::string chartRefText(const std::string& sheet, const RangeRect& r);

std::optional<QuickChartSuggestion> suggestQuickChart(const Workbook& wb, const Sheet& sheet, RangeRect rect);
// Appends the chart to the sheet and marks its drawings dirty; returns it.
const ChartModel& addQuickChart(Sheet& sheet, const QuickChartSuggestion& s, RangeRect rect);

// The cell values a chart reference names, row by row; none for a broken
// reference ("#REF!", a sheet that does not exist, text that is no range).
std::vector<Value> chartRefValues(const Workbook& wb, const Sheet& own, const std::optional<std::string>& ref);
ChartData buildChartData(const Workbook& wb, const Sheet& sheet, const ChartModel& chart);

// The anchors of a rectangle given in unzoomed sheet pixels.
std::pair<ChartAnchor, ChartAnchor> anchorFromPixels(const Sheet& sheet, double x, double y, double width,
                                                     double height);

struct PixelRect {
  double x = 0, y = 0, width = 0, height = 0;
};
// Where a chart's anchors place it, in unzoomed sheet pixels (each side at
// least 40).
PixelRect chartPixelRect(const Sheet& sheet, const ChartAnchor& from, const ChartAnchor& to);

// The view identity of the chart at `position` of its sheet's list: its id,
// ":" and its anchor index (its position when it has none).
std::string chartIdentity(const ChartModel& chart, size_t position);

}  // namespace ll
