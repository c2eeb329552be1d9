// Find and replace over a sheet's cells: formula text for formula cells,
// the value's text for the others.
#pragma once

#include <optional>
#include <string>

#include "engine/model/workbook.h"

namespace ll {

struct FindResult {
  int row = 0, col = 0;
  std::string match;     // the occurrence as it is written in the cell
  std::string cellText;  // the searched text of the cell
  bool operator==(const FindResult&) const = default;
};

// The text searched in a cell: "=" + formula, numberText, "true"/"false" or
// the text; none for empty cells and error values.
std::optional<std::string> searchedText(const Cell& cell);

// The first cell after (row, col) in row-major order, wrapping around, whose
// searched text contains `text`; with includeStart the start cell itself is
// the first candidate. An empty text finds nothing.
std::optional<FindResult> findNext(const Sheet& sheet, int row, int col, const std::string& text, bool matchCase,
                                   bool includeStart = false);

// Replaces every occurrence in the cell's formula or text value; numbers,
// booleans and errors are not changed. Returns whether the cell changed.
bool replaceInCell(Sheet& sheet, int row, int col, const std::string& text, const std::string& replacement,
                   bool matchCase);

// replaceInCell over every cell; the number of cells changed.
int replaceAll(Sheet& sheet, const std::string& text, const std::string& replacement, bool matchCase);

}  // namespace ll
