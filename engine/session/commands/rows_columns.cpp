// Commands on rows and columns: sizes, hiding, autofit; and on areas of a
// sheet: merges, the auto-filter range, list validations.
#include "engine/edit/cell_utils.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

void registerRowColumnCommands(CommandTable& t) {
  // Widths in characters, one per column: 0 or less hides the column, a
  // positive width is at least 0.1.
  t.edit("setColumnWidths", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    auto cols = argColumnList(a, "cols");
    auto widths = argNumberList(a, "widths");
    if (cols.size() != widths.size()) throw CommandError("`cols` and `widths` differ in length");
    for (size_t i = 0; i < cols.size(); ++i)
      setColumnWidth(s, cols[i], widths[i] <= 0 ? 0.0 : std::max(0.1, widths[i]));
  });
  // Heights in points, one per row: 0 or less hides the row.
  t.edit("setRowHeights", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    auto rows = argRowList(a, "rows");
    auto heights = argNumberList(a, "heights");
    if (rows.size() != heights.size()) throw CommandError("`rows` and `heights` differ in length");
    for (size_t i = 0; i < rows.size(); ++i) setRowHeight(s, rows[i], std::max(0.0, heights[i]));
  });
  t.edit("setColumnHidden", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    bool hidden = argBool(a, "hidden");
    for (int c : argColumnList(a, "cols")) setColumnHidden(s, c, hidden);
  });
  t.edit("setRowsHidden", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    bool hidden = argBool(a, "hidden");
    setRowsHidden(s, argRowList(a, "rows"), hidden);
  });
  t.edit("autofitColumns", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    for (int c : argColumnList(a, "cols")) autofitColumn(wb, s, c);
  });
  t.edit("autofitRows", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    for (int r : argRowList(a, "rows")) autofitRow(s, r);
  });
  t.edit("mergeCells",
         [](Workbook& wb, const json& a) { mergeCells(argSheet(wb, a), argRange(a, "range")); });
  t.edit("toggleAutoFilter",
         [](Workbook& wb, const json& a) { toggleAutoFilter(argSheet(wb, a), argRange(a, "range")); });
  t.edit("setListValidation", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    ListValidation v;
    v.r1 = r.r1;
    v.c1 = r.c1;
    v.r2 = r.r2;
    v.c2 = r.c2;
    v.source = argString(a, "source");
    v.allowBlank = argBool(a, "allowBlank", true);
    setListValidation(s, v);
  });
}

}  // namespace ll
