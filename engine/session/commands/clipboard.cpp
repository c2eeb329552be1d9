// Clipboard commands: copy and cut, paste of copied cells, paste special, and
// paste of text or an HTML table from another program.
#include "engine/xlsx/clipboard.h"

#include <algorithm>

#include "engine/edit/clipboard_ops.h"
#include "engine/edit/paste_grid.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

namespace {

// The formula and formulaRaw keys appear only when set, and cellFromJson treats their absence as
// no formula.
json cellJson(const Cell& c) {
  json j{{"row", c.row},
         {"col", c.col},
         {"value", valueToJson(c.value)},
         {"cached", valueToJson(c.cached)},
         {"styleId", c.styleId}};
  if (c.formula) j["formula"] = c.formula.str();
  if (c.formulaRaw) j["formulaRaw"] = c.formulaRaw.str();
  return j;
}

// Reading is lenient: a missing or wrongly typed field keeps the Cell default instead of throwing.
// Only a value that is not an object is refused.
Cell cellFromJson(const json& j) {
  if (!j.is_object()) throw CommandError("a clipboard cell must be an object");
  Cell c;
  if (j.contains("row") && j["row"].is_number_integer()) c.row = j["row"].get<int>();
  if (j.contains("col") && j["col"].is_number_integer()) c.col = j["col"].get<int>();
  if (j.contains("value")) c.value = valueFromJson(j["value"]);
  if (j.contains("cached")) c.cached = valueFromJson(j["cached"]);
  if (j.contains("styleId") && j["styleId"].is_number_integer()) c.styleId = j["styleId"].get<int>();
  if (j.contains("formula") && j["formula"].is_string())
    c.formula = SharedStr(j["formula"].get<std::string>());
  if (j.contains("formulaRaw") && j["formulaRaw"].is_string())
    c.formulaRaw = SharedStr(j["formulaRaw"].get<std::string>());
  return c;
}

// The clipboard argument: {"cut": bool, "cells": [[cell, ...], ...]} or the
// bare list of rows.
CellClipboard clipboardArg(const json& a) {
  const json& v = arg(a, "clipboard");
  // An object must carry cells. Otherwise v itself is taken as the list of rows.
  const json& rows = v.is_object() ? arg(v, "cells") : v;
  if (!rows.is_array()) throw CommandError("argument `clipboard` must hold a list of rows");
  CellClipboard cb;
  // cut keeps the CellClipboard default unless the object holds a boolean cut.
  if (v.is_object() && v.contains("cut") && v["cut"].is_boolean()) cb.cut = v["cut"].get<bool>();
  size_t total = 0;
  for (const json& r : rows) {
    if (!r.is_array()) throw CommandError("argument `clipboard` must hold a list of rows");
    std::vector<Cell> row;
    // Rows may differ in length. Bounds are later checked against the longest row.
    for (const json& c : r) row.push_back(cellFromJson(c));
    total += row.size();
    cb.cells.push_back(std::move(row));
  }
  // The limit applies only when at least one cell is present, so a list holding only empty rows
  // passes whatever its length.
  if (total > 0 && (cb.cells.size() > static_cast<size_t>(kMaxRows) || total > 50'000'000))
    throw CommandError("the clipboard is too large");
  return cb;
}

// Gives the width of a ragged grid as its longest row, or 0 when there are no rows.
size_t widest(const std::vector<std::vector<Cell>>& g) {
  size_t w = 0;
  for (const auto& r : g) w = std::max(w, r.size());
  return w;
}

}  // namespace

void registerClipboardCommands(CommandTable& t) {
  t.query("copySelection", [](const Session&, const Workbook& wb, const json& a) {
    // cut defaults to false. The copy runs as a query on a const sheet, so cut only travels in the
    // returned clipboard.
    CopyResult r = copySelection(argSheet(wb, a), argRange(a, "range"), argBool(a, "cut", false));
    json rows = json::array();
    for (const auto& row : r.clipboard.cells) {
      json jr = json::array();
      for (const Cell& c : row) jr.push_back(cellJson(c));
      rows.push_back(std::move(jr));
    }
    // The clipboard has the object shape that clipboardArg reads back for a paste.
    return json{{"text", r.text}, {"clipboard", {{"cut", r.clipboard.cut}, {"cells", rows}}}};
  });
  t.edit("pasteClipboard", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    CellClipboard cb = clipboardArg(a);
    // Checked before pasting, so a paste that would run past the grid throws and changes nothing.
    // For example, rows of widths 2, 5 and 1 are checked as 3 rows by 5 columns.
    checkFits(row, col, cb.cells.size(), widest(cb.cells));
    pasteClipboard(sh, row, col, cb);
  });
  t.edit("pasteSpecial", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    CellClipboard cb = clipboardArg(a);
    std::string mode = argString(a, "mode");
    // Transpose swaps the extent: 3 rows with a widest row of 5 cells fill 5 rows by 3 columns
    // from ref.
    bool transpose = mode == "transpose";
    checkFits(row, col, transpose ? widest(cb.cells) : cb.cells.size(),
              transpose ? cb.cells.size() : widest(cb.cells));
    pasteSpecial(sh, row, col, cb.cells, mode);
  });
  // Text or an HTML table from another program; the HTML table wins.
  t.edit("pasteText", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    std::optional<TextGrid> grid;
    // The HTML table is used unless it parses to an empty grid, and only then is the plain text
    // tried.
    if (has(a, "html")) grid = parseClipboardHtml(argString(a, "html"));
    if ((!grid || grid->empty()) && has(a, "text")) grid = parseClipboardText(argString(a, "text"));
    // When nothing parses, the command returns without a change and without an error.
    if (!grid || grid->empty()) return;
    size_t width = 0;
    // The width is the longest row, as widest computes for clipboard cells.
    for (const auto& r : *grid) width = std::max(width, r.size());
    checkFits(row, col, grid->size(), width);
    pasteGrid(sh, *grid, row, col);
  });
}

}  // namespace ll
