// How a sheet is laid out on paper: the paper's size, the size of the used
// area as the grid draws it, and the factor that fits one onto the other.
#pragma once

#include "engine/model/workbook.h"

namespace ll {

struct PaperInches {
  double width = 8.5, height = 11;
};

// Letter 8.5 × 11, legal 8.5 × 14, A4 8.27 × 11.69 inches; landscape
// exchanges the two.
PaperInches paperInches(const PageSetup& setup);

struct ContentSize {
  double width = 0, height = 0;  // pixels at 100 %
};

// The used area from A1 (contentBounds) as the grid draws it: the row
// headers' 46 px and the column headers' 24 px plus the pixel widths of its
// columns and the heights of its rows (hidden ones count 0).
ContentSize printContentSize(const Sheet& sheet);

// The factor the grid is drawn at on paper: 1 for "actual" and for an empty
// area; otherwise no larger than 1 and small enough that the width (and for
// "page" also the height) fits inside the margins, at 96 px per inch.
double printScale(const PageSetup& setup, ContentSize content);

}  // namespace ll
