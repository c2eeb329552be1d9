/*
 * Sorts the rows of a range by one column. sortRange copies each row's cells within the range and
 * orders the copies with compareForSort. That comparison puts blanks last, compares two numbers
 * numerically and compares everything else as text, ignoring accents. The sorted rows are then
 * written back in order, with formulas shifted to follow their rows.
 */
#include "engine/edit/sort.h"

#include <algorithm>
#include <string>

#include "engine/edit/cell_utils.h"
#include "engine/formula/numbers.h"
#include "engine/formula/structural.h"

namespace ll {

namespace {

std::string sortText(const Value& v) {
  switch (v.type()) {
    case ValueType::Number: return numberText(v.num());
    case ValueType::Boolean: return v.boolean() ? "true" : "false";
    case ValueType::Text: return v.str();
    case ValueType::Error: return v.errorCode();
    case ValueType::Empty: return "";
  }
  return "";
}

}  // namespace

int compareForSort(const Value& a, const Value& b) {
  // Blanks sort after everything else. A number against text is compared as text, so 100 against
  // 'abc' compares '100' with 'abc'.
  bool ea = a.isBlank(), eb = b.isBlank();
  if (ea && eb) return 0;
  if (ea) return 1;
  if (eb) return -1;
  if (a.isNumber() && b.isNumber()) return a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
  return collateIgnoringAccents(sortText(a), sortText(b));
}

void sortRange(Sheet& sheet, int r1, int c1, int r2, int c2, int keyCol, bool ascending) {
  RangeRect r = RangeRect{r1, c1, r2, c2}.normalized();
  // This is set before the key check, so even a key column outside the range, which changes
  // nothing, marks the structure dirty.
  sheet.dirtyStructure = true;
  if (keyCol < r.c1 || keyCol > r.c2) return;
  struct Entry {
    // Tells a position with no cell apart from one holding a default Cell.
    bool present = false;
    Cell cell;
  };
  struct Row {
    int from = 0;
    std::vector<Entry> entries;
  };
  const size_t width = static_cast<size_t>(r.c2 - r.c1 + 1);
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(r.r2 - r.r1 + 1));
  for (int row = r.r1; row <= r.r2; ++row) {
    Row rw;
    rw.from = row;
    rw.entries.resize(width);
    for (const auto& e : sheet.cells.rowEntries(row)) {
      if (e.col < r.c1 || e.col > r.c2) continue;
      rw.entries[static_cast<size_t>(e.col - r.c1)] = Entry{true, e.val};
    }
    rows.push_back(std::move(rw));
  }
  const size_t key = static_cast<size_t>(keyCol - r.c1);
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const Value& x = a.entries[key].cell.value;
    const Value& y = b.entries[key].cell.value;
    // Rows without a key stay at the bottom in either direction, so a
    // descending sort never pushes the table below its blank rows.
    if (x.isEmpty() != y.isEmpty()) return y.isEmpty();
    int c = compareForSort(x, y);
    return ascending ? c < 0 : c > 0;
  });

  for (size_t i = 0; i < rows.size(); ++i) {
    int row = r.r1 + static_cast<int>(i);
    const Row& src = rows[i];
    for (size_t j = 0; j < width; ++j) {
      int col = r.c1 + static_cast<int>(j);
      const Entry& e = src.entries[j];
      // A record that carries only a style keeps it; an empty one is dropped.
      bool keep = e.present && (e.cell.hasFormula() || !e.cell.value.isEmpty() || e.cell.styleId != 0);
      if (!keep) {
        // Erasing ensures that a position whose new occupant is absent, or empty and unstyled,
        // keeps no stale cell.
        sheet.cells.erase(row, col);
        continue;
      }
      Cell c = e.cell;
      c.row = row;
      c.col = col;
      // A formula whose row moved is shifted by the difference, for example by −3 from row 5 to
      // row 2, so its relative references follow it. Columns never change.
      if (c.hasFormula() && row != src.from) {
        c.formula = SharedStr(shiftFormulaForFill(c.formula.str(), row - src.from, 0));
        c.formulaRaw = c.formula;
      }
      sheet.cells.set(row, col, std::move(c));
    }
  }
}

RangeRect ribbonSortRange(const Sheet& sheet, int row, int col) {
  RangeRect r = contentBounds(sheet, row, col);
  if (r.r2 > r.r1) {
    const Cell* head = sheet.cell(r.r1, col);
    // When the block has more than one row and its top cell in the active column is non-blank
    // text, that row is treated as a header and left out of the sort.
    if (head && head->value.isText() && !head->value.isBlank()) ++r.r1;
  }
  return r;
}

}  // namespace ll
