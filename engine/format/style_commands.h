// The formatting commands of the Home tab as model operations: each builds
// a style patch and lays it over the selection. The session commands in
// style_commands.cpp wrap each in one commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// The cells a formatting command works on: rectangles (the last one is the
// primary one) and the active cell, whose displayed style toggles start from.
struct StyleSelection {
  std::vector<RangeRect> ranges;
  int activeRow = 1, activeCol = 1;
  const RangeRect& last() const { return ranges.back(); }
};

// applyStylePatch over the last rectangle, then, with several rectangles,
// over every distinct cell of all of them one at a time.
void formatSelection(Workbook& wb, Sheet& sheet, const StyleSelection& sel, const StylePatch& patch);

// Patches that depend on the active cell's displayed style.
StylePatch toggleBoldPatch(const CellStyle& current);
StylePatch toggleItalicPatch(const CellStyle& current);
StylePatch toggleUnderlinePatch(const CellStyle& current);
StylePatch toggleStrikePatch(const CellStyle& current);
StylePatch toggleWrapPatch(const CellStyle& current);
// "A+" / "A-": one point up to 72 or down to 6 (a missing size counts as 12).
StylePatch stepFontSizePatch(const CellStyle& current, int direction);

// Merge & Center: merge the rectangle and centre its top-left cell.
void mergeAndCenter(Workbook& wb, Sheet& sheet, const RangeRect& rect);

// Borders over the last rectangle: "none", "all", "outside", "bottom", "top",
// "left", "right", "thick-bottom". Returns false for an unknown id.
bool applyBorderPreset(Workbook& wb, Sheet& sheet, const StyleSelection& sel, const std::string& id);

// Quick conditional rules: "gt", "lt", "eq" (with the entered value),
// "top10", "clear". Returns false for an unknown choice or a missing value.
// The rule formula of a value typed into a quick rule's prompt.
std::string quickRuleFormula(const std::string& entered);
bool addQuickRule(Sheet& sheet, const StyleSelection& sel, const std::string& choice,
                  const std::optional<std::string>& value = std::nullopt);

// The format painter: the whole stored style laid over one cell (border
// sides the stored style lacks keep the cell's own).
void applyFormatPainter(Workbook& wb, Sheet& sheet, int row, int col, const CellStyle& stored);

// A patch that sets every field of `style`.
StylePatch fullPatch(const CellStyle& style);

}  // namespace ll
