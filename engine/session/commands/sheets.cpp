// Commands on the workbook's sheets.
#include "engine/formula/sheet_rename.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

// Edits here take only the workbook. Session commands get the Session and answer JSON.
void registerSheetCommands(CommandTable& t) {
  t.edit("renameSheet",
         [](Workbook& wb, const json& a) { renameSheetEverywhere(wb, argSheetIndex(wb, a), argString(a, "name")); });
  t.edit("duplicateSheet", [](Workbook& wb, const json& a) { duplicateSheet(wb, argSheetIndex(wb, a)); });
  t.edit("insertSheet", [](Workbook& wb, const json& a) {
    json where = json::object();
    // The optional "after" is renamed to "sheet", so argSheetIndex reads it the same way as
    // elsewhere.
    if (a.contains("after")) where["sheet"] = a["after"];
    insertSheet(wb, argSheetIndex(wb, where));
  });
  t.edit("deleteSheet", [](Workbook& wb, const json& a) { deleteSheetEverywhere(wb, argSheetIndex(wb, a)); });
  t.edit("setTabColor", [](Workbook& wb, const json& a) {
    setTabColor(wb, argSheetIndex(wb, a), argOptionalString(a, "color"));
  });
  t.edit("setFreezePanes",
         [](Workbook& wb, const json& a) { setFreezePanes(argSheet(wb, a), argInt(a, "rows"), argInt(a, "cols")); });
  t.edit("setZoom", [](Workbook& wb, const json& a) { setZoom(argSheet(wb, a), argNumber(a, "zoom")); });
  t.edit("setShowGridLines",
         [](Workbook& wb, const json& a) { setShowGridLines(argSheet(wb, a), argBool(a, "show")); });
  // A view change, not an edit (see Session::setActiveSheet).
  t.session("setActiveSheet", [](Session& session, const json& a) {
    // A session command gets no workbook parameter, so the sheet is resolved against
    // session.workbook().
    session.setActiveSheet(argSheetIndex(session.workbook(), a));
    return json{{"ok", true}};
  });
}

}  // namespace ll
