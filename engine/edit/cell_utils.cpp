/*
 * Implements the editing helpers that read or reshape cell records: the bounds of content around a
 * cell, clearing of contents or formats, the AutoSum range guess, and automatic column width and
 * row height. Bounds, clearing and autofit walk the sheet's existing records rather than every
 * position. Clearing marks each touched record dirty for recalculation.
 */
#include "engine/edit/cell_utils.h"

#include <algorithm>

#include "engine/format/number_format.h"
#include "engine/format/style_of_cell.h"
#include "engine/formula/unicode.h"

namespace ll {

// Starts as the single cell and widens to each cell with content; each edge is then clamped to
// 1..view extent, so content beyond the view pulls an edge only to the view's last row or column.
RangeRect contentBounds(const Sheet& sheet, int row, int col) {
  RangeRect r{row, col, row, col};
  sheet.cells.forEach([&](int rr, int cc, const Cell&) {
    if (!hasContent(sheet, rr, cc)) return;
    r.r1 = std::min(r.r1, rr);
    r.c1 = std::min(r.c1, cc);
    r.r2 = std::max(r.r2, rr);
    r.c2 = std::max(r.c2, cc);
  });
  auto clampTo = [](int v, int hi) { return std::clamp(v, 1, std::max(1, hi)); };
  r.r1 = clampTo(r.r1, sheet.viewMaxRow);
  r.r2 = clampTo(r.r2, sheet.viewMaxRow);
  r.c1 = clampTo(r.c1, sheet.viewMaxCol);
  r.c2 = clampTo(r.c2, sheet.viewMaxCol);
  return r;
}

void clearCells(Sheet& sheet, const std::vector<int>& rows, const std::vector<int>& cols, const std::string& mode) {
  // Any other mode changes nothing but still marks each existing cell dirty.
  bool contents = mode == "contents" || mode == "all";
  bool formats = mode == "formats" || mode == "all";
  for (int r : rows) {
    for (int c : cols) {
      // Positions without a record are skipped, so no record is created; existing ones are emptied
      // but kept.
      if (!sheet.cell(r, c)) continue;
      Cell* cell = sheet.cellMut(r, c);
      if (contents) {
        cell->formula.reset();
        cell->formulaRaw.reset();
        cell->value = Value();
        cell->cached = Value();
      }
      if (formats) cell->styleId = 0;
      markCellDirty(sheet, r, c);
    }
  }
}

void clearCells(Sheet& sheet, RangeRect rect, const std::string& mode) {
  rect = rect.normalized();
  std::vector<int> rows, cols;
  for (int r = rect.r1; r <= rect.r2; ++r) rows.push_back(r);
  for (int c = rect.c1; c <= rect.c2; ++c) cols.push_back(c);
  // Walk only the records that exist: a cleared rectangle may be huge.
  std::vector<std::pair<int, int>> present;
  // Positions are collected before any is cleared, so records are not changed during the walk;
  // each is then cleared as a one-by-one grid.
  sheet.cells.forEachInRows(rect.r1, rect.r2, [&](int r, int c, const Cell&) {
    if (c >= rect.c1 && c <= rect.c2) present.emplace_back(r, c);
  });
  for (auto [r, c] : present) clearCells(sheet, std::vector<int>{r}, std::vector<int>{c}, mode);
}

std::string autoSumFormula(const Sheet& sheet, int row, int col) {
  auto isNumber = [&](int r, int c) {
    const Cell* cell = sheet.cell(r, c);
    return cell && cell->value.isNumber();
  };
  // Up the column, then left along the row.
  for (bool vertical : {true, false}) {
    // Starts next to the cell. The first loop skips empty positions, so end is the nearest cell
    // with content, and the second loop walks back over numbers. Example: A1..A5 = 1,2,t,4,5 from
    // row 6 gives end 5, stops at 3, and yields =SUM(A4:A5).
    int pos = (vertical ? row : col) - 1;
    auto at = [&](int p) { return vertical ? std::make_pair(p, col) : std::make_pair(row, p); };
    while (pos >= 1 && !hasContent(sheet, at(pos).first, at(pos).second)) --pos;
    int end = pos;
    while (pos >= 1 && isNumber(at(pos).first, at(pos).second)) --pos;
    // pos < end needs at least one number; text at end leaves them equal and moves on to the row,
    // or to =SUM() after both directions.
    if (end >= 1 && pos < end) {
      auto [r1, c1] = at(pos + 1);
      auto [r2, c2] = at(end);
      return "=SUM(" + cellKey(r1, c1) + ":" + cellKey(r2, c2) + ")";
    }
  }
  return "=SUM()";
}

void autofitColumn(const Workbook& wb, Sheet& sheet, int col) {
  size_t widest = 8;
  // Only rows 1..viewMaxRow are walked. The width is the displayed text in UTF-16 units plus one:
  // 12 characters give 13, never below 8 or above 60.
  sheet.cells.forEachInRows(1, sheet.viewMaxRow, [&](int r, int c, const Cell& cell) {
    if (c != col) return;
    std::string shown = formatValue(cell.value, styleOfCell(wb, sheet, r, c).numFmt, wb.date1904);
    widest = std::max(widest, utf16Length(shown) + 1);
  });
  setColumnWidth(sheet, col, static_cast<double>(std::min<size_t>(60, widest)));
}

void autofitRow(Sheet& sheet, int row) { setRowHeight(sheet, row, sheet.defaultRowHeight); }

}  // namespace ll
