/*
 * Copies a rectangle into a grid of cell record copies plus tab-separated text. Such grids are
 * pasted back either as text re-entered through setCellFromText or, in paste special, field by
 * field. Each paste tracks the farthest row and column it wrote and widens the sheet's view extent
 * to cover them. Paste special also marks each written cell dirty.
 */
#include "engine/edit/clipboard_ops.h"

#include <algorithm>

#include "engine/formula/structural.h"

namespace ll {

namespace {

// Only grows the extent; a paste inside the current view leaves it unchanged.
void growView(Sheet& sheet, int lastRow, int lastCol) {
  sheet.viewMaxRow = std::max(sheet.viewMaxRow, lastRow);
  sheet.viewMaxCol = std::max(sheet.viewMaxCol, lastCol);
}

}  // namespace

CopyResult copySelection(const Sheet& sheet, RangeRect rect, bool cut) {
  // Corners may come in any order; normalizing lets the loops run from the lower corner up.
  rect = rect.normalized();
  CopyResult out;
  out.clipboard.cut = cut;
  for (int r = rect.r1; r <= rect.r2; ++r) {
    std::vector<Cell> row;
    if (r > rect.r1) out.text += '\n';
    for (int c = rect.c1; c <= rect.c2; ++c) {
      if (c > rect.c1) out.text += '\t';
      const Cell* cell = sheet.cell(r, c);
      if (cell) {
        row.push_back(*cell);
      } else {
        // The placeholder keeps its address so the grid stays rectangular with each position in
        // place.
        Cell placeholder;
        placeholder.row = r;
        placeholder.col = c;
        row.push_back(placeholder);
      }
      // Missing cells pass null here, which the tests show as an empty field.
      out.text += cellValueText(cell);
    }
    out.clipboard.cells.push_back(std::move(row));
  }
  return out;
}

void pasteClipboard(Sheet& sheet, int row, int col, const CellClipboard& clipboard) {
  int lastRow = 0, lastCol = 0;
  for (size_t i = 0; i < clipboard.cells.size(); ++i) {
    for (size_t j = 0; j < clipboard.cells[i].size(); ++j) {
      const Cell& src = clipboard.cells[i][j];
      int r = row + static_cast<int>(i), c = col + static_cast<int>(j);
      // Source content is re-entered as its text, so an error value becomes text and formula text
      // is kept unshifted; the style is set again after the call.
      Cell& dst = setCellFromText(sheet, r, c, cellValueText(&src), src.styleId);
      dst.styleId = src.styleId;
      lastRow = std::max(lastRow, r);
      lastCol = std::max(lastCol, c);
    }
  }
  if (lastRow > 0) growView(sheet, lastRow, lastCol);
}

void pasteSpecial(Sheet& sheet, int row, int col, const std::vector<std::vector<Cell>>& cells,
                  const std::string& mode) {
  std::vector<std::vector<const Cell*>> grid;
  // Transposing makes the grid as tall as the widest captured row and as wide as the row count: a
  // 2x3 capture becomes 3x2, with source (i, j) landing at (j, i).
  if (mode == "transpose") {
    size_t width = 0;
    for (const auto& r : cells) width = std::max(width, r.size());
    // Positions missing in a ragged capture stay null and are skipped.
    grid.assign(width, std::vector<const Cell*>(cells.size(), nullptr));
    for (size_t i = 0; i < cells.size(); ++i)
      for (size_t j = 0; j < cells[i].size(); ++j) grid[j][i] = &cells[i][j];
  } else {
    for (const auto& r : cells) {
      std::vector<const Cell*> row;
      for (const Cell& c : r) row.push_back(&c);
      grid.push_back(std::move(row));
    }
  }

  int lastRow = 0, lastCol = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    for (size_t j = 0; j < grid[i].size(); ++j) {
      if (!grid[i][j]) continue;
      const Cell& e = *grid[i][j];
      int r = row + static_cast<int>(i), c = col + static_cast<int>(j);
      // A new record starts in style 0; "formats" and the default mode replace it, while the other
      // modes keep the target's style.
      Cell& t = getOrCreateCell(sheet, r, c, 0);
      if (mode == "formats") {
        t.styleId = e.styleId;
      } else if (mode == "values") {
        t.value = e.value;
        // A constant now: its stored value is its value.
        t.cached = e.value;
        t.formula.reset();
        t.formulaRaw.reset();
      } else if (mode == "formulas") {
        t.formula = e.formula;
        // Raw text falls back to the parsed formula when the source has none; a constant source
        // clears both.
        t.formulaRaw = e.formula ? (e.formulaRaw ? e.formulaRaw : e.formula) : SharedStr();
        t.value = e.value;
        t.cached = e.cached;
      } else {
        t.value = e.value;
        // An empty cached value is filled with the value.
        t.cached = e.cached.isEmpty() ? e.value : e.cached;
        t.formula = e.formula;
        t.formulaRaw = e.formula ? (e.formulaRaw ? e.formulaRaw : e.formula) : SharedStr();
        t.styleId = e.styleId;
      }
      // Each written cell is marked dirty so that recalculation picks it up.
      markCellDirty(sheet, r, c);
      lastRow = std::max(lastRow, r);
      lastCol = std::max(lastCol, c);
    }
  }
  if (lastRow > 0) growView(sheet, lastRow, lastCol);
}

}  // namespace ll
