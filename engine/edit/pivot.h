// Pivot summaries: group the rows of a table by one column and summarise
// another (sum, count, average, min or max), and write the result into a
// sheet below the table it came from.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct PivotResult {
  std::vector<std::string> headers;  // the group header, then "Sum of Fee" and the like
  std::vector<std::vector<std::string>> rows;  // each: key, summary value as text
  std::string agg = "sum";  // sum | count | avg | min | max
};

// True for the five summaries pivotSummary knows.
bool isPivotAggregate(const std::string& agg);
// "Sum", "Count", "Average", "Min", "Max".
std::string pivotAggregateLabel(const std::string& agg);

// A column's name in the dialog: the trimmed text of its header cell, or
// that cell's key (C1) when it is empty.
std::string pivotFieldName(const Sheet& sheet, int headerRow, int col);

// The values of the range's cells, row by row (empty for no cell).
std::vector<std::vector<Value>> rangeTable(const Sheet& sheet, RangeRect range);

// Groups the data rows (every row after the first, which is the header) by
// the trimmed text of column `groupCol` (0-based), skipping empty keys, and
// summarises column `valueCol`. Keys come out in collation order.
PivotResult pivotSummary(const std::vector<std::vector<Value>>& table, int groupCol, int valueCol,
                         const std::string& agg);

// Writes a result two rows below the range's last row, from its first
// column, every cell through setCellFromText; grows the view extent to show
// it. Answers the rectangle written.
RangeRect insertPivotBelow(Sheet& sheet, RangeRect range, const PivotResult& result);

}  // namespace ll
