// Queries and edits the grid view drives: one call for the layout of a sheet,
// one for a window of cells with their display texts and displayed styles,
// the edit texts of the formula bar, function hints, reference scanning for
// the editors, and the multi-column/row edits of the resize handles and the
// fill handle (each one commit, so one undo step).
#include "engine/session/commands/view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit/cell_utils.h"
#include "engine/edit/fill.h"
#include "engine/format/number_format.h"
#include "engine/format/style_of_cell.h"
#include "engine/formula/hints.h"
#include "engine/formula/recalc.h"
#include "engine/formula/structural.h"
#include "engine/model/address.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/conditional_view.h"
#include "engine/session/model_json.h"
#include "engine/session/session.h"

namespace ll {

namespace {

// UTF-16 length of a UTF-8 prefix: the editors index text as JavaScript does.
size_t utf16Length(std::string_view s) {
  // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
  // 11110xxx four. Four-byte characters count as two units (a surrogate pair). Any other byte
  // counts as one byte and one unit. For example "é" (two bytes) counts 1.
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

const Sheet* sheetNamed(const Workbook& wb, const std::string& name) {
  auto it = wb.sheetByName.find(name);
  // The index is checked against sheets.size(), so a map entry past the end yields nullptr rather
  // than a bad reference.
  return it != wb.sheetByName.end() && it->second < wb.sheets.size() ? &wb.sheets[it->second] : nullptr;
}

// Texts of the non-empty cells of a range text such as 'Lists'!$H$2:$H$8.
std::vector<std::string> rangeValues(const Workbook& wb, const Sheet& current, std::string text,
                                     bool* parsed) {
  *parsed = false;
  const Sheet* sheet = &current;
  // The last '!' splits off the sheet. One pair of surrounding single quotes is removed from the
  // name. An unknown name leaves the current sheet in use.
  size_t bang = text.rfind('!');
  if (bang != std::string::npos) {
    std::string name = text.substr(0, bang);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
      name = name.substr(1, name.size() - 2);
    if (const Sheet* named = sheetNamed(wb, name)) sheet = named;
    text = text.substr(bang + 1);
  }
  // '$' marks are dropped, and the text is trimmed and upper-cased before parsing. For example
  // "$h$2:$H$4" becomes "H2:H4".
  text.erase(std::remove(text.begin(), text.end(), '$'), text.end());
  auto rect = parseRangeText(toUpper(trim(text)));
  std::vector<std::string> out;
  if (!rect) return out;
  *parsed = true;
  RangeRect r = *rect;
  sheet->cells.forEachInRows(r.r1, r.r2, [&](int, int col, const Cell& c) {
    // Blank cells are skipped, so for H2:H4 with H3 empty the answer is the texts of H2 and H4
    // only.
    if (col < r.c1 || col > r.c2 || c.value.isBlank()) return;
    out.push_back(valueText(c.value));
  });
  return out;
}

// Whether the text begins with an A1 reference such as "$H$2" or "B3".
bool startsWithA1(std::string_view s) {
  // The pattern is an optional '$', one to three letters, an optional '$', then a digit other than
  // 0. "H2" and "$H$2" pass; "Yes", "ABCD1" and "A0" fail. Only the start is checked, so "H2 x"
  // passes too.
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  size_t letters = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i == letters || i - letters > 3) return false;
  if (i < s.size() && s[i] == '$') ++i;
  return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != '0';
}

// The rows of a layout: those hidden or of their own height. A big file
// keeps a record for every row it lists, and an edit of cells leaves the
// records shared with the document before it, so the answer for the records
// last seen serves again instead of a walk over all of them per layout.
json rowsJson(const Sheet& s) {
  // The cache holds one answer per thread. It is tied to the row records it was built from and to
  // the default height, since both decide which rows are listed.
  struct Kept {
    Cow<std::map<int, RowInfo>> rows;
    double defaultHeight = 0;
    json answer;
  };
  thread_local std::optional<Kept> kept;
  // A hit needs shared row storage and an equal default height. A different document, or any
  // change of the row records, misses and rebuilds.
  if (kept && kept->rows.sharesWith(s.rows) && kept->defaultHeight == s.defaultRowHeight) return kept->answer;
  json rows = json::array();
  // A row is listed when it is hidden, has a custom height, or has a height other than the
  // default. Each entry is [row, height, hidden].
  for (const auto& [r, info] : *s.rows)
    if (info.hidden || info.customHeight || info.height != s.defaultRowHeight)
      rows.push_back(json::array({r, info.height, info.hidden}));
  kept = Kept{s.rows, s.defaultRowHeight, rows};
  return rows;
}

json layoutJson(const Session& session, const Workbook& wb, const Sheet& s) {
  json cols = json::array();
  // Columns go out as spans [min, max, width, hidden], one per ColumnSpan, not one per column.
  for (const ColumnSpan& span : s.columns)
    cols.push_back(json::array({span.min, span.max, span.width, span.hidden}));
  json rows = rowsJson(s);
  json merges = json::array();
  for (const RangeRect& m : s.merges) merges.push_back(json::array({m.r1, m.c1, m.r2, m.c2}));
  json sheets = json::array();
  for (const Sheet& sh : wb.sheets)
    sheets.push_back({{"name", sh.name}, {"tabColor", sh.tabColor ? json(*sh.tabColor) : json(nullptr)}});
  json validations = json::array();
  // Validations are kept in sheet order, skipping non-list types. windowJson's "choices" skips
  // them the same way, so index i means the same validation in both answers.
  for (const ListValidation& v : *s.validations)
    if (v.type == "list")  // the others have no drop-down
      validations.push_back({{"r1", v.r1},
                             {"c1", v.c1},
                             {"r2", v.r2},
                             {"c2", v.c2},
                             {"source", v.source},
                             {"allowBlank", v.allowBlank}});
  json match = nullptr;
  // match stays null unless the workbook has one.
  if (wb.match) match = {{"total", wb.match->total}, {"percent", wb.match->percent}};
  return {{"workbook", wb.name},
          {"dirty", wb.dirty},
          {"sourcePath", wb.sourcePath ? json(*wb.sourcePath) : json(nullptr)},
          {"activeIndex", wb.activeIndex},
          {"sheets", sheets},
          {"canUndo", session.canUndo()},
          {"canRedo", session.canRedo()},
          {"match", match},
          {"externalLinks", wb.externalLinks ? wb.externalLinks->size() : 0},
          {"theme", {{"dk1", wb.theme.dk1}, {"lt1", wb.theme.lt1}}},
          {"sheet", s.name},
          {"viewMaxRow", s.viewMaxRow},
          {"viewMaxCol", s.viewMaxCol},
          {"defaultColWidth", s.defaultColWidth},
          {"defaultRowHeight", s.defaultRowHeight},
          {"cols", cols},
          {"rows", rows},
          {"merges", merges},
          {"freezeRow", s.freezeRow},
          {"freezeCol", s.freezeCol},
          {"showGridLines", s.showGridLines},
          {"zoom", s.zoom},
          {"validations", validations}};
}

json cellInfoJson(const Workbook& wb, const Sheet& s, int row, int col) {
  const Cell* c = s.cell(row, col);
  std::string display;
  std::string edit;
  std::string formatted;
  if (c) {
    // A formula shows as "=" plus its text for both display and edit. An error value without a
    // formula gets only a display text: editText stays "".
    if (c->hasFormula()) {
      display = "=" + c->formula.str();
      edit = display;
    } else if (c->value.isError()) {
      display = c->value.errorCode();
    } else {
      display = valueText(c->value);
      edit = display;
    }
    // formatted comes from displayText (for example "12.5%" for 0.125 in a percent format), while
    // display holds the raw text. With no cell record, all three texts stay "".
    formatted = displayText(wb, s, *c);
  }
  return {{"ref", cellKey(row, col)},
          {"display", display},
          {"editText", edit},
          {"formatted", formatted},
          {"formula", c && c->hasFormula() ? json(c->formula.str()) : json(nullptr)},
          {"value", c ? valueToJson(c->value) : json(nullptr)},
          {"note", c ? notRecalculatedNote(*c) : std::string()}};
}

// The answer's style ids are indexes into its own "styles" array. They are built per call and are
// not workbook style ids.
json windowJson(const Session& session, const Workbook& wb, size_t sheetIndex, RangeRect r) {
  const Sheet& s = wb.sheets[sheetIndex];
  std::map<std::string, int> styleIndex;
  json styles = json::array();
  // Styles that give the same styleKey share one entry. Two cells with equal displayed styles get
  // the same id.
  auto styleRef = [&](const CellStyle& st) {
    std::string key = styleKey(st);
    auto it = styleIndex.find(key);
    if (it != styleIndex.end()) return it->second;
    int id = static_cast<int>(styles.size());
    styles.push_back(styleToJson(st));
    styleIndex.emplace(std::move(key), id);
    return id;
  };
  std::shared_ptr<ConditionalOverlay> overlay;
  // A conditional overlay is built only when the sheet has rules. Without rules every cell takes
  // its base style.
  if (!s.cf.empty()) overlay = overlayFor(session, wb, sheetIndex);
  json cells = json::array();
  s.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell& c) {
    if (col < r.c1 || col > r.c2) return;
    json extras = nullptr;
    int styleId = 0;
    if (overlay && overlay->covers(row, col)) {
      // A covered cell shows the rules' outcome on top of its base style. Any extra rule output
      // goes in "x".
      CfDisplay d = overlay->at(row, col, c.value, baseStyleOfCell(wb, s, row, col));
      styleId = styleRef(d.style);
      extras = conditionalExtrasJson(d);
    } else {
      styleId = styleRef(baseStyleOfCell(wb, s, row, col));
    }
    json entry = {
        {"r", row}, {"c", col}, {"t", displayText(wb, s, c)}, {"v", valueToJson(c.value)}, {"s", styleId}};
    // "f" and "x" appear only when they apply, which keeps the common entry to r, c, t, v and s.
    if (c.hasFormula()) entry["f"] = true;
    if (!extras.is_null()) entry["x"] = std::move(extras);
    cells.push_back(std::move(entry));
  });
  // Positions without a cell that rules still format (blanks, formulas over
  // other cells), with an empty value and the column's style.
  const double area = (static_cast<double>(r.r2) - r.r1 + 1) * (static_cast<double>(r.c2) - r.c1 + 1);
  // A window is what a screen shows; a larger request (a script) gets the cells only.
  if (overlay && area <= 100000) {
    for (int row = r.r1; row <= r.r2; ++row)
      for (int col = r.c1; col <= r.c2; ++col) {
        // Positions that hold a cell were already sent above. Uncovered positions have nothing to
        // show.
        if (s.cell(row, col) || !overlay->covers(row, col)) continue;
        CfDisplay d = overlay->at(row, col);
        // A covered position where no rule applied adds nothing.
        if (!d.applied) continue;
        json entry = {{"r", row}, {"c", col}, {"t", ""}, {"v", nullptr}, {"s", styleRef(d.style)}};
        json extras = conditionalExtrasJson(d);
        if (!extras.is_null()) entry["x"] = std::move(extras);
        cells.push_back(std::move(entry));
      }
  }
  // Styled columns without cell records still draw their fills and borders.
  json columnStyles = json::array();
  // Each column of the window is asked for its style, and style 0 is skipped. Entries are [column,
  // window style id].
  for (int col = r.c1; col <= r.c2; ++col) {
    auto sid = columnStyleAt(s, col);
    if (sid && *sid != 0) columnStyles.push_back(json::array({col, styleRef(styleAt(wb, *sid))}));
  }
  json rowStyles = json::array();
  // lower_bound starts at the first row record at or after r1, and the walk stops past r2. Only
  // the window's rows are read.
  for (auto it = s.rows->lower_bound(r.r1); it != s.rows->end() && it->first <= r.r2; ++it)
    if (it->second.styleId && *it->second.styleId != 0)
      rowStyles.push_back(json::array({it->first, styleRef(styleAt(wb, *it->second.styleId))}));
  json choices = json::array();
  for (const ListValidation& v : *s.validations) {
    if (v.type != "list") continue;
    // A validation outside the window answers null, keeping its place in the list without
    // computing its choices.
    if (v.r2 < r.r1 || v.r1 > r.r2 || v.c2 < r.c1 || v.c1 > r.c2) {
      choices.push_back(nullptr);
      continue;
    }
    choices.push_back(listChoices(wb, s, v));
  }
  return {{"range", rangeText(r)},        {"cells", cells},         {"styles", styles},
          {"columnStyles", columnStyles}, {"rowStyles", rowStyles}, {"choices", choices}};
}

}  // namespace

