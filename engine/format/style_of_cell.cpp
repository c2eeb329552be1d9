// The displayed style of a cell: its stored style with conditional formats.
#include "engine/format/style_of_cell.h"

#include "engine/format/conditional.h"

namespace ll {

CellStyle styleOfCell(const Workbook& wb, const Sheet& sheet, int row, int col) {
  const CellStyle& base = baseStyleOfCell(wb, sheet, row, col);
  const Cell* c = sheet.cell(row, col);
  // Only existing cells get the overlay; the grid handles empty positions.
  if (!c || sheet.cf.empty()) return base;
  return applyConditionalFormats(sheet, row, col, c->value, base);
}

void applyStylePatch(Workbook& wb, Sheet& sheet, const std::vector<int>& rows, const std::vector<int>& cols,
                     const StylePatch& patch, bool replaceBorder) {
  for (int r : rows) {
    for (int c : cols) {
      CellStyle next = applyPatch(styleOfCell(wb, sheet, r, c), patch, replaceBorder);
      int id = internStyle(wb, next);
      getOrCreateCell(sheet, r, c, id).styleId = id;
      markCellDirty(sheet, r, c);
    }
  }
}

}  // namespace ll
