// Sorting the rows of a range by one column.
#pragma once

#include "engine/formula/collation.h"
#include "engine/model/workbook.h"

namespace ll {

// Empty sorts last; numbers by value; everything else by its text under the
// locale's collation, ignoring case and accents. Negative, 0 or positive.
int compareForSort(const Value& a, const Value& b);

// Sorts rows r1..r2 of columns c1..c2 stably by column keyCol (a sheet
// column inside c1..c2); rows with an empty key go last in both
// directions. Entries with neither value, formula nor style leave
// no record; formulas move with their rows, their relative references
// following the row as a copied formula's do.
void sortRange(Sheet& sheet, int r1, int c1, int r2, int c2, int keyCol, bool ascending);

// The range the ribbon's sort commands take for the active cell:
// contentBounds of the cell, without its first row when that row holds a
// text in the active column and the range has more than one row.
RangeRect ribbonSortRange(const Sheet& sheet, int row, int col);

}  // namespace ll
