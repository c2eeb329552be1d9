// Fill: extending a block of cells over a larger one, as the fill handle does.
// Numbers that form a series continue it; other contents repeat, with
// relative references moved by the distance filled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct FillResult {
  int row = 0, col = 0;
  Value value;
  std::optional<std::string> formula;
  int styleId = 0;
  bool operator==(const FillResult&) const = default;
};

// The contents a fill from `source` to `target` (which contains it) writes.
std::vector<FillResult> fillCells(const Sheet& sheet, RangeRect source, RangeRect target);
// Writes them through setCellFromText with their styles.
void applyFill(Sheet& sheet, const std::vector<FillResult>& results);

}  // namespace ll