void registerViewCommands(CommandTable& t) {
  t.query("viewLayout", [](const Session& session, const Workbook& wb, const json& a) {
    return layoutJson(session, wb, argSheet(wb, a));
  });
  t.query("viewCells", [](const Session& session, const Workbook& wb, const json& a) {
    // The sheet goes by index because overlayFor takes the index.
    return windowJson(session, wb, argSheetIndex(wb, a), argRange(a, "range"));
  });
  t.query("cellInfo", [](const Session&, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    return cellInfoJson(wb, argSheet(wb, a), row, col);
  });
  t.query("functionHints", [](const Session&, const Workbook&, const json& a) {
    json out = json::array();
    for (const FunctionHint& h : functionHints(argString(a, "prefix")))
      out.push_back({{"name", h.name}, {"hint", h.hint}});
    return out;
  });
  t.query("scanReferences", [](const Session&, const Workbook&, const json& a) {
    std::string text = argString(a, "text");
    json out = json::array();
    for (const ScannedReference& ref : scanReferences(text)) {
      out.push_back({{"r1", ref.r1},
                     {"c1", ref.c1},
                     {"r2", ref.r2},
                     {"c2", ref.c2},
                     {"sheet", ref.sheet ? json(*ref.sheet) : json(nullptr)},
                     {"external", ref.external.has_value() || ref.book.has_value()},
                     {"start", utf16Length(std::string_view(text).substr(0, ref.start))},
                     {"end", utf16Length(std::string_view(text).substr(0, ref.end))}});
    }
    return out;
  });
  t.query("externalCellRef", [](const Session&, const Workbook&, const json& a) {
    ExternalBookRef ext;
    ext.file = argString(a, "file");
    // A path that is missing or not a string is ignored rather than rejected.
    if (a.contains("path") && a["path"].is_string()) ext.path = a["path"].get<std::string>();
    return json(externalCellRef(ext, argString(a, "sheet"), argString(a, "cell")));
  });
}

