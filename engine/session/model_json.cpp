/*
 * Turns the workbook model into JSON for dumps, the UI and tests, and parses borders, style
 * patches and page setups back from JSON. workbookToJson keeps only the chosen sheet and passes
 * the optional range to sheetToJson, which filters cells, merge masters and dirty marks by that
 * range and gives each cell its display text through cellToJson. The parsers build a fresh value
 * and throw CommandError on the first unknown key, wrong type or value outside the offered
 * choices, so the caller never receives a half-filled result. Absent optionals of workbooks and
 * sheets become JSON null through opt.
 */
#include "engine/session/model_json.h"

#include "engine/format/number_format.h"

namespace ll {

namespace {

// Maps an empty optional to JSON null rather than dropping the key, so every optional model field
// still appears in the output.
template <class T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json anchorToJson(const ChartAnchor& a) {
  return json{{"col", a.col}, {"row", a.row}, {"colOffPx", a.colOffPx}, {"rowOffPx", a.rowOffPx}};
}

// Each series keeps its own idx; the four references and the colour are null when unset. Both
// anchors are always written, even when the chart has no drawingPath or anchorIndex.
json chartToJson(const ChartModel& c) {
  json series = json::array();
  for (const ChartSeries& s : c.series)
    series.push_back(json{{"idx", s.idx},
                          {"titleRef", opt(s.titleRef)},
                          {"catRef", opt(s.catRef)},
                          {"valRef", opt(s.valRef)},
                          {"color", opt(s.color)}});
  return json{{"id", c.id},
              {"type", c.type},
              {"grouping", opt(c.grouping)},
              {"series", series},
              {"from", anchorToJson(c.from)},
              {"to", anchorToJson(c.to)},
              {"drawingPath", opt(c.drawingPath)},
              {"anchorIndex", opt(c.anchorIndex)},
              {"dirtyAnchor", c.dirtyAnchor}};
}

// The rule's dxf goes through stylePatchToJson, so only the style fields the rule sets are
// written. Ranges are written corner for corner, without normalizing.
json ruleToJson(const ConditionalRule& r) {
  json ranges = json::array();
  for (const RangeRect& x : r.ranges) ranges.push_back(rangeToJson(x));
  return json{{"type", r.type},           {"operator", opt(r.op)},   {"formula", opt(r.formula)},
              {"rank", opt(r.rank)},      {"percent", r.percent},    {"bottom", r.bottom},
              {"priority", r.priority},   {"stopIfTrue", r.stopIfTrue}, {"dxf", stylePatchToJson(r.dxf)},
              {"ranges", ranges}};
}

json validationToJson(const ListValidation& v) {
  return json{{"r1", v.r1},         {"c1", v.c1},         {"r2", v.r2},
              {"c2", v.c2},         {"type", v.type},     {"source", v.source},
              {"allowBlank", v.allowBlank}};
}

json themeToJson(const ThemeColors& t) {
  return json{{"dk1", t.dk1},         {"lt1", t.lt1},         {"dk2", t.dk2},         {"lt2", t.lt2},
              {"accent1", t.accent1}, {"accent2", t.accent2}, {"accent3", t.accent3}, {"accent4", t.accent4},
              {"accent5", t.accent5}, {"accent6", t.accent6}, {"hlink", t.hlink},     {"folHlink", t.folHlink}};
}

// Produces the same shape as matchReportToJson; workbookToJson uses it for the `match` field.
json matchToJson(const MatchReport& m) {
  json by = json::object();
  for (const auto& [fn, fm] : m.byFunction) by[fn] = json{{"total", fm.total}, {"matched", fm.matched}};
  return json{{"total", m.total},   {"matched", m.matched}, {"mismatched", m.mismatched}, {"errors", m.errors},
              {"skipped", m.skipped}, {"byFunction", by},   {"percent", m.percent}};
}

json linkToJson(const ExternalLink& l) {
  return json{{"index", l.index},
              {"target", l.target},
              {"displayName", l.displayName},
              {"status", l.status},
              {"resolvedPath", opt(l.resolvedPath)}};
}

// With no range every cell counts. Once a range is given, for example rows 2..5 and columns 1..3,
// the cell (4, 7) is dropped because its column is outside 1..3.
bool inRange(const std::optional<RangeRect>& range, int row, int col) { return !range || range->contains(row, col); }

// Converts the library's type exception into a CommandError that names the field. The arithmetic
// conversions also accept booleans and truncate fractions, so typed<int> on 1.7 gives 1.
template <class T>
T typed(const json& j, const char* field) {
  try {
    return j.get<T>();
  } catch (const json::exception&) {
    throw CommandError(std::string("style field `") + field + "` has the wrong type");
  }
}

}  // namespace

// Writes the corners exactly as stored. sheetToJson normalizes its filter range but leaves each
// merge as it is.
json rangeToJson(const RangeRect& r) { return json{{"r1", r.r1}, {"c1", r.c1}, {"r2", r.r2}, {"c2", r.c2}}; }

// The number format comes from the style resolved for the cell's position by baseStyleOfCell, not
// from cell.styleId alone. The workbook's date1904 flag is passed along so date serials are read
// in the right system.
std::string displayText(const Workbook& wb, const Sheet& sheet, const Cell& cell) {
  return formatValue(cell.value, baseStyleOfCell(wb, sheet, cell.row, cell.col).numFmt, wb.date1904);
}

// value and cached are always present, null when empty. formula, formulaRaw and a type other than
// None are added only when set, which keeps dumps of large sheets small.
json cellToJson(const Workbook& wb, const Sheet& sheet, const Cell& cell) {
  json j{{"row", cell.row},
         {"col", cell.col},
         {"value", valueToJson(cell.value)},
         {"cached", valueToJson(cell.cached)},
         {"styleId", cell.styleId}};
  if (cell.formula) j["formula"] = cell.formula.str();
  if (cell.formulaRaw) j["formulaRaw"] = cell.formulaRaw.str();
  if (cell.type != CellType::None) j["type"] = cellTypeName(cell.type);
  j["text"] = displayText(wb, sheet, cell);
  return j;
}

// Writes only the sides stored in the Border, each as a style and colour pair; a side with no line
// gets no key.
json borderToJson(const Border& b) {
  json j = json::object();
  for (const auto& [side, line] : b) j[side] = json{{"style", line.style}, {"color", line.color}};
  return j;
}

// A null side is skipped, so it is absent from the result rather than stored empty. When the
// colour is missing or not a string it becomes "#000000". For example, {"top": {"style": "thin"}}
// yields only a thin black top line.
Border borderFromJson(const json& j) {
  if (!j.is_object()) throw CommandError("`border` must be an object of sides");
  Border b;
  for (const auto& [side, line] : j.items()) {
    if (side != "left" && side != "right" && side != "top" && side != "bottom")
      throw CommandError("unknown border side " + side);
    if (line.is_null()) continue;
    if (!line.is_object() || !line.contains("style") || !line["style"].is_string())
      throw CommandError("border side " + side + " needs a `style`");
    BorderLine bl;
    bl.style = line["style"].get<std::string>();
    if (line.contains("color") && line["color"].is_string()) bl.color = line["color"].get<std::string>();
    else bl.color = "#000000";
    b[side] = bl;
  }
  return b;
}

// The full style with every field, unlike a patch; fill is null when the style has none.
json styleToJson(const CellStyle& s) {
  return json{{"fontName", s.fontName},
              {"fontSize", s.fontSize},
              {"bold", s.bold},
              {"italic", s.italic},
              {"underline", s.underline},
              {"strike", s.strike},
              {"fontColor", s.fontColor},
              {"fill", opt(s.fill)},
              {"hAlign", s.hAlign},
              {"vAlign", s.vAlign},
              {"wrap", s.wrap},
              {"textRotation", s.textRotation},
              {"border", borderToJson(s.border)},
              {"numFmtId", s.numFmtId},
              {"numFmt", s.numFmt},
              {"hidden", s.hidden}};
}

// Keys are dispatched one by one and the first bad key throws, discarding the whole patch. A null
// fill is stored as a fill that is present but empty, and stylePatchToJson writes it back as null.
// That way "remove the fill" survives a round trip, while a missing key leaves the fill unchanged.
StylePatch stylePatchFromJson(const json& j) {
  if (!j.is_object()) throw CommandError("a style patch must be an object");
  StylePatch p;
  for (const auto& [k, v] : j.items()) {
    const char* f = k.c_str();
    if (k == "fontName") p.fontName = typed<std::string>(v, f);
    else if (k == "fontSize") p.fontSize = typed<double>(v, f);
    else if (k == "bold") p.bold = typed<bool>(v, f);
    else if (k == "italic") p.italic = typed<bool>(v, f);
    else if (k == "underline") p.underline = typed<bool>(v, f);
    else if (k == "strike") p.strike = typed<bool>(v, f);
    else if (k == "fontColor") p.fontColor = typed<std::string>(v, f);
    else if (k == "fill") p.fill = v.is_null() ? std::optional<std::string>() : typed<std::string>(v, f);
    else if (k == "hAlign") p.hAlign = typed<std::string>(v, f);
    else if (k == "vAlign") p.vAlign = typed<std::string>(v, f);
    else if (k == "wrap") p.wrap = typed<bool>(v, f);
    else if (k == "textRotation") p.textRotation = typed<double>(v, f);
    else if (k == "border") p.border = borderFromJson(v);
    else if (k == "numFmtId") p.numFmtId = typed<int>(v, f);
    else if (k == "numFmt") p.numFmt = typed<std::string>(v, f);
    else if (k == "hidden") p.hidden = typed<bool>(v, f);
    else throw CommandError("unknown style field " + k);
    if ((k == "bold" || k == "italic" || k == "underline" || k == "strike" || k == "wrap" || k == "hidden") &&
        !v.is_boolean())
      throw CommandError("style field `" + k + "` must be true or false");
    // typed<double> and typed<int> would turn true into 1, so this rejects booleans for numeric
    // fields. Without it, {"fontSize": true} would set the size to 1.
    if ((k == "fontSize" || k == "textRotation" || k == "numFmtId") && !v.is_number())
      throw CommandError("style field `" + k + "` must be a number");
  }
  return p;
}

// Writes only the fields the patch sets, so its output fed back to stylePatchFromJson gives the
// same patch.
json stylePatchToJson(const StylePatch& p) {
  json j = json::object();
  if (p.fontName) j["fontName"] = *p.fontName;
  if (p.fontSize) j["fontSize"] = *p.fontSize;
  if (p.bold) j["bold"] = *p.bold;
  if (p.italic) j["italic"] = *p.italic;
  if (p.underline) j["underline"] = *p.underline;
  if (p.strike) j["strike"] = *p.strike;
  if (p.fontColor) j["fontColor"] = *p.fontColor;
  if (p.fill) j["fill"] = opt(*p.fill);
  if (p.hAlign) j["hAlign"] = *p.hAlign;
  if (p.vAlign) j["vAlign"] = *p.vAlign;
  if (p.wrap) j["wrap"] = *p.wrap;
  if (p.textRotation) j["textRotation"] = *p.textRotation;
  if (p.border) j["border"] = borderToJson(*p.border);
  if (p.numFmtId) j["numFmtId"] = *p.numFmtId;
  if (p.numFmt) j["numFmt"] = *p.numFmt;
  if (p.hidden) j["hidden"] = *p.hidden;
  return j;
}

// Columns, rows, conditional rules, charts and validations are written whole; the range filters
// only cells, merges, merge masters and dirty cells. Rows are keyed by the row number as a decimal
// string.
json sheetToJson(const Workbook& wb, const Sheet& s, const std::optional<RangeRect>& range) {
  json columns = json::array();
  for (const ColumnSpan& c : s.columns)
    columns.push_back(json{
        {"min", c.min}, {"max", c.max}, {"width", c.width}, {"hidden", c.hidden}, {"styleId", opt(c.styleId)}});
  json rows = json::object();
  for (const auto& [r, info] : *s.rows)
    rows[std::to_string(r)] = json{{"row", info.row},
                                   {"height", info.height},
                                   {"hidden", info.hidden},
                                   {"styleId", opt(info.styleId)},
                                   {"customHeight", info.customHeight}};
  // Normalizing lets a range given with reversed corners, such as rows 5 to 2, filter the same
  // cells as rows 2 to 5.
  std::optional<RangeRect> rect = range ? std::optional<RangeRect>(range->normalized()) : std::nullopt;
  json cells = json::object();
  auto addCell = [&](int r, int c, const Cell& cell) {
    if (inRange(rect, r, c)) cells[cellKey(r, c)] = cellToJson(wb, s, cell);
  };
  // forEachInRows visits only rows r1..r2; inRange inside addCell then drops the columns outside
  // the range.
  if (rect) s.cells.forEachInRows(rect->r1, rect->r2, addCell);
  else s.cells.forEach(addCell);
  json merges = json::array();
  for (const RangeRect& m : s.merges)
    if (!rect || m.intersects(*rect)) merges.push_back(rangeToJson(m));
  json mergeMaster = json::object();
  // Each covered cell is keyed to the cellKey of its merge's master cell, and only covered cells
  // that lie inside the range are written.
  s.mergeMaster.forEach([&](int r, int c, const MergeRef& m) {
    if (inRange(rect, r, c)) mergeMaster[cellKey(r, c)] = cellKey(m.row, m.col);
  });
  json cf = json::array();
  for (const ConditionalRule& rule : s.cf) cf.push_back(ruleToJson(rule));
  json charts = json::array();
  for (const ChartModel& ch : s.charts) charts.push_back(chartToJson(ch));
  json validations = json::array();
  // A sheet without validations gives an empty array, while one without a page setup gives null.
  if (s.validations)
    for (const ListValidation& v : *s.validations) validations.push_back(validationToJson(v));
  json pageSetup = nullptr;
  if (s.pageSetup)
    pageSetup = pageSetupToJson(*s.pageSetup);
  json dirtyCells = json::array();
  // The stored char of each dirty mark is ignored; only the position matters, written as a
  // cellKey.
  s.dirtyCells.forEach([&](int r, int c, char) {
    if (inRange(rect, r, c)) dirtyCells.push_back(cellKey(r, c));
  });
  return json{{"name", s.name},
              {"index", s.index},
              {"columns", columns},
              {"rows", rows},
              {"cells", cells},
              {"merges", merges},
              {"mergeMaster", mergeMaster},
              {"cf", cf},
              {"charts", charts},
              {"validations", validations},
              {"showGridLines", s.showGridLines},
              {"zoom", s.zoom},
              {"defaultColWidth", s.defaultColWidth},
              {"defaultRowHeight", s.defaultRowHeight},
              {"viewMaxCol", s.viewMaxCol},
              {"viewMaxRow", s.viewMaxRow},
              {"freezeRow", s.freezeRow},
              {"freezeCol", s.freezeCol},
              {"tabColor", opt(s.tabColor)},
              {"autoFilter", s.autoFilter ? rangeToJson(*s.autoFilter) : json(nullptr)},
              {"pageSetup", pageSetup},
              {"dirtyCells", dirtyCells},
              {"dirtyCols", s.dirtyCols},
              {"dirtyRows", s.dirtyRows},
              {"dirtyMerges", s.dirtyMerges},
              {"dirtyStructure", s.dirtyStructure},
              {"dirtyCf", s.dirtyCf},
              {"dirtyValidations", s.dirtyValidations},
              {"dirtyView", s.dirtyView},
              {"dirtyDrawings", s.dirtyDrawings}};
}

json workbookToJson(const Workbook& wb, const WorkbookJsonOptions& options) {
  // The sheet name is checked first, so an unknown name throws before any output is built.
  if (options.sheet && !wb.sheet(*options.sheet)) throw CommandError("no sheet named " + *options.sheet);
  json sheets = json::array();
  json filename = json::object();
  // With a sheet option, sheets, filenameForCell and sheetByName all list only that sheet. Styles,
  // theme and links are still written for the whole workbook.
  for (const Sheet& s : wb.sheets) {
    if (options.sheet && s.name != *options.sheet) continue;
    sheets.push_back(sheetToJson(wb, s, options.range));
    filename[s.name] = filenameForCell(wb, s.name);
  }
  json byName = json::object();
  for (const auto& [name, pos] : wb.sheetByName)
    if (!options.sheet || name == *options.sheet) byName[name] = pos;
  json styles = json::array();
  for (const CellStyle& st : wb.styles) styles.push_back(styleToJson(st));
  json links = nullptr;
  // A null externalLinks stays null, separate from an empty list, so a reader can tell "no links
  // part" from "no links".
  if (wb.externalLinks) {
    links = json::array();
    for (const ExternalLink& l : *wb.externalLinks) links.push_back(linkToJson(l));
  }
  // A loaded linked workbook is named by its path; its content is its own file.
  json books = json::object();
  for (const auto& [path, book] : wb.externalBooks) books[path] = book ? json(book->name) : json(nullptr);
  return json{{"name", wb.name},
              {"sheets", sheets},
              {"sheetByName", byName},
              {"styles", styles},
              {"theme", themeToJson(wb.theme)},
              {"filenameForCell", filename},
              {"activeIndex", wb.activeIndex},
              {"date1904", wb.date1904},
              {"dirty", wb.dirty},
              {"sourcePath", opt(wb.sourcePath)},
              {"stylesDirty", wb.stylesDirty},
              {"externalLinks", links},
              {"externalBooks", books},
              {"externalMode", opt(wb.externalMode)},
              {"externalLinksDirty", wb.externalLinksDirty},
              {"match", wb.match ? matchToJson(*wb.match) : json(nullptr)}};
}

// Same shape as the `match` field that workbookToJson writes; the header documents it.
json matchReportToJson(const MatchReport& r) {
  json by = json::object();
  for (const auto& [name, m] : r.byFunction) by[name] = {{"total", m.total}, {"matched", m.matched}};
  return {{"total", r.total},   {"matched", r.matched}, {"mismatched", r.mismatched}, {"errors", r.errors},
          {"skipped", r.skipped}, {"byFunction", by},   {"percent", r.percent}};
}

json pageSetupToJson(const PageSetup& p) {
  return json{{"size", p.size},
              {"orientation", p.orientation},
              {"margins",
               {{"top", p.margins.top},
                {"bottom", p.margins.bottom},
                {"left", p.margins.left},
                {"right", p.margins.right},
                {"header", p.margins.header},
                {"footer", p.margins.footer}}},
              {"fit", p.fit},
              {"printGridlines", p.printGridlines},
              {"header", p.header},
              {"footer", p.footer}};
}

// Starts from a copy of base, so each field left out keeps base's value and base itself is never
// changed, even when a later field throws. Unknown top-level keys and unknown margin names are
// ignored, unlike in style patches.
PageSetup pageSetupFromJson(const json& j, const PageSetup& base) {
  if (!j.is_object()) throw CommandError("a page setup must be an object");
  PageSetup p = base;
  // Accepts the field only when it is a string equal to one of the allowed words; the comparison
  // is case-sensitive, so "A4" is rejected. For example, {"orientation": "landscape"} over a
  // letter portrait base gives letter landscape.
  auto choice = [&](const char* field, std::string& out, std::initializer_list<const char*> allowed) {
    if (!j.contains(field)) return;
    if (!j[field].is_string()) throw CommandError(std::string("`") + field + "` must be a text");
    std::string v = j[field].get<std::string>();
    for (const char* a : allowed)
      if (v == a) {
        out = v;
        return;
      }
    throw CommandError(std::string("unknown ") + field + " " + v);
  };
  choice("size", p.size, {"letter", "legal", "a4"});
  choice("orientation", p.orientation, {"portrait", "landscape"});
  choice("fit", p.fit, {"width", "page", "actual"});
  if (j.contains("printGridlines")) {
    if (!j["printGridlines"].is_boolean()) throw CommandError("`printGridlines` must be true or false");
    p.printGridlines = j["printGridlines"].get<bool>();
  }
  // The ternary picks the header or footer member by the field's name, so one loop handles both
  // strings.
  for (const char* field : {"header", "footer"})
    if (j.contains(field)) {
      if (!j[field].is_string()) throw CommandError(std::string("`") + field + "` must be a text");
      (std::string(field) == "header" ? p.header : p.footer) = j[field].get<std::string>();
    }
  if (j.contains("margins")) {
    const json& m = j["margins"];
    if (!m.is_object()) throw CommandError("`margins` must be an object");
    // The table pairs each margin name with a pointer into p. Copying a pair in the loop still
    // writes through that pointer to p's margin.
    for (auto [name, slot] : {std::pair<const char*, double*>{"top", &p.margins.top}, {"bottom", &p.margins.bottom},
                              {"left", &p.margins.left}, {"right", &p.margins.right},
                              {"header", &p.margins.header}, {"footer", &p.margins.footer}})
      if (m.contains(name)) {
        // A margin of zero is accepted; only a non-number or a negative value throws, and the
        // margins set before it are dropped along with p.
        if (!m[name].is_number() || m[name].get<double>() < 0)
          throw CommandError(std::string("margin `") + name + "` must be a number of inches");
        *slot = m[name].get<double>();
      }
  }
  return p;
}

}  // namespace ll
