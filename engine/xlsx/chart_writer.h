// Writing the charts of a sheet into a package: drawing and chart parts for
// charts made in the application (and copies for duplicated sheets), moved
// anchors, series references that followed inserted or deleted rows and
// renamed sheets, and removed charts. Used by both save strategies.
#pragma once

#include <set>
#include <string>

#include "engine/model/workbook.h"
#include "engine/xlsx/writer.h"

namespace ll {

// Numbers for the drawing and chart parts a save adds, above every one the
// package already holds.
struct ChartPartNumbers {
  int drawing = 0, chart = 0;
};
ChartPartNumbers chartPartNumbers(const ZipReader* archive, const ChangeMap& changes);

// Writes `sheet`'s charts for the worksheet part `sheetPart` (already in the
// change map or the archive). `partIsNew`: the part was made by this save,
// so nothing of the archive's drawings belongs to it. `source` is the
// package the workbook was read from (null for a new package).
void writeSheetCharts(const Workbook& wb, const Sheet& sheet, const std::string& sheetPart, bool partIsNew,
                      const ZipReader* source, ChangeMap& changes, ChartPartNumbers& numbers);

// The chart parts of the charts the reader places from a drawing part of
// `archive`: the model moves, resizes and removes their anchors itself.
std::set<std::string> placedChartParts(const ZipReader& archive, const std::string& drawingPath,
                                       const ThemeColors& theme);
// The drawing part a worksheet part relates to; empty when none.
std::string sheetDrawingPart(const ZipReader* archive, const ChangeMap& changes, const std::string& sheetPart);

// The complete chart part of a chart, with the values it plots cached.
std::string buildChartPart(const Workbook& wb, const Sheet& sheet, const ChartModel& chart);

// After a save: ties each chart of the sheet to the anchor the saved
// package `saved` holds for it (`drawingPath`, `anchorIndex`), so that the
// next save patches it instead of adding it again.
void bindSavedCharts(Sheet& sheet, const ZipReader& saved, const std::string& sheetPart, const ThemeColors& theme);

}  // namespace ll
