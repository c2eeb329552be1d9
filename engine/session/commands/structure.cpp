// Structural edits: inserting and deleting rows, columns and cells.
#include "engine/formula/structural.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

namespace {

// How many rows or columns: `count`, 1 when absent.
int countArg(const json& a, int limit) {
  // An absent count means one row or column.
  if (!has(a, "count")) return 1;
  int n = argInt(a, "count");
  // The limit is kMaxRows for row commands and kMaxCols for column commands. A count of 0 or below
  // is rejected.
  if (n < 1 || n > limit)
    throw CommandError("argument `count` must be between 1 and " + std::to_string(limit));
  return n;
}

}  // namespace

void registerStructureCommands(CommandTable& t) {
  t.edit("insertRows", [](Workbook& wb, const json& a) {
    // Only the count is bounded here. Where `at` sits is left to argRow and insertRows.
    insertRows(wb, argSheet(wb, a), argRow(a, "at"), countArg(a, kMaxRows));
  });
  t.edit("deleteRows", [](Workbook& wb, const json& a) {
    deleteRows(wb, argSheet(wb, a), argRow(a, "at"), countArg(a, kMaxRows));
  });
  t.edit("insertColumns", [](Workbook& wb, const json& a) {
    insertColumns(wb, argSheet(wb, a), argColumn(a, "at"), countArg(a, kMaxCols));
  });
  t.edit("deleteColumns", [](Workbook& wb, const json& a) {
    deleteColumns(wb, argSheet(wb, a), argColumn(a, "at"), countArg(a, kMaxCols));
  });
  using ShiftFn = void (*)(Workbook&, Sheet&, int, int, int, int);
  // Four commands share one argument shape (a range) and one signature, so they are registered
  // from this table.
  const std::pair<const char*, ShiftFn> shifts[] = {{"insertCellsShiftDown", insertCellsShiftDown},
                                                    {"insertCellsShiftRight", insertCellsShiftRight},
                                                    {"deleteCellsShiftUp", deleteCellsShiftUp},
                                                    {"deleteCellsShiftLeft", deleteCellsShiftLeft}};
  for (const auto& shift : shifts) {
    ShiftFn fn = shift.second;
    // fn is captured by value: `shifts` is local and is gone once registration returns, while the
    // lambda lives on in the table.
    t.edit(shift.first, [fn](Workbook& wb, const json& a) {
      // The range passes through normalized() before its corners are handed to fn.
      RangeRect r = argRange(a, "range").normalized();
      fn(wb, argSheet(wb, a), r.r1, r.c1, r.r2, r.c2);
    });
  }
}

}  // namespace ll
