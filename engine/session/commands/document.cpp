// Commands on the document as a whole: undo and redo, its state, and the
// model as JSON.
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/model_json.h"

namespace ll {

void registerDocumentCommands(CommandTable& t) {
  // Each command answers in ok whatever the session's undo or redo returns.
  t.session("undo", [](Session& session, const json&) { return json{{"ok", session.undo()}}; });
  t.session("redo", [](Session& session, const json&) { return json{{"ok", session.redo()}}; });
  // dirty and name come from the workbook that is passed in; the undo and redo flags come from the
  // session.
  t.query("getSessionState", [](const Session& session, const Workbook& wb, const json&) {
    return json{{"dirty", wb.dirty},
                {"canUndo", session.canUndo()},
                {"canRedo", session.canRedo()},
                {"name", wb.name}};
  });
  t.query("getWorkbook", [](const Session&, const Workbook& wb, const json& a) {
    WorkbookJsonOptions o;
    // A sheet or range that is absent or null leaves its option unset, so the whole workbook is
    // answered.
    if (a.contains("sheet") && !a["sheet"].is_null()) o.sheet = argSheet(wb, a).name;
    if (a.contains("range") && !a["range"].is_null()) o.range = argRange(a, "range");
    return workbookToJson(wb, o);
  });
  t.query("getStyles", [](const Session&, const Workbook& wb, const json&) {
    json styles = json::array();
    for (const CellStyle& st : wb.styles) styles.push_back(styleToJson(st));
    return styles;
  });
}

}  // namespace ll
