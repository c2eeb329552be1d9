// The workbook model as JSON, with the model's field names: what `dump`
// prints, what the UI binding receives and what tests compare.
//
// Values use the one encoding of session.h. Absent optional fields of the
// workbook and its sheets are null; absent optional fields of a cell
// (`formula`, `formulaRaw`, `type`) are left out, since there are many cells.
#pragma once

#include <optional>
#include <string>

#include "engine/model/workbook.h"
#include "engine/session/session.h"

namespace ll {

struct WorkbookJsonOptions {
  std::optional<std::string> sheet;  // only this sheet (by exact name)
  std::optional<RangeRect> range;    // only the cells (and their merge and dirty marks) inside it
};

// Every Workbook field but `sourceBytes`. Throws CommandError for an unknown sheet.
json workbookToJson(const Workbook& wb, const WorkbookJsonOptions& options = {});
json sheetToJson(const Workbook& wb, const Sheet& sheet, const std::optional<RangeRect>& range = std::nullopt);
// The Cell fields plus `text`, its display text.
json cellToJson(const Workbook& wb, const Sheet& sheet, const Cell& cell);

// The text the grid shows for a cell: its value under its style's number format.
std::string displayText(const Workbook& wb, const Sheet& sheet, const Cell& cell);

json styleToJson(const CellStyle& s);
json borderToJson(const Border& b);
Border borderFromJson(const json& j);
// A partial CellStyle: only the fields present are set. `fill` may be null
// (remove the fill). Throws CommandError for an unknown field or a wrong type.
StylePatch stylePatchFromJson(const json& j);
json stylePatchToJson(const StylePatch& p);
json rangeToJson(const RangeRect& r);
// {"total", "matched", "mismatched", "errors", "skipped",
//  "byFunction": {NAME: {"total", "matched"}}, "percent"}
json matchReportToJson(const MatchReport& r);
// {"size", "orientation", "margins": {"top", "bottom", "left", "right"},
//  "fit", "printGridlines", "header", "footer"}
json pageSetupToJson(const PageSetup& p);
// Fields left out keep `base`'s values; throws CommandError for a value
// outside the choices (a paper size, orientation or fit mode not offered, a
// negative margin).
PageSetup pageSetupFromJson(const json& j, const PageSetup& base = {});

}  // namespace ll
