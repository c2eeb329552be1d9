// The fill handle's command.
#include "engine/edit/fill.h"

#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

void registerFillCommands(CommandTable& t) {
  // Extends `source` over `target`, which must contain it.
  t.edit("fill", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    RangeRect src = argRange(a, "source").normalized();
    RangeRect dst = argRange(a, "target").normalized();
    if (dst.r1 > src.r1 || dst.c1 > src.c1 || dst.r2 < src.r2 || dst.c2 < src.c2)
      throw CommandError("the fill target must contain the source");
    if (dst == src) return;
    applyFill(sh, fillCells(sh, src, dst));
  });
}

}  // namespace ll
