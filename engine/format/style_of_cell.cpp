// The displayed style of a cell: its stored style with conditional formats.
#include "engine/format/conditional.h"
#include "engine/model/workbook.h"

namespace ll {

CellStyle styleOfCell(const Workbook& wb, const Sheet& sheet, int row, int col) {
  const CellStyle& base = baseStyleOfCell(wb, sheet, row, col);
  const Cell* c = sheet.cell(row, col);
  // Only existing cells get the overlay; the grid handles empty positions.
  if (!c || sheet.cf.empty()) return base;
  return applyConditionalFormats(sheet, row, col, c->value, base);
}

}  // namespace ll
