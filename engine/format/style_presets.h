// The fixed choices of the Home tab: fonts, sizes, colour swatches, border
// presets, named cell styles and the quick conditional-format choices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

const std::vector<std::string>& fontNameChoices();
const std::vector<double>& fontSizeChoices();
const std::vector<std::string>& fontColorSwatches();
// The first entry is "no fill" (none).
const std::vector<std::optional<std::string>>& fillSwatches();

struct LabeledChoice {
  std::string id;
  std::string label;
};
const std::vector<LabeledChoice>& borderPresets();
inline constexpr const char* kBorderPlaceholder = "Borders";
BorderLine thinLine();
BorderLine mediumLine();

struct CellStylePreset {
  std::string name;
  StylePatch patch;
};
const std::vector<CellStylePreset>& cellStylePresets();
inline constexpr const char* kCellStylePlaceholder = "Cell styles";
// The preset of that name; none when there is no such preset.
const CellStylePreset* findCellStylePreset(const std::string& name);

const std::vector<LabeledChoice>& quickRuleChoices();
inline constexpr const char* kQuickRulePlaceholder = "Conditional formatting";
inline constexpr const char* kQuickRulePrompt = "Value to compare";
inline constexpr const char* kQuickRuleDefault = "0";

// View-level colour scales (drawn by the grid, never saved).
const std::vector<std::string>& twoColorScale();
const std::vector<std::string>& threeColorScale();

}  // namespace ll
