/*
 * Computes fill output without touching the sheet, then writes it in a separate step. fillCells
 * reads each source column, for the band above or below, or each source row, for the band left or
 * right, into a pattern. fillValue then chooses, per target position, whether to continue a
 * numeric series or repeat an entry with its formula shifted. applyFill re-enters each result as
 * text with its style.
 */
#include "engine/edit/fill.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/formula/structural.h"

namespace ll {

namespace {

// A snapshot of one source position; a missing cell yields an empty value, no formula and style 0.
struct PatternEntry {
  Value value;
  std::optional<std::string> formula;
  int styleId = 0;
  bool isNumber = false;
};

PatternEntry patternEntry(const Sheet& sheet, int row, int col) {
  PatternEntry e;
  if (const Cell* c = sheet.cell(row, col)) {
    e.value = c->value;
    if (c->hasFormula()) e.formula = c->formula.str();
    e.styleId = c->styleId;
    // Only finite numbers can take part in a series.
    e.isNumber = c->value.isNumber() && std::isfinite(c->value.num());
  }
  return e;
}

// The content at offset k from the pattern's first entry, filling along
// rows (vertical, Axis::Row) or columns (horizontal, Axis::Col).
FillResult fillValue(const std::vector<PatternEntry>& pattern, long k, Axis direction) {
  FillResult out;
  const long m = static_cast<long>(pattern.size());
  if (m == 0) return out;
  // k is negative when filling up or left, and the double modulo keeps j in 0..m-1: k = -1 with m
  // = 2 gives j = 1.
  const long j = ((k % m) + m) % m;
  const PatternEntry& e = pattern[j];
  bool allNumbers =
      std::all_of(pattern.begin(), pattern.end(), [](const PatternEntry& p) { return p.isNumber; });
  // A series needs at least two entries, all numbers, each within 1e-9 of first + t*step. Example:
  // 1, 3 gives step 2, so k = 2 yields 5 and k = -2 yields -3.
  if (allNumbers && m >= 2) {
    double first = pattern[0].value.num(), step = pattern[1].value.num() - first;
    bool series = true;
    for (long t = 0; t < m; ++t)
      if (std::fabs(pattern[t].value.num() - (first + static_cast<double>(t) * step)) > 1e-9) series = false;
    if (series) {
      out.value = Value::number(first + step * static_cast<double>(k));
      out.styleId = e.styleId;
      return out;
    }
  }
  out.styleId = e.styleId;
  out.value = e.value;
  if (e.formula) {
    // The formula moves by whole copies of the pattern: entry j used at offset k shifts by k - j,
    // so with m = 2 a formula from offset 1 used at offset 3 moves by 2.
    long delta = k - j;
    out.formula = direction == Axis::Row ? shiftFormulaForFill(*e.formula, static_cast<int>(delta), 0)
                                         : shiftFormulaForFill(*e.formula, 0, static_cast<int>(delta));
  }
  return out;
}

}  // namespace

std::vector<FillResult> fillCells(const Sheet& sheet, RangeRect source, RangeRect target) {
  source = source.normalized();
  target = target.normalized();
  std::vector<FillResult> out;
  std::map<std::pair<int, int>, bool> produced;
  // Vertical band: for each source column, the target rows outside the source; the source rows
  // themselves are skipped.
  if (target.r1 < source.r1 || target.r2 > source.r2) {
    for (int col = source.c1; col <= source.c2; ++col) {
      std::vector<PatternEntry> pattern;
      for (int row = source.r1; row <= source.r2; ++row) pattern.push_back(patternEntry(sheet, row, col));
      for (int row = target.r1; row <= target.r2; ++row) {
        if (row >= source.r1 && row <= source.r2) continue;
        FillResult f = fillValue(pattern, row - source.r1, Axis::Row);
        f.row = row;
        f.col = col;
        produced[{row, col}] = true;
        out.push_back(std::move(f));
      }
    }
  }
  // Horizontal band, for source rows only, so target positions outside both bands (the corners)
  // get no result.
  if (target.c1 < source.c1 || target.c2 > source.c2) {
    for (int row = source.r1; row <= source.r2; ++row) {
      std::vector<PatternEntry> pattern;
      for (int col = source.c1; col <= source.c2; ++col) pattern.push_back(patternEntry(sheet, row, col));
      for (int col = target.c1; col <= target.c2; ++col) {
        if (col >= source.c1 && col <= source.c2) continue;
        if (produced.count({row, col})) continue;
        FillResult f = fillValue(pattern, col - source.c1, Axis::Col);
        f.row = row;
        f.col = col;
        out.push_back(std::move(f));
      }
    }
  }
  return out;
}

void applyFill(Sheet& sheet, const std::vector<FillResult>& results) {
  for (const FillResult& f : results) {
    // Text goes through setCellFromText, so a boolean value is re-entered as its text and becomes
    // a text cell.
    std::string text = f.formula ? "=" + *f.formula : valueText(f.value);
    Cell& c = setCellFromText(sheet, f.row, f.col, text, f.styleId);
    c.styleId = f.styleId;
  }
}

}  // namespace ll
