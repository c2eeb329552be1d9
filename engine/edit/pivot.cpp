/*
 * Builds a pivot summary from a table of cell values and writes it into a sheet. rangeTable copies
 * a rectangle into rows of values. pivotSummary takes its headers from the first row, groups the
 * later rows by the trimmed text of one column, converts the other column with pivotNumber and
 * summarises each group. insertPivotBelow writes the headers and rows through setCellFromText
 * below the source range.
 */
#include "engine/edit/pivot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "engine/formula/collation.h"
#include "engine/formula/numbers.h"

namespace ll {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A table value as a number for summaries: numbers as they are, TRUE and
// FALSE as 1 and 0, text with "$" and "," removed; not-a-number otherwise.
double pivotNumber(const Value& v) {
  if (v.isNumber()) return v.num();
  if (v.isBoolean()) return v.boolean() ? 1 : 0;
  if (!v.isText()) return kNaN;
  std::string t;
  // Example: '$1,200' loses its '$' and ',' and reads as 1200.
  for (char ch : v.str())
    if (ch != '$' && ch != ',') t.push_back(ch);
  t = trim(t);
  if (t.empty()) return kNaN;
  char* end = nullptr;
  double x = std::strtod(t.c_str(), &end);
  // The whole trimmed string must parse to a finite number. '12abc' stops early, so it counts as
  // not-a-number.
  if (end != t.c_str() + t.size() || !std::isfinite(x)) return kNaN;
  // strtod also reads hexadecimal, "inf" and "nan": only plain decimals count.
  for (char ch : t)
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+' || ch == 'e' ||
          ch == 'E'))
      return kNaN;
  return x;
}

std::string keyText(const Value& v) {
  switch (v.type()) {
    case ValueType::Number: return numberText(v.num());
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Text: return v.str();
    case ValueType::Error: return v.errorCode();
    default: return "";
  }
}

}  // namespace

bool isPivotAggregate(const std::string& agg) {
  return agg == "sum" || agg == "count" || agg == "avg" || agg == "min" || agg == "max";
}

std::string pivotAggregateLabel(const std::string& agg) {
  if (agg == "count") return "Count";
  if (agg == "avg") return "Average";
  if (agg == "min") return "Min";
  if (agg == "max") return "Max";
  return "Sum";
}

std::string pivotFieldName(const Sheet& sheet, int headerRow, int col) {
  const Cell* cell = sheet.cell(headerRow, col);
  std::string name = cell ? trim(keyText(cell->value)) : "";
  // An empty or whitespace-only header falls back to the cell's key, such as 'B1'.
  return name.empty() ? cellKey(headerRow, col) : name;
}

std::vector<std::vector<Value>> rangeTable(const Sheet& sheet, RangeRect range) {
  std::vector<std::vector<Value>> out;
  for (int r = range.r1; r <= range.r2; ++r) {
    std::vector<Value> row;
    for (int c = range.c1; c <= range.c2; ++c) {
      const Cell* cell = sheet.cell(r, c);
      // Cells that do not exist become an empty Value, so every row has the range's width. Both
      // loops produce nothing unless r1 <= r2 and c1 <= c2.
      row.push_back(cell ? cell->value : Value());
    }
    out.push_back(std::move(row));
  }
  return out;
}

PivotResult pivotSummary(const std::vector<std::vector<Value>>& table, int groupCol, int valueCol,
                         const std::string& agg) {
  PivotResult result;
  result.agg = isPivotAggregate(agg) ? agg : "sum";
  // A column outside the row gives an empty Value. A short row or a bad index therefore gives an
  // empty key, and that row is skipped.
  auto at = [](const std::vector<Value>& row, int col) -> Value {
    return col >= 0 && col < static_cast<int>(row.size()) ? row[col] : Value();
  };
  std::string rowHeader, valueHeader;
  if (!table.empty()) {
    rowHeader = trim(keyText(at(table[0], groupCol)));
    valueHeader = trim(keyText(at(table[0], valueCol)));
  }
  if (rowHeader.empty()) rowHeader = "Row";
  if (valueHeader.empty()) valueHeader = "Value";
  result.headers = {rowHeader, pivotAggregateLabel(result.agg) + " of " + valueHeader};

  std::map<std::string, std::vector<double>> groups;
  for (size_t i = 1; i < table.size(); ++i) {
    // Trimming merges ' Offer ' and 'Offer' into one group.
    std::string key = trim(keyText(at(table[i], groupCol)));
    if (key.empty()) continue;
    groups[key].push_back(pivotNumber(at(table[i], valueCol)));
  }
  std::vector<std::string> keys;
  for (const auto& [key, values] : groups) keys.push_back(key);
  // std::map already orders the keys bytewise. The stable sort then reorders them by collation, so
  // keys that collate as equal stay in byte order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return collateCompare(a, b) < 0; });
  for (const std::string& key : keys) {
    const std::vector<double>& values = groups[key];
    double summary = 0;
    // Count counts every value in the group, numbers or not. The other summaries use only finite
    // values, and a group with none gives 0.
    if (result.agg == "count") {
      summary = static_cast<double>(values.size());
    } else {
      std::vector<double> finite;
      for (double x : values)
        if (std::isfinite(x)) finite.push_back(x);
      if (!finite.empty()) {
        if (result.agg == "min") {
          summary = *std::min_element(finite.begin(), finite.end());
        } else if (result.agg == "max") {
          summary = *std::max_element(finite.begin(), finite.end());
        } else {
          double total = 0;
          for (double x : finite) total += x;
          // Example: Offer with 100 and 50 sums to 150 and averages 75.
          summary = result.agg == "avg" ? total / static_cast<double>(finite.size()) : total;
        }
      }
    }
    // The summary is stored as text here. When insertPivotBelow writes it through setCellFromText,
    // it becomes a number again.
    result.rows.push_back({key, numberText(summary)});
  }
  return result;
}

RangeRect insertPivotBelow(Sheet& sheet, RangeRect range, const PivotResult& result) {
  // One blank row separates the range from the summary: a range ending at row 5 puts the headers
  // on row 7.
  int top = std::max(range.r1, range.r2) + 2;
  int left = std::min(range.c1, range.c2);
  int row = top;
  auto writeRow = [&](const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      int col = left + static_cast<int>(i);
      Cell& cell = setCellFromText(sheet, row, col, texts[i]);
      // A group key that looks like a formula was text in the table and
      // stays text in the summary.
      if (cell.hasFormula()) {
        cell.formula.reset();
        cell.formulaRaw.reset();
        cell.value = Value::text(texts[i]);
        cell.cached = cell.value;
      }
    }
    ++row;
  };
  writeRow(result.headers);
  for (const auto& r : result.rows) writeRow(r);
  // With no data rows, row - 1 equals top, so the rectangle covers only the header row.
  RangeRect written{top, left, row - 1, left + static_cast<int>(result.headers.size()) - 1};
  // The summary is drawn: the view extent grows to hold it.
  sheet.viewMaxRow = std::max(sheet.viewMaxRow, written.r2 + 1);
  sheet.viewMaxCol = std::max(sheet.viewMaxCol, written.c2);
  return written;
}

}  // namespace ll
