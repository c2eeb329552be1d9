// Commands on cells: entering text, reading cells, clearing, AutoSum.
#include "engine/edit/cell_utils.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/model_json.h"

namespace ll {

// Edits receive a mutable Workbook and queries a const Workbook plus the Session, so only the edit
// lambdas below can change cells.
void registerCellCommands(CommandTable& t) {
  t.edit("setCellFromText", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    std::string text = argString(a, "text");
    std::optional<int> styleId;
    // When styleId is absent or null, setCellFromText gets nullopt. Any other value must pass
    // argInt, or the command throws before anything is written.
    if (a.contains("styleId") && !a["styleId"].is_null()) styleId = argInt(a, "styleId");
    setCellFromText(s, row, col, text, styleId);
  });
  t.query("getCell", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    const Cell* c = s.cell(row, col);
    // When no cell is stored at ref, the answer is JSON null instead of an object.
    return c ? cellToJson(wb, s, *c) : json(nullptr);
  });
  // What the grid needs for a block of cells: value, display text, style id.
  t.query("getCells", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    json cells = json::object();
    // The visit runs over whole rows r1..r2, so cells in columns outside c1..c2 are dropped here.
    // Cells the visit does not reach are left out of the returned object.
    s.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell& c) {
      if (col < r.c1 || col > r.c2) return;
      // Each key comes from cellKey(row, col). The formula is null for a cell without one.
      cells[cellKey(row, col)] = json{{"value", valueToJson(c.value)},
                                      {"text", displayText(wb, s, c)},
                                      {"styleId", c.styleId},
                                      {"formula", c.formula ? json(c.formula.str()) : json(nullptr)}};
    });
    return json{{"sheet", s.name}, {"range", rangeText(r)}, {"cells", cells}};
  });
  // {range} or {ranges: [...]}: every range cleared in one step. `mode` is
  // contents (the default), formats or all.
  t.edit("clearCells", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    // When mode is absent or null, it defaults to contents. Any other name is refused before a
    // range is read.
    std::string mode = has(a, "mode") ? argString(a, "mode") : "contents";
    if (mode != "contents" && mode != "formats" && mode != "all")
      throw CommandError("argument `mode` must be contents, formats or all");
    // When both keys are given, ranges wins and range is ignored. Every range is parsed before the
    // first clear, so a bad entry in the list throws with nothing cleared.
    std::vector<RangeRect> ranges =
        has(a, "ranges") ? argRangeList(a, "ranges") : std::vector{argRange(a, "range")};
    for (const RangeRect& r : ranges) clearCells(s, r, mode);
  });
  t.query("contentBounds", [](const Session&, const Workbook& wb, const json& a) {
    // Without ref, the bounds are searched from (1, 1).
    auto [row, col] = has(a, "ref") ? argCell(a, "ref") : std::make_pair(1, 1);
    return json(rangeText(contentBounds(argSheet(wb, a), row, col)));
  });
  t.query("autoSumFormula", [](const Session&, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    return json(autoSumFormula(argSheet(wb, a), row, col));
  });
  // The formula is written as text through setCellFromText, the same path the setCellFromText
  // command uses.
  t.edit("autoSum", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    setCellFromText(sh, row, col, autoSumFormula(sh, row, col));
  });
}

}  // namespace ll
