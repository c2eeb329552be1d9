// Commands for the workbook model's operations, and the queries that read
// the model: one vocabulary for the UI binding, the CLI and tests.
#include "engine/formula/sheet_rename.h"
#include "engine/session/model_json.h"
#include "engine/format/style_of_cell.h"
#include "engine/session/commands/commands.h"
#include "engine/session/session.h"

namespace ll {

namespace {

// A column given as letters ("C") or as a 1-based number.
int columnOf(const json& v, const char* name) {
  // A string goes through lettersToCol. Both an AddressError and a column outside 1..18278 fall
  // through to the one CommandError at the end, so every bad form gets the same message.
  if (v.is_string()) {
    try {
      int c = lettersToCol(v.get<std::string>());
      if (c >= 1 && c <= 18278) return c;
    } catch (const AddressError&) {
    }
  } else if (v.is_number_integer()) {
    // The value is read as long long so that a huge integer is range-checked before the narrowing
    // cast, instead of wrapping into a plausible int.
    auto c = v.get<long long>();
    if (c >= 1 && c <= 18278) return static_cast<int>(c);
  }
  // Reached for every other JSON type as well (float, bool, null, object). For example {"col":
  // 2.5} fails here because is_number_integer is false. v.dump() echoes the rejected value.
  throw CommandError(std::string("argument `") + name + "` must be a column letter or number: " + v.dump());
}

// Only integers in 1..1048576 pass. Unlike columns, a row given as a string such as "3" is
// rejected.
int rowOf(const json& v, const char* name) {
  if (v.is_number_integer()) {
    auto r = v.get<long long>();
    if (r >= 1 && r <= 1048576) return static_cast<int>(r);
  }
  throw CommandError(std::string("argument `") + name + "` must be a row number: " + v.dump());
}

const json& argArray(const json& args, const char* name) {
  const json& v = arg(args, name);
  // Only the array check is made here. Each element is validated by the caller.
  if (!v.is_array()) throw CommandError(std::string("argument `") + name + "` must be a list");
  return v;
}

std::optional<std::string> argOptionalString(const json& args, const char* name) {
  const json& v = arg(args, name);
  // JSON null gives an empty optional, which stays distinct from "", since an empty string passes
  // the string check and is returned as a value.
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw CommandError(std::string("argument `") + name + "` must be a string or null");
  return v.get<std::string>();
}

// The list is inclusive of both ends, so spanOf(2, 4) gives {2, 3, 4}. It is empty when a > b.
std::vector<int> spanOf(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

}  // namespace

// Edits get a mutable Workbook and return nothing. Queries get a const Workbook and return the
// JSON answer.
void registerModelCommands(CommandTable& t) {
  t.edit("setCellFromText", [](Session&, Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    std::string text = argString(a, "text");
    std::optional<int> styleId;
    // contains is checked before indexing because `a` is const, and indexing a const json at a
    // missing key is not allowed. An absent or null styleId leaves the optional empty.
    if (a.contains("styleId") && !a["styleId"].is_null()) styleId = argInt(a, "styleId");
    setCellFromText(s, row, col, text, styleId);
  });
  t.edit("renameSheet", [](Session&, Workbook& wb, const json& a) {
    renameSheetEverywhere(wb, argSheetIndex(wb, a), argString(a, "name"));
  });
  t.edit("duplicateSheet",
               [](Session&, Workbook& wb, const json& a) { duplicateSheet(wb, argSheetIndex(wb, a)); });
  t.edit("insertSheet", [](Session&, Workbook& wb, const json& a) {
    json where = json::object();
    // The optional "after" is copied under the key "sheet", so argSheetIndex resolves it the way
    // it resolves the sheet of every other command. Without it, argSheetIndex gets an empty
    // object.
    if (a.contains("after")) where["sheet"] = a["after"];
    insertSheet(wb, argSheetIndex(wb, where));
  });
  t.edit("deleteSheet", [](Session&, Workbook& wb, const json& a) { deleteSheet(wb, argSheetIndex(wb, a)); });
  t.edit("setTabColor", [](Session&, Workbook& wb, const json& a) {
    setTabColor(wb, argSheetIndex(wb, a), argOptionalString(a, "color"));
  });
  t.edit("setFreezePanes", [](Session&, Workbook& wb, const json& a) {
    setFreezePanes(argSheet(wb, a), argInt(a, "rows"), argInt(a, "cols"));
  });
  t.edit("setZoom", [](Session&, Workbook& wb, const json& a) { setZoom(argSheet(wb, a), argNumber(a, "zoom")); });
  t.edit("setShowGridLines",
         [](Session&, Workbook& wb, const json& a) { setShowGridLines(argSheet(wb, a), argBool(a, "show")); });
  t.edit("mergeCells",
               [](Session&, Workbook& wb, const json& a) { mergeCells(argSheet(wb, a), argRange(a, "range")); });
  t.edit("setColumnWidth", [](Session&, Workbook& wb, const json& a) {
    setColumnWidth(argSheet(wb, a), columnOf(arg(a, "col"), "col"), argNumber(a, "width"));
  });
  t.edit("setRowHeight", [](Session&, Workbook& wb, const json& a) {
    setRowHeight(argSheet(wb, a), rowOf(arg(a, "row"), "row"), argNumber(a, "height"));
  });
  t.edit("setColumnHidden", [](Session&, Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    bool hidden = argBool(a, "hidden");
    std::vector<int> cols;
    // Every column is parsed before any is hidden, so one bad entry throws with the sheet still
    // untouched.
    for (const json& c : argArray(a, "cols")) cols.push_back(columnOf(c, "cols"));
    for (int c : cols) setColumnHidden(s, c, hidden);
  });
  t.edit("setRowsHidden", [](Session&, Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    bool hidden = argBool(a, "hidden");
    std::vector<int> rows;
    // As with columns, all rows are validated before the single setRowsHidden call. Errors name
    // the argument "rows".
    for (const json& r : argArray(a, "rows")) rows.push_back(rowOf(r, "rows"));
    setRowsHidden(s, rows, hidden);
  });
  t.edit("toggleAutoFilter",
               [](Session&, Workbook& wb, const json& a) { toggleAutoFilter(argSheet(wb, a), argRange(a, "range")); });
  t.edit("setListValidation", [](Session&, Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    ListValidation v;
    v.r1 = r.r1;
    v.c1 = r.c1;
    v.r2 = r.r2;
    v.c2 = r.c2;
    v.source = argString(a, "source");
    // allowBlank defaults to true when absent. The four corners are copied one by one from the
    // parsed range.
    v.allowBlank = argBool(a, "allowBlank", true);
    setListValidation(s, v);
  });
  t.edit("clearConditionalRules", [](Session&, Workbook& wb, const json& a) {
    clearConditionalRules(argSheet(wb, a), argRange(a, "range"));
  });
  t.edit("formatCells", [](Session&, Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    StylePatch patch = stylePatchFromJson(arg(a, "patch"));
    // The rectangle becomes explicit index lists. For example B2:C3 gives rows {2, 3} and columns
    // {2, 3}. replaceBorder defaults to false.
    applyStylePatch(wb, s, spanOf(r.r1, r.r2), spanOf(r.c1, r.c2), patch, argBool(a, "replaceBorder", false));
  });

  // Registered as a query: the workbook is const here and only the session's view state changes.
  // The answer is {"ok": true} whenever argSheetIndex does not throw.
  t.query("setActiveSheet", [](Session& session, const Workbook& wb, const json& a) {
    session.setActiveSheet(argSheetIndex(wb, a));
    return json{{"ok", true}};
  });
  // ok carries the boolean that Session::undo returns. redo below does the same.
  t.query("undo", [](Session& session, const Workbook&, const json&) { return json{{"ok", session.undo()}}; });
  t.query("redo", [](Session& session, const Workbook&, const json&) { return json{{"ok", session.redo()}}; });
  t.query("getSessionState", [](Session& session, const Workbook& wb, const json&) {
    return json{{"dirty", wb.dirty}, {"canUndo", session.canUndo()}, {"canRedo", session.canRedo()}, {"name", wb.name}};
  });
  t.query("getWorkbook", [](Session&, const Workbook& wb, const json& a) {
    WorkbookJsonOptions o;
    // Both filters are optional, and null counts as absent. The sheet filter is stored as the
    // resolved sheet's name, whatever form the argument took.
    if (a.contains("sheet") && !a["sheet"].is_null()) o.sheet = argSheet(wb, a).name;
    if (a.contains("range") && !a["range"].is_null()) o.range = argRange(a, "range");
    return workbookToJson(wb, o);
  });
  t.query("getCell", [](Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    const Cell* c = s.cell(row, col);
    // A position with no cell record answers JSON null, not an error.
    return c ? cellToJson(wb, s, *c) : json(nullptr);
  });
  // What the grid needs for a block of cells: value, display text, style id.
  t.query("getCells", [](Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    json cells = json::object();
    // Only stored cells in rows r1..r2 are visited. Cells outside the columns are skipped, so
    // empty positions never appear among the keys.
    s.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell& c) {
      if (col < r.c1 || col > r.c2) return;
      cells[cellKey(row, col)] = json{{"value", valueToJson(c.value)},
                                      {"text", displayText(wb, s, c)},
                                      {"styleId", c.styleId},
                                      {"formula", c.formula ? json(c.formula.str()) : json(nullptr)}};
    });
    return json{{"sheet", s.name}, {"range", rangeText(r)}, {"cells", cells}};
  });
  t.query("getStyles", [](Session&, const Workbook& wb, const json&) {
    json styles = json::array();
    // The styles are listed in the order of wb.styles.
    for (const CellStyle& st : wb.styles) styles.push_back(styleToJson(st));
    return styles;
  });
}

}  // namespace ll