std::vector<std::string> listChoices(const Workbook& wb, const Sheet& sheet, const ListValidation& v) {
  std::string source = trim(v.source);
  // A source that is empty or all spaces has no choices.
  if (source.empty()) return {};
  bool parsed = false;
  // A leading '=' always means a range. An empty range, or text that does not parse, gives no
  // choices and never falls back to a list.
  if (source.front() == '=') return rangeValues(wb, sheet, source.substr(1), &parsed);
  std::string_view afterSheet = source;
  if (size_t bang = source.rfind('!'); bang != std::string::npos) afterSheet = afterSheet.substr(bang + 1);
  // Without '=', text that starts like a reference (after any sheet prefix) is tried as a range.
  // Only a non-empty result wins: "Z1:Z3" over empty cells falls through and becomes the single
  // choice "Z1:Z3".
  if (startsWithA1(afterSheet)) {
    auto values = rangeValues(wb, sheet, source, &parsed);
    if (!values.empty()) return values;
  }
  std::string list = source;
  // One leading and one trailing double quote are removed, so "\"Yes,No\"" splits like Yes,No.
  if (!list.empty() && list.front() == '"') list.erase(0, 1);
  if (!list.empty() && list.back() == '"') list.pop_back();
  std::vector<std::string> out;
  size_t start = 0;
  // The `<=` bound lets the text after the last comma become an item. When comma equals size,
  // start becomes size + 1 and the loop ends. Items are trimmed and empties dropped: "a, b,,c"
  // gives a, b, c.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = trim(std::string_view(list).substr(start, comma - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

}  // namespace ll
