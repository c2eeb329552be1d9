// References held in package parts the model does not own (hyperlinks,
// comments and their note shapes, tables, chart series, the formulas of
// conditional formats) follow the rows and columns inserted or deleted since
// the package was read or last saved, and the sheets renamed since. All edits
// are textual: everything else in a part keeps its bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// Old and new names of the sheets renamed since the package was written.
using SheetRenames = std::vector<std::pair<std::string, std::string>>;

// True when some sheet was moved since the last save.
bool anyMovesSinceSave(const Workbook& wb);

// A formula (on sheet `ownSheet`) after the renames and every sheet's moves:
// references to removed cells become "#REF!".
std::string followMoves(std::string_view formula, const std::string& ownSheet, const Workbook& wb,
                        const SheetRenames& renames);

// A space-separated reference list ("A1:B2 D4") after the sheet's moves;
// none when every range was removed. Entries that are not references stay.
std::optional<std::string> moveSqref(std::string_view sqref, const Sheet& sheet);

// A worksheet part: hyperlinks (refs and internal locations), the ranges and
// formulas of conditional formats, and extension validations and formats.
// Hyperlinks and formats whose cells were all deleted are removed.
std::string moveWorksheetReferences(const std::string& xml, const Sheet& sheet, const Workbook& wb,
                                    const SheetRenames& renames);
// A comments part (or threaded comments): each comment follows its cell; a
// comment on a deleted cell is removed.
std::string moveCommentReferences(const std::string& xml, const Sheet& sheet);
// A legacy drawing of notes: each note's shape follows its cell (row,
// column and anchor); the shape of a note on a deleted cell is removed.
std::string moveNoteShapes(const std::string& vml, const Sheet& sheet);
// One anchor of a drawing part (a picture, shape, group or chart) after the
// sheet's whole-row and whole-column moves, as Excel moves it by its
// editAs: "twoCell" (the default: moved and sized with its cells; removed
// when every line it spans was deleted), "oneCell" and oneCellAnchor (moved
// with its top-left cell, size kept), "absolute" and absoluteAnchor (kept).
// Answers the anchor's new text, "" when it is removed, none when unchanged.
std::optional<std::string> moveDrawingAnchor(const std::string& anchor, const Sheet& sheet);
// A drawing part: every anchor not `ownedElsewhere` follows the sheet's
// moves (an anchor in mc:AlternateContent moves in both branches and goes
// with the whole element).
std::string moveDrawingAnchors(const std::string& xml, const Sheet& sheet,
                               const std::function<bool(const std::string& anchor)>& ownedElsewhere);
// A table part: its range, its auto-filter and sort ranges.
std::string moveTableReferences(const std::string& xml, const Sheet& sheet);
// A chart part: the formulas of its series.
std::string moveChartReferences(const std::string& xml, const Workbook& wb, const SheetRenames& renames);

}  // namespace ll
