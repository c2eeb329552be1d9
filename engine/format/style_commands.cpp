// Formatting commands: model operations and their session commands.
#include "engine/format/style_commands.h"

#include <algorithm>
#include <set>

#include "engine/format/style_of_cell.h"
#include "engine/format/style_presets.h"

namespace ll {

namespace {

// Every index from `from` to `to` inclusive, for example span(2, 4) gives {2, 3, 4}; callers pass
// normalized bounds, so from <= to.
std::vector<int> span(int from, int to) {
  std::vector<int> v;
  v.reserve(static_cast<size_t>(to - from + 1));
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace

// The last range is first patched as one block of its rows and columns; with two or more ranges,
// every distinct cell of every range, the last included, is then patched on its own, and the done
// set keeps a cell shared by overlapping ranges to a single patch.
void formatSelection(Workbook& wb, Sheet& sheet, const StyleSelection& sel, const StylePatch& patch) {
  if (sel.ranges.empty()) return;
  const RangeRect last = sel.last().normalized();
  applyStylePatch(wb, sheet, span(last.r1, last.r2), span(last.c1, last.c2), patch);
  if (sel.ranges.size() < 2) return;
  std::set<CellAddr> done;
  for (const RangeRect& raw : sel.ranges) {
    const RangeRect r = raw.normalized();
    for (int row = r.r1; row <= r.r2; ++row)
      for (int col = r.c1; col <= r.c2; ++col)
        if (done.insert(packAddr(row, col)).second) applyStylePatch(wb, sheet, {row}, {col}, patch);
  }
}

// Each toggle patch sets only its one attribute, to the opposite of the value in the current
// style.
StylePatch toggleBoldPatch(const CellStyle& current) {
  StylePatch p;
  p.bold = !current.bold;
  return p;
}
StylePatch toggleItalicPatch(const CellStyle& current) {
  StylePatch p;
  p.italic = !current.italic;
  return p;
}
StylePatch toggleUnderlinePatch(const CellStyle& current) {
  StylePatch p;
  p.underline = !current.underline;
  return p;
}
StylePatch toggleStrikePatch(const CellStyle& current) {
  StylePatch p;
  p.strike = !current.strike;
  return p;
}
StylePatch toggleWrapPatch(const CellStyle& current) {
  StylePatch p;
  p.wrap = !current.wrap;
  return p;
}

// A size of zero or less counts as 12; the step is one point, clamped to 6..72, so 72 stepped up
// stays 72 and 6.5 stepped down gives 6.
StylePatch stepFontSizePatch(const CellStyle& current, int direction) {
  const double size = current.fontSize > 0 ? current.fontSize : 12;
  StylePatch p;
  p.fontSize = direction > 0 ? std::min(72.0, size + 1) : std::max(6.0, size - 1);
  return p;
}

// Only the top-left cell of the merged range gets the centered alignment.
void mergeAndCenter(Workbook& wb, Sheet& sheet, const RangeRect& rect) {
  const RangeRect r = rect.normalized();
  mergeCells(sheet, r);
  StylePatch p;
  p.hAlign = "center";
  applyStylePatch(wb, sheet, {r.r1}, {r.c1}, p);
}

// Returns false and changes nothing for an unknown id or an empty selection. Each cell of the last
// range starts from its current border, so presets other than none and all keep the edges they do
// not set; top, left, right and bottom use the id itself as the edge key.
bool applyBorderPreset(Workbook& wb, Sheet& sheet, const StyleSelection& sel, const std::string& id) {
  static const std::set<std::string> known = {"none", "all",  "outside", "bottom",
                                              "top",  "left", "right",   "thick-bottom"};
  if (!known.count(id) || sel.ranges.empty()) return false;
  const RangeRect r = sel.last().normalized();
  for (int row = r.r1; row <= r.r2; ++row) {
    for (int col = r.c1; col <= r.c2; ++col) {
      Border b = styleOfCell(wb, sheet, row, col).border;
      if (id == "none") {
        b.clear();
      } else if (id == "all") {
        b = {{"left", thinLine()}, {"right", thinLine()}, {"top", thinLine()}, {"bottom", thinLine()}};
      } else if (id == "thick-bottom") {
        b["bottom"] = mediumLine();
      } else if (id == "outside") {
        // Only edge cells get outside lines, so a one-cell range gets all four edges.
        if (col == r.c1) b["left"] = thinLine();
        if (col == r.c2) b["right"] = thinLine();
        if (row == r.r1) b["top"] = thinLine();
        if (row == r.r2) b["bottom"] = thinLine();
      } else {
        b[id] = thinLine();
      }
      StylePatch p;
      p.border = std::move(b);
      // The whole edited border map is sent, with replaceBorder set.
      applyStylePatch(wb, sheet, {row}, {col}, p, /*replaceBorder=*/true);
    }
  }
  return true;
}

std::string quickRuleFormula(const std::string& entered) {
  // As Excel's dialog stores it: a number as written, "=..." as a formula,
  // anything else as a text constant (so the rule compares text, not a name).
  if (parseNumericText(entered)) return trim(entered);
  // A leading "=" is dropped, so =A1 is stored as the formula A1.
  if (!entered.empty() && entered.front() == '=') return entered.substr(1);
  // Embedded quotes are doubled, so ab"c becomes "ab""c".
  std::string out = "\"";
  for (char ch : entered) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Only the last range gets the new rule, or has its rules removed for clear; gt, lt and eq need an
// entered value, and any other choice returns false without adding a rule.
bool addQuickRule(Sheet& sheet, const StyleSelection& sel, const std::string& choice,
                  const std::optional<std::string>& value) {
  if (sel.ranges.empty()) return false;
  const RangeRect r = sel.last().normalized();
  if (choice == "clear") {
    clearConditionalRules(sheet, r);
    return true;
  }
  ConditionalRule rule;
  rule.priority = 1;
  rule.stopIfTrue = false;
  rule.ranges = {r};
  if (choice == "top10") {
    rule.type = "top10";
    // The ten highest-ranked cells by count, not by percent, taken from the top.
    rule.rank = 10;
    rule.percent = false;
    rule.bottom = false;
    rule.dxf.fill = std::optional<std::string>("#FFEB9C");
    rule.dxf.fontColor = "#9C5700";
  } else if (choice == "gt" || choice == "lt" || choice == "eq") {
    if (!value) return false;  // the prompt was cancelled
    rule.type = "cellIs";
    rule.op = choice == "gt" ? "greaterThan" : choice == "lt" ? "lessThan" : "equal";
    rule.formula = quickRuleFormula(*value);
    rule.dxf.fill = std::optional<std::string>("#FFC7CE");
    rule.dxf.fontColor = "#9C0006";
  } else {
    return false;
  }
  addConditionalRule(sheet, rule);
  return true;
}

// Copies each style field listed here, so applying the patch sets those attributes outright rather
// than toggling or stepping them.
StylePatch fullPatch(const CellStyle& s) {
  StylePatch p;
  p.fontName = s.fontName;
  p.fontSize = s.fontSize;
  p.bold = s.bold;
  p.italic = s.italic;
  p.underline = s.underline;
  p.strike = s.strike;
  p.fontColor = s.fontColor;
  p.fill = s.fill;
  p.hAlign = s.hAlign;
  p.vAlign = s.vAlign;
  p.wrap = s.wrap;
  p.textRotation = s.textRotation;
  p.border = s.border;
  p.numFmtId = s.numFmtId;
  p.numFmt = s.numFmt;
  p.hidden = s.hidden;
  return p;
}

// Paints the style captured from the source cell onto one target cell.
void applyFormatPainter(Workbook& wb, Sheet& sheet, int row, int col, const CellStyle& stored) {
  applyStylePatch(wb, sheet, {row}, {col}, fullPatch(stored));
}

}  // namespace ll
