// Commands for structural edits, fill, clipboard, sort, find and replace,
// cell utilities, CSV import and templates.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/formula/cell_utils.h"
#include "engine/formula/clipboard_ops.h"
#include "engine/formula/find_replace.h"
#include "engine/formula/sort.h"
#include "engine/formula/structural.h"
#include "engine/session/commands/commands.h"
#include "engine/session/session.h"
#include "engine/xlsx/clipboard.h"
#include "engine/xlsx/csv.h"
#include "engine/xlsx/templates.h"

namespace ll {

namespace {

// The sheet's last row and column. Row and column arguments and paste sizes are checked against
// these.
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 18278;

// A key counts as given only when the arguments are an object that holds it with a non-null value,
// so an explicit null means the default.
bool has(const json& a, const char* name) { return a.is_object() && a.contains(name) && !a[name].is_null(); }

int rowArg(const json& a, const char* name) {
  int r = argInt(a, name);
  // Any row outside 1 to kMaxRow is refused, with the argument's name in the message.
  if (r < 1 || r > kMaxRow) throw CommandError(std::string("argument `") + name + "` must be a row number");
  return r;
}

// A column as letters ("C") or a 1-based number.
int colArg(const json& a, const char* name) {
  // Letters that lettersToCol rejects, a number out of range or any other JSON type all fall
  // through to 0 and reach the one error below. Reading a long long keeps a huge number from
  // wrapping into range before the check.
  const json& v = arg(a, name);
  int c = 0;
  if (v.is_string()) {
    try {
      c = lettersToCol(v.get<std::string>());
    } catch (const AddressError&) {
      c = 0;
    }
  } else if (v.is_number_integer()) {
    auto n = v.get<long long>();
    c = (n >= 1 && n <= kMaxCol) ? static_cast<int>(n) : 0;
  }
  if (c < 1 || c > kMaxCol) throw CommandError(std::string("argument `") + name + "` must be a column letter or number");
  return c;
}

int countArg(const json& a, int limit) {
  // An absent count means one. A given count must lie in 1 to limit, for example up to kMaxRow for
  // rows.
  if (!has(a, "count")) return 1;
  int n = argInt(a, "count");
  if (n < 1 || n > limit) throw CommandError("argument `count` must be between 1 and " + std::to_string(limit));
  return n;
}

bool matchCaseArg(const json& a) { return argBool(a, "matchCase", false); }

// The clipboard cell as JSON, read back by cellFromJson. The formula keys appear only when the
// cell has them.
json cellJson(const Cell& c) {
  json j{{"row", c.row}, {"col", c.col}, {"value", valueToJson(c.value)}, {"cached", valueToJson(c.cached)},
         {"styleId", c.styleId}};
  if (c.formula) j["formula"] = c.formula.str();
  if (c.formulaRaw) j["formulaRaw"] = c.formulaRaw.str();
  return j;
}

Cell cellFromJson(const json& j) {
  // Only a cell that is not an object is refused. A field that is missing or of the wrong type
  // keeps the Cell's default.
  if (!j.is_object()) throw CommandError("a clipboard cell must be an object");
  Cell c;
  if (j.contains("row") && j["row"].is_number_integer()) c.row = j["row"].get<int>();
  if (j.contains("col") && j["col"].is_number_integer()) c.col = j["col"].get<int>();
  if (j.contains("value")) c.value = valueFromJson(j["value"]);
  if (j.contains("cached")) c.cached = valueFromJson(j["cached"]);
  if (j.contains("styleId") && j["styleId"].is_number_integer()) c.styleId = j["styleId"].get<int>();
  if (j.contains("formula") && j["formula"].is_string()) c.formula = SharedStr(j["formula"].get<std::string>());
  if (j.contains("formulaRaw") && j["formulaRaw"].is_string())
    c.formulaRaw = SharedStr(j["formulaRaw"].get<std::string>());
  return c;
}

// The clipboard argument: {"cut": bool, "cells": [[cell, ...], ...]} or the
// bare list of rows.
CellClipboard clipboardArg(const json& a) {
  const json& v = arg(a, "clipboard");
  // When the argument is an object, the rows are read from its `cells`; otherwise the argument
  // itself is taken as the list of rows.
  const json& rows = v.is_object() ? arg(v, "cells") : v;
  if (!rows.is_array()) throw CommandError("argument `clipboard` must hold a list of rows");
  CellClipboard cb;
  // cut keeps its default unless it is given as a boolean.
  if (v.is_object() && v.contains("cut") && v["cut"].is_boolean()) cb.cut = v["cut"].get<bool>();
  size_t total = 0;
  for (const json& r : rows) {
    if (!r.is_array()) throw CommandError("argument `clipboard` must hold a list of rows");
    std::vector<Cell> row;
    for (const json& c : r) row.push_back(cellFromJson(c));
    total += row.size();
    cb.cells.push_back(std::move(row));
  }
  // Caps the grid at kMaxRow rows and 50,000,000 cells in all. An empty clipboard passes whatever
  // its row count.
  if (total > 0 && (cb.cells.size() > static_cast<size_t>(kMaxRow) || total > 50'000'000))
    throw CommandError("the clipboard is too large");
  return cb;
}

// Writing at (row, col) must stay inside the sheet.
void checkFits(int row, int col, size_t rows, size_t cols) {
  // The sums are done in long long, so a large count cannot overflow int. The last cell written is
  // row + rows - 1, so 10 rows starting at row kMaxRow - 9 just fit.
  if (row + static_cast<long long>(rows) - 1 > kMaxRow || col + static_cast<long long>(cols) - 1 > kMaxCol)
    throw CommandError("the pasted cells do not fit on the sheet");
}

// Rows may differ in length; the longest sets the width that is checked for fit.
size_t widest(const std::vector<std::vector<Cell>>& g) {
  size_t w = 0;
  for (const auto& r : g) w = std::max(w, r.size());
  return w;
}

std::string readTextFile(const std::string& path) {
  // Reads in binary so the bytes stay as stored. A failure to open reports errno's text; a failed
  // read after opening gives a plain message.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError("Could not read " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw CommandError("Could not read " + path);
  return ss.str();
}

char delimiterArg(const json& a, std::string_view text) {
  // Without `delimiter`, detectDelimiter chooses from the text. The word tab is accepted as well
  // as a tab character. Any other string, including one of several characters, is refused.
  if (!has(a, "delimiter")) return detectDelimiter(text);
  std::string d = argString(a, "delimiter");
  if (d == "," || d == "\t" || d == ";" || d == "|") return d[0];
  if (d == "tab") return '\t';
  throw CommandError("argument `delimiter` must be one of , ; | or a tab");
}

}  // namespace

void registerEditCommands(CommandTable& t) {
  // ---- structural edits ----
  t.edit("insertRows", [](Session&, Workbook& wb, const json& a) {
    insertRows(wb, argSheet(wb, a), rowArg(a, "at"), countArg(a, kMaxRow));
  });
  t.edit("deleteRows", [](Session&, Workbook& wb, const json& a) {
    deleteRows(wb, argSheet(wb, a), rowArg(a, "at"), countArg(a, kMaxRow));
  });
  t.edit("insertColumns", [](Session&, Workbook& wb, const json& a) {
    insertColumns(wb, argSheet(wb, a), colArg(a, "at"), countArg(a, kMaxCol));
  });
  t.edit("deleteColumns", [](Session&, Workbook& wb, const json& a) {
    deleteColumns(wb, argSheet(wb, a), colArg(a, "at"), countArg(a, kMaxCol));
  });
  using ShiftFn = void (*)(Workbook&, Sheet&, int, int, int, int);
  // The four shift commands take the same arguments, so they are registered from this table, each
  // lambda capturing its function pointer by value.
  const std::pair<const char*, ShiftFn> shifts[] = {{"insertCellsShiftDown", insertCellsShiftDown},
                                                    {"insertCellsShiftRight", insertCellsShiftRight},
                                                    {"deleteCellsShiftUp", deleteCellsShiftUp},
                                                    {"deleteCellsShiftLeft", deleteCellsShiftLeft}};
  for (const auto& shift : shifts) {
    ShiftFn fn = shift.second;
    t.edit(shift.first, [fn](Session&, Workbook& wb, const json& a) {
      RangeRect r = argRange(a, "range").normalized();
      fn(wb, argSheet(wb, a), r.r1, r.c1, r.r2, r.c2);
    });
  }

  t.edit("fill", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    RangeRect src = argRange(a, "source").normalized();
    RangeRect dst = argRange(a, "target").normalized();
    // The target must enclose the source on all four sides: for source A1:A2, target A1:A10 passes
    // but A2:A10 does not.
    if (dst.r1 > src.r1 || dst.c1 > src.c1 || dst.r2 < src.r2 || dst.c2 < src.c2)
      throw CommandError("the fill target must contain the source");
    // A target equal to the source has nothing to fill, so the command returns before fillCells.
    if (dst == src) return;
    applyFill(sh, fillCells(sh, src, dst));
  });

