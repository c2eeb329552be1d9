// Conditional formats for the grid: one overlay per sheet of the current
// workbook, kept while that workbook is current, so what a rule computes
// over its whole range is worked out once per change, not once per window
// of cells drawn.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/formula/conditional_overlay.h"
#include "engine/session/session.h"

namespace ll {

// The overlay of a sheet of `wb`; kept for the next call while `wb` is the
// session's current workbook.
std::shared_ptr<ConditionalOverlay> overlayFor(const Session& session, const Workbook& wb, size_t sheetIndex);
// The style a position shows, as the grid draws it: its stored style (the
// cell's, else the default) with every conditional rule that applies to it,
// empty positions included. `overlay`: the sheet's overlay when the caller
// has one (overlayFor), else one is made for this call.
CellStyle displayedStyleAt(const Workbook& wb, size_t sheetIndex, int row, int col,
                           ConditionalOverlay* overlay = nullptr);
// The drawn extras of a position ({"bar", "icon", "hide"}), or null when
// there are none.
nlohmann::json conditionalExtrasJson(const CfDisplay& d);

// Rules as the commands and the CLI write them.
nlohmann::json conditionalRuleToJson(const ConditionalRule& r);
// Throws CommandError for a rule that is not well formed.
ConditionalRule conditionalRuleFromJson(const nlohmann::json& j);

}  // namespace ll
