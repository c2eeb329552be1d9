// Find and replace.
#include "engine/edit/find_replace.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

namespace {

// matchCase defaults to false, so each find and replace command here ignores case unless asked.
bool matchCaseArg(const json& a) { return argBool(a, "matchCase", false); }

}  // namespace

void registerFindCommands(CommandTable& t) {
  // Searches from ref, skipping the start cell unless includeStart is set. It returns null when
  // nothing matches, and otherwise the cell's key, row, column and matched text.
  t.query("findNext", [](const Session&, const Workbook& wb, const json& a) -> json {
    auto [row, col] = argCell(a, "ref");
    auto r = findNext(argSheet(wb, a), row, col, argString(a, "find"), matchCaseArg(a),
                      argBool(a, "includeStart", false));
    if (!r) return nullptr;
    return json{{"ref", cellKey(r->row, r->col)}, {"row", r->row}, {"col", r->col}, {"match", r->match}};
  });
  t.edit("replaceInCell", [](Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    replaceInCell(argSheet(wb, a), row, col, argString(a, "find"), argString(a, "replace"), matchCaseArg(a));
  });
  t.edit("replaceAll", [](Workbook& wb, const json& a) {
    replaceAll(argSheet(wb, a), argString(a, "find"), argString(a, "replace"), matchCaseArg(a));
  });
  // How many cells replaceAll would change, for the dialog's report.
  t.query("replaceAllCount", [](const Session&, const Workbook& wb, const json& a) {
    // Runs replaceAll on a local Sheet value, not on the workbook's sheet, and returns its count.
    // As a query it makes no edit. The find text is passed in place of the replacement.
    Sheet copy = argSheet(wb, a);
    return json(replaceAll(copy, argString(a, "find"), argString(a, "find"), matchCaseArg(a)));
  });
}

}  // namespace ll
