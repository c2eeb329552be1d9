/*
 * Works out how a sheet's used area fits on paper. paperInches picks the paper size,
 * printContentSize measures the used area in grid pixels, and printScale compares the two at 96 px
 * per inch.
 */
#include "engine/edit/print_layout.h"

#include <algorithm>
#include <utility>

#include "engine/edit/cell_utils.h"

namespace ll {

PaperInches paperInches(const PageSetup& setup) {
  PaperInches p;
  // Any size other than legal or a4 keeps the letter defaults.
  if (setup.size == "legal") p = {8.5, 14};
  else if (setup.size == "a4") p = {8.27, 11.69};
  if (setup.orientation == "landscape") std::swap(p.width, p.height);
  return p;
}

ContentSize printContentSize(const Sheet& sheet) {
  RangeRect used = contentBounds(sheet, 1, 1);
  int lastRow = std::max(used.r1, used.r2);
  int lastCol = std::max(used.c1, used.c2);
  ContentSize size{46, 24};
  for (int c = 1; c <= lastCol; ++c) size.width += colWidthToPx(columnWidthAt(sheet, c));
  for (int r = 1; r <= lastRow; ++r) size.height += pointsToPx(rowHeightAt(sheet, r));
  return size;
}

double printScale(const PageSetup& setup, ContentSize content) {
  if (setup.fit == "actual") return 1;
  PaperInches paper = paperInches(setup);
  // Margins wider than the paper are clamped to 1 px rather than going to zero or below.
  double printableWidth = std::max(1.0, (paper.width - setup.margins.left - setup.margins.right) * 96);
  double printableHeight = std::max(1.0, (paper.height - setup.margins.top - setup.margins.bottom) * 96);
  if (content.width <= 0 || content.height <= 0) return 1;
  // Capped at 1, so small content is never enlarged. Letter portrait with half-inch margins is 720
  // px wide, so content 1440 px wide gives 0.5.
  double scale = std::min(1.0, printableWidth / content.width);
  if (setup.fit == "page") scale = std::min(scale, printableHeight / content.height);
  return scale;
}

}  // namespace ll
