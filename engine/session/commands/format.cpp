// Session commands for the formatting commands: each is one edit (one
// commit), so the UI only binds them.
#include "engine/format/number_format.h"
#include "engine/format/style_commands.h"
#include "engine/format/style_of_cell.h"
#include "engine/format/style_presets.h"
#include "engine/session/conditional_view.h"
#include "engine/session/model_json.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/session.h"

namespace ll {

namespace {

// Refuses anything that is not text before parsing, and names the text when parsing fails; for
// example, "A1:ZZZZZ" is refused here.
RangeRect rangeFrom(const json& j) {
  if (!j.is_string()) throw CommandError("a range must be text such as \"A1:C9\"");
  auto r = parseRangeText(j.get<std::string>());
  if (!r) throw CommandError("bad range `" + j.get<std::string>() + "`");
  return r->normalized();
}

// {range: "A1:C3"} or {ranges: ["A1:B2", "D4"], active: "B2"}; the active
// cell defaults to the top-left cell of the last rectangle.
StyleSelection argSelection(const json& args) {
  StyleSelection sel;
  // When both keys are present, "ranges" wins over "range". An empty list is refused, so
  // sel.last() always has a rectangle.
  if (args.contains("ranges")) {
    const json& rs = args.at("ranges");
    if (!rs.is_array() || rs.empty()) throw CommandError("`ranges` must be a non-empty list of ranges");
    for (const json& r : rs) sel.ranges.push_back(rangeFrom(r));
  } else {
    sel.ranges.push_back(argRange(args, "range").normalized());
  }
  // An explicit active cell is taken as given, without checking that it lies inside any of the
  // ranges.
  if (args.contains("active")) {
    auto [row, col] = argCell(args, "active");
    sel.activeRow = row;
    sel.activeCol = col;
  } else {
    // For example, ranges ["D4", "A1:B2"] with no active key make A1 the active cell.
    sel.activeRow = sel.last().r1;
    sel.activeCol = sel.last().c1;
  }
  return sel;
}

// The active cell's style as shown, conditional formats included: what the
// toggles start from.
CellStyle activeStyle(const Workbook& wb, size_t sheetIndex, const StyleSelection& sel) {
  // Calls displayedStyleAt without the overlay argument that the displayedStyle query passes.
  return displayedStyleAt(wb, sheetIndex, sel.activeRow, sel.activeCol);
}

// A full style as sent back by the painter; absent fields take defaults.
CellStyle styleFromJson(const json& j) {
  if (!j.is_object()) throw CommandError("`style` must be an object");
  // Starts from a default CellStyle, so absent keys take the defaults and not the cell's current
  // style.
  CellStyle s;
  // json's value() throws on a type mismatch. Each such error is mapped to one CommandError.
  try {
    s.fontName = j.value("fontName", s.fontName);
    s.fontSize = j.value("fontSize", s.fontSize);
    s.bold = j.value("bold", s.bold);
    s.italic = j.value("italic", s.italic);
    s.underline = j.value("underline", s.underline);
    s.strike = j.value("strike", s.strike);
    s.fontColor = j.value("fontColor", s.fontColor);
    // An explicit null fill is accepted and leaves the default, so a style with no fill
    // round-trips.
    if (j.contains("fill") && !j.at("fill").is_null()) s.fill = j.at("fill").get<std::string>();
    s.hAlign = j.value("hAlign", s.hAlign);
    s.vAlign = j.value("vAlign", s.vAlign);
    s.wrap = j.value("wrap", s.wrap);
    s.textRotation = j.value("textRotation", s.textRotation);
    // Only the four sides are read and other keys are skipped. A side missing style or color takes
    // "thin" or "#000000".
    if (j.contains("border") && j.at("border").is_object())
      for (const auto& [side, line] : j.at("border").items()) {
        if (side != "left" && side != "right" && side != "top" && side != "bottom") continue;
        s.border[side] = BorderLine{line.value("style", std::string("thin")), line.value("color", std::string("#000000"))};
      }
    s.numFmtId = j.value("numFmtId", s.numFmtId);
    s.numFmt = j.value("numFmt", s.numFmt);
    s.hidden = j.value("hidden", s.hidden);
  } catch (const json::exception&) {
    throw CommandError("`style` has a field of the wrong type");
  }
  return s;
}

// A null value gives nullopt, which the fill patch uses to remove the fill. Any other non-text
// value throws.
std::optional<std::string> optionalColor(const json& args, const char* name) {
  const json& j = arg(args, name);
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) throw CommandError(std::string("`") + name + "` must be a colour text or null");
  return j.get<std::string>();
}

// Registers an edit that applies a patch built from the active cell's style.
void registerPatchEdit(CommandTable& t, const std::string& op,
                       StylePatch (*build)(const CellStyle& current, const json& args)) {
  // The patch is built once from the style shown at the active cell and then applied to the whole
  // selection. So a toggle on mixed cells makes them uniform: if the active cell is bold, every
  // selected cell loses bold.
  t.edit(op, [build](Workbook& wb, const json& args) {
    Sheet& sheet = argSheet(wb, args);
    const StyleSelection sel = argSelection(args);
    formatSelection(wb, sheet, sel, build(activeStyle(wb, argSheetIndex(wb, args), sel), args));
  });
}

// Builds an inclusive list of indices, so 2 and 4 give {2, 3, 4}. When a is greater than b, the
// list is empty.
std::vector<int> spanOf(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

}  // namespace

void registerFormatCommands(CommandTable& t) {
  // These lambdas capture nothing, so they convert to the function pointer registerPatchEdit
  // takes. The style-dependent ones read the active cell's displayed style.
  registerPatchEdit(t, "toggleBold", [](const CellStyle& c, const json&) { return toggleBoldPatch(c); });
  registerPatchEdit(t, "toggleItalic", [](const CellStyle& c, const json&) { return toggleItalicPatch(c); });
  registerPatchEdit(t, "toggleUnderline", [](const CellStyle& c, const json&) { return toggleUnderlinePatch(c); });
  registerPatchEdit(t, "toggleStrike", [](const CellStyle& c, const json&) { return toggleStrikePatch(c); });
  registerPatchEdit(t, "toggleWrap", [](const CellStyle& c, const json&) { return toggleWrapPatch(c); });
  // Steps from the current size. In the tests a size of 72 stays 72 on increase, and the next
  // decrease gives 71.
  registerPatchEdit(t, "increaseFontSize", [](const CellStyle& c, const json&) { return stepFontSizePatch(c, +1); });
  registerPatchEdit(t, "decreaseFontSize", [](const CellStyle& c, const json&) { return stepFontSizePatch(c, -1); });
  registerPatchEdit(t, "setFontName", [](const CellStyle&, const json& args) {
    StylePatch p;
    p.fontName = argString(args, "name");
    return p;
  });
  registerPatchEdit(t, "setFontSize", [](const CellStyle&, const json& args) {
    const double size = argNumber(args, "size");
    // The negated test also refuses NaN, which compares false against both bounds.
    if (!(size > 0 && size <= 409)) throw CommandError("font size must be between 1 and 409");
    StylePatch p;
    p.fontSize = size;
    return p;
  });
  registerPatchEdit(t, "setFontColor", [](const CellStyle&, const json& args) {
    StylePatch p;
    p.fontColor = argString(args, "color");
    return p;
  });
  registerPatchEdit(t, "setFillColor", [](const CellStyle&, const json& args) {
    StylePatch p;
    p.fill = optionalColor(args, "color");
    return p;
  });
  registerPatchEdit(t, "setHAlign", [](const CellStyle&, const json& args) {
    const std::string a = argString(args, "align");
    // "general" is accepted alongside the three positions. "middle" is refused.
    if (a != "left" && a != "center" && a != "right" && a != "general")
      throw CommandError("`align` must be left, center, right or general");
    StylePatch p;
    p.hAlign = a;
    return p;
  });
  registerPatchEdit(t, "setVAlign", [](const CellStyle&, const json& args) {
    const std::string a = argString(args, "align");
    if (a != "top" && a != "center" && a != "bottom") throw CommandError("`align` must be top, center or bottom");
    StylePatch p;
    p.vAlign = a;
    return p;
  });
  registerPatchEdit(t, "applyCellStyle", [](const CellStyle&, const json& args) {
    const std::string name = argString(args, "name");
    // The preset's stored patch is returned as is, without looking at the current style.
    const CellStylePreset* preset = findCellStylePreset(name);
    if (!preset) throw CommandError("no cell style named `" + name + "`");
    return preset->patch;
  });
  // {fmt, fmtId} or {preset: "currency"}.
  registerPatchEdit(t, "setNumberFormat", [](const CellStyle&, const json& args) {
    StylePatch p;
    // A preset takes precedence over fmt. An unknown preset throws even when fmt is also given.
    if (args.contains("preset")) {
      const std::string id = argString(args, "preset");
      for (const NumberFormatPreset& pr : numberFormatPresets())
        if (pr.id == id) {
          p.numFmt = pr.fmt;
          p.numFmtId = pr.fmtId;
          return p;
        }
      throw CommandError("no number format preset `" + id + "`");
    }
    p.numFmt = argString(args, "fmt");
    // When fmtId is absent, the format is marked as custom with kCustomNumFmtId.
    p.numFmtId = args.contains("fmtId") ? argInt(args, "fmtId") : kCustomNumFmtId;
    return p;
  });
  registerPatchEdit(t, "stepDecimals", [](const CellStyle& c, const json& args) {
    const int dir = argInt(args, "direction");
    // Only a single step either way is allowed, so a direction of 2 is refused.
    if (dir != 1 && dir != -1) throw CommandError("`direction` must be 1 or -1");
    // Works from the active cell's format. For example, the currency format "$"#,##0.00 steps to
    // "$"#,##0.000.
    const NumberFormatChoice next = stepDecimals(c.numFmt, dir);
    StylePatch p;
    p.numFmt = next.fmt;
    p.numFmtId = next.fmtId;
    return p;
  });

  // Unlike the patch edits, this takes one range and a patch object. The patch is applied across
  // the range's row and column spans, and replaceBorder defaults to false.
  t.edit("formatCells", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    StylePatch patch = stylePatchFromJson(arg(a, "patch"));
    applyStylePatch(wb, s, spanOf(r.r1, r.r2), spanOf(r.c1, r.c2), patch, argBool(a, "replaceBorder", false));
  });
  t.edit("clearConditionalRules", [](Workbook& wb, const json& a) {
    clearConditionalRules(argSheet(wb, a), argRange(a, "range"));
  });
  t.edit("mergeAndCenter", [](Workbook& wb, const json& args) {
    Sheet& sheet = argSheet(wb, args);
    // Only the last rectangle of the selection is merged.
    mergeAndCenter(wb, sheet, argSelection(args).last());
  });
  t.edit("applyBorderPreset", [](Workbook& wb, const json& args) {
    Sheet& sheet = argSheet(wb, args);
    const std::string id = argString(args, "preset");
    // An unknown preset makes applyBorderPreset return false, and the edit then throws.
    if (!applyBorderPreset(wb, sheet, argSelection(args), id)) throw CommandError("no border preset `" + id + "`");
  });
  t.edit("addQuickRule", [](Workbook& wb, const json& args) {
    Sheet& sheet = argSheet(wb, args);
    const std::string choice = argString(args, "choice");
    std::optional<std::string> value;
    // Only gt, lt and eq need a value, and a missing one throws through argString. Other choices
    // ignore the value, and any choice addQuickRule does not know throws, even with a value.
    if (choice == "gt" || choice == "lt" || choice == "eq") value = argString(args, "value");
    if (!addQuickRule(sheet, argSelection(args), choice, value))
      throw CommandError("no quick rule `" + choice + "`");
  });
  // {sheet, cell: "B2", style: {...}}: the painter's stored style on one cell.
  t.edit("applyFormatPainter", [](Workbook& wb, const json& args) {
    Sheet& sheet = argSheet(wb, args);
    auto [row, col] = argCell(args, "cell");
    // The style sent is a full style built by styleFromJson, applied to the one cell only.
    applyFormatPainter(wb, sheet, row, col, styleFromJson(arg(args, "style")));
  });

