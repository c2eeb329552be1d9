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
// The rule's content as a key: `sourceKey` as read, compared again on save
// (priority and ranges left out: adding a rule renumbers the others, and a
// rule's ranges are written apart from it).
std::string conditionalRuleKey(const ConditionalRule& rule);
// Whether the rule goes back to a file as it was read (from `source`): a
// rule of a type this program does not know, or one unchanged since.
bool writesAsRead(const ConditionalRule& rule);

// The sheet's rules as conditionalFormatting elements (rules over the same
// ranges share one); `dxfIds[i]` is the dxf of sheet.cf[i], or -1. When
// `patching`, a rule written as read keeps the dxf id it was read with (the
// source package's dxfs stay where they were).
std::string serializeConditionalFormats(const Sheet& sheet, const std::vector<int>& dxfIds, bool patching);
// The Excel 2010 extension of the sheet's rules (an <ext> of the worksheet's
// extLst): the twins of rules written as read and the rules kept there
// alone. Empty when there is none.
std::string serializeConditionalExtensions(const Sheet& sheet);

// Puts `text` (conditionalFormatting elements) into a worksheet part at
// its place in the schema order, after removing the part's own rules (those
// of Excel 2010's extension list too), and `ext` (from
// serializeConditionalExtensions) into its extension list where the old one
// was. `nsAttr` declares the main namespace on new elements of a part whose
// root uses a prefix for it.
void placeConditionalFormats(std::string& sheetXml, const std::string& text, const std::string& ext = {},
                             const std::string& nsAttr = {});

// The dxfs of every rule of a workbook, numbered from `firstId`: the entries
// in order and, per sheet, the id of each rule's dxf (-1 for none). When
// `patching`, rules written as read need none.
struct DxfTable {
  std::vector<std::string> entries;
  std::vector<std::vector<int>> idsBySheet;
};
DxfTable collectDxfs(const Workbook& wb, int firstId, bool patching, const std::vector<bool>& sheetsWanted = {});

}  // namespace ll