  // ---- clipboard ----
  t.query("copySelection", [](Session&, const Workbook& wb, const json& a) {
    // Answers both the plain text and the cell grid with its cut flag; clipboardArg reads the grid
    // back on paste.
    CopyResult r = copySelection(argSheet(wb, a), argRange(a, "range"), argBool(a, "cut", false));
    json rows = json::array();
    for (const auto& row : r.clipboard.cells) {
      json jr = json::array();
      for (const Cell& c : row) jr.push_back(cellJson(c));
      rows.push_back(std::move(jr));
    }
    return json{{"text", r.text}, {"clipboard", {{"cut", r.clipboard.cut}, {"cells", rows}}}};
  });
  t.edit("pasteClipboard", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    CellClipboard cb = clipboardArg(a);
    // The height is the number of rows, and the width is the longest row.
    checkFits(row, col, cb.cells.size(), widest(cb.cells));
    pasteClipboard(sh, row, col, cb);
  });
  t.edit("pasteSpecial", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    CellClipboard cb = clipboardArg(a);
    std::string mode = argString(a, "mode");
    bool transpose = mode == "transpose";
    // Transposing swaps the pasted shape, so a clipboard of 2 rows by 5 columns needs 5 rows and 2
    // columns of room.
    checkFits(row, col, transpose ? widest(cb.cells) : cb.cells.size(), transpose ? cb.cells.size() : widest(cb.cells));
    pasteSpecial(sh, row, col, cb.cells, mode);
  });
  // Text or an HTML table from another program; the HTML table wins.
  t.edit("pasteText", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    std::optional<TextGrid> grid;
    if (has(a, "html")) grid = parseClipboardHtml(argString(a, "html"));
    // Text is parsed only when no HTML was given or its table came out empty. When neither gives
    // cells, the paste does nothing.
    if ((!grid || grid->empty()) && has(a, "text")) grid = parseClipboardText(argString(a, "text"));
    if (!grid || grid->empty()) return;
    // The width is the longest parsed row, since rows may be ragged.
    size_t width = 0;
    for (const auto& r : *grid) width = std::max(width, r.size());
    checkFits(row, col, grid->size(), width);
    pasteGrid(sh, *grid, row, col);
  });

  // ---- sort ----
  t.edit("sortRange", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    RangeRect r = argRange(a, "range").normalized();
    // The key defaults to the range's first column. A given key, as letters or a number, must fall
    // inside the range.
    int key = has(a, "keyCol") ? colArg(a, "keyCol") : r.c1;
    if (key < r.c1 || key > r.c2) throw CommandError("argument `keyCol` must be a column of the range");
    sortRange(sh, r.r1, r.c1, r.r2, r.c2, key, argBool(a, "ascending", true));
  });
  // The ribbon's Sort A to Z / Z to A: the content around the active cell,
  // keyed on its column, leaving a text header in place.
  t.edit("sortFromCell", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    // The range found around the cell is sorted on the cell's own column; the ribbonSortRange
    // query below answers that same range as text.
    RangeRect r = ribbonSortRange(sh, row, col);
    sortRange(sh, r.r1, r.c1, r.r2, r.c2, col, argBool(a, "ascending", true));
  });
  t.query("ribbonSortRange", [](Session&, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    return json(rangeText(ribbonSortRange(argSheet(wb, a), row, col)));
  });

  // ---- find and replace ----
  t.query("findNext", [](Session&, const Workbook& wb, const json& a) -> json {
    auto [row, col] = argCell(a, "ref");
    auto r = findNext(argSheet(wb, a), row, col, argString(a, "find"), matchCaseArg(a), argBool(a, "includeStart", false));
    // A miss answers null; a hit answers its key, row, column and matched text.
    if (!r) return nullptr;
    return json{{"ref", cellKey(r->row, r->col)}, {"row", r->row}, {"col", r->col}, {"match", r->match}};
  });
  t.edit("replaceInCell", [](Session&, Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    replaceInCell(argSheet(wb, a), row, col, argString(a, "find"), argString(a, "replace"), matchCaseArg(a));
  });
  t.edit("replaceAll", [](Session&, Workbook& wb, const json& a) {
    replaceAll(argSheet(wb, a), argString(a, "find"), argString(a, "replace"), matchCaseArg(a));
  });
  // How many cells replaceAll would change, for the dialog's report.
  t.query("replaceAllCount", [](Session&, const Workbook& wb, const json& a) {
    // The sheet is copied, so the count comes from replaceAll's return value and the document
    // itself is not changed.
    Sheet copy = argSheet(wb, a);
    return json(replaceAll(copy, argString(a, "find"), argString(a, "find"), matchCaseArg(a)));
  });

  // ---- cell utilities ----
  t.edit("clearCells", [](Session&, Workbook& wb, const json& a) {
    // An absent mode clears contents; only the three listed modes are accepted.
    std::string mode = has(a, "mode") ? argString(a, "mode") : "contents";
    if (mode != "contents" && mode != "formats" && mode != "all")
      throw CommandError("argument `mode` must be contents, formats or all");
    clearCells(argSheet(wb, a), argRange(a, "range"), mode);
  });
  t.query("contentBounds", [](Session&, const Workbook& wb, const json& a) {
    // Without `ref`, the bounds are sought from A1.
    auto [row, col] = has(a, "ref") ? argCell(a, "ref") : std::make_pair(1, 1);
    return json(rangeText(contentBounds(argSheet(wb, a), row, col)));
  });
  t.query("autoSumFormula", [](Session&, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    return json(autoSumFormula(argSheet(wb, a), row, col));
  });
  t.edit("autoSum", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = argCell(a, "ref");
    // Enters the same formula that autoSumFormula answers as the cell's text, so the query's
    // preview and this edit agree.
    setCellFromText(sh, row, col, autoSumFormula(sh, row, col));
  });
  t.edit("autofitColumn", [](Session&, Workbook& wb, const json& a) {
    autofitColumn(wb, argSheet(wb, a), colArg(a, "col"));
  });
  t.edit("autofitRow", [](Session&, Workbook& wb, const json& a) { autofitRow(argSheet(wb, a), rowArg(a, "row")); });

  // ---- CSV ----
  // Parses text for the import dialog's preview: the delimiter and the first
  // `limit` records (6 by default), header included.
  t.query("parseCsv", [](Session&, const Workbook&, const json& a) {
    std::string text = argString(a, "text");
    char d = delimiterArg(a, text);
    // The limit counts the header as a record. With the default of 6 and a header, the header and
    // 5 rows are answered; a limit of 0 or less answers none.
    int limit = has(a, "limit") ? argInt(a, "limit") : 6;
    ParsedCsv p = parseCsvTable(text, d);
    json records = json::array();
    if (!p.headers.empty() && limit > 0) records.push_back(p.headers);
    for (size_t i = 0; i < p.rows.size() && static_cast<int>(records.size()) < limit; ++i) records.push_back(p.rows[i]);
    // count covers every record of the text, the header included, not only the records answered.
    return json{{"delimiter", std::string(1, d)}, {"records", records}, {"count", p.rows.size() + (p.headers.empty() ? 0 : 1)}};
  });
  // {sheet, ref, path} reads the file; {sheet, ref, text} takes the text the
  // caller read. The delimiter is detected unless given.
  t.edit("importCsv", [](Session&, Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = has(a, "ref") ? argCell(a, "ref") : std::make_pair(1, 1);
    // Text given directly wins over path, so the file is read only when no text is passed.
    std::string text = has(a, "text") ? argString(a, "text") : readTextFile(argString(a, "path"));
    char d = delimiterArg(a, text);
    // The text is measured before anything is written, so an import that would run past the
    // sheet's edge throws and leaves the sheet untouched.
    CsvShape shape = measureCsv(text, d);
    checkFits(row, col, shape.records, shape.width);
    importCsvText(sh, text, d, row, col);
  });

  // ---- templates ----
  t.query("templateCatalog", [](Session&, const Workbook&, const json&) {
    json out = json::array();
    for (const TemplateEntry& e : templateCatalog())
      out.push_back({{"id", e.id}, {"name", e.name}, {"blurb", e.blurb}, {"fileName", e.fileName}});
    return out;
  });
  // Replaces the document with a template's workbook: no undo entry, both
  // undo stacks emptied. Answers the status text.
  t.query("newFromTemplate", [](Session& session, const Workbook&, const json& a) {
    const TemplateEntry* e = findTemplate(argString(a, "id"));
    // An unknown id throws before the session is touched.
    if (!e) throw CommandError("no template " + argString(a, "id"));
    // session.load swaps in the template's workbook directly, outside the edit path that records
    // undo steps.
    session.load(newFromTemplate(*e));
    return json{{"ok", true}, {"status", templateStatus(*e)}};
  });
}

}  // namespace ll