  // The displayed style of a cell (conditional formats included): what
  // toggles, the painter and the ribbon's state read.
  t.query("displayedStyle", [](const Session& session, const Workbook& wb, const json& args) {
    // Unlike activeStyle, this passes the session's conditional overlay for the sheet to
    // displayedStyleAt.
    const size_t index = argSheetIndex(wb, args);
    auto [row, col] = argCell(args, "cell");
    return styleToJson(displayedStyleAt(wb, index, row, col, overlayFor(session, wb, index).get()));
  });
  t.query("formatValue", [](const Session&, const Workbook&, const json& args) {
    // The code defaults to "General". The value goes through valueFromJson, so an error object
    // formats as its error text, such as "#N/A".
    return json(formatValue(valueFromJson(arg(args, "value")), args.value("code", std::string("General"))));
  });
  t.query("formatChoices", [](const Session&, const Workbook&, const json&) {
    json fills = json::array();
    // Empty swatch entries are kept as JSON null, so the list keeps its positions.
    for (const auto& f : fillSwatches()) fills.push_back(f ? json(*f) : json(nullptr));
    json borders = json::array();
    for (const auto& b : borderPresets()) borders.push_back({{"id", b.id}, {"label", b.label}});
    json rules = json::array();
    for (const auto& r : quickRuleChoices()) rules.push_back({{"value", r.id}, {"label", r.label}});
    json styles = json::array();
    for (const auto& s : cellStylePresets()) styles.push_back(s.name);
    json numbers = json::array();
    for (const auto& n : numberFormatPresets())
      numbers.push_back({{"id", n.id}, {"label", n.label}, {"fmt", n.fmt}, {"fmtId", n.fmtId}});
    return json{{"fontNameChoices", fontNameChoices()},
                {"fontSizeChoices", fontSizeChoices()},
                {"fontColorSwatches", fontColorSwatches()},
                {"fillSwatches", fills},
                {"borderPresets", borders},
                {"cellStylePresets", styles},
                {"quickRuleChoices", rules},
                {"numberFormatPresets", numbers}};
  });
}

}  // namespace ll
