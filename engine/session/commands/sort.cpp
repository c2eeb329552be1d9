// Sorting commands.
#include "engine/edit/sort.h"

#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

void registerSortCommands(CommandTable& t) {
  t.edit("sortRange", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    RangeRect r = argRange(a, "range").normalized();
    int key = has(a, "keyCol") ? argColumn(a, "keyCol") : r.c1;
    if (key < r.c1 || key > r.c2) throw CommandError("argument `keyCol` must be a column of the range");
    sortRange(sh, r.r1, r.c1, r.r2, r.c2, key, argBool(a, "ascending", true));
  });
  // The ribbon's Sort A to Z / Z to A: the content around the active cell,
  // keyed on its column, leaving a text header in place.
  t.edit("sortFromCell", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    RangeRect r = ribbonSortRange(sh, row, col);
    sortRange(sh, r.r1, r.c1, r.r2, r.c2, col, argBool(a, "ascending", true));
  });
  t.query("ribbonSortRange", [](const Session&, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    return json(rangeText(ribbonSortRange(argSheet(wb, a), row, col)));
  });
}

}  // namespace ll
