// Writing conditional-format rules: the worksheet's conditionalFormatting
// elements and the differential formats (dxf) their rules point at.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// Whether a rule carries a differential format (colour scales, data bars
// and icon sets do not).
bool ruleHasDxf(const ConditionalRule& rule);
// One <dxf> of the styles part.
std::string dxfEntry(const StylePatch& dxf);
// The sheet's rules as conditionalFormatting elements (rules over the same
// ranges share one); `dxfIds[i]` is the dxf of sheet.cf[i], or -1.
std::string serializeConditionalFormats(const Sheet& sheet, const std::vector<int>& dxfIds);

// Puts `text` (conditionalFormatting elements) into a worksheet part at
// its place in the schema order, after removing the part's own rules (those
// of Excel 2010's extension list too, which would bring cleared rules back).
void placeConditionalFormats(std::string& sheetXml, const std::string& text);

// The dxfs of every rule of a workbook, numbered from `firstId`: the entries
// in order and, per sheet, the id of each rule's dxf (-1 for none).
struct DxfTable {
  std::vector<std::string> entries;
  std::vector<std::vector<int>> idsBySheet;
};
DxfTable collectDxfs(const Workbook& wb, int firstId, const std::vector<bool>& sheetsWanted = {});

}  // namespace ll
