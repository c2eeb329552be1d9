// Renaming or deleting a sheet together with every reference to it:
// formulas of every sheet, defined names, list-validation sources,
// conditional-format formulas and chart series, in quoted and unquoted forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// `formula` with every sheet qualifier naming `oldName` (ignoring case;
// Old!A1, 'Old name'!A1, Old:Other!A1) naming `newName` instead, quoted
// when the new name needs it. Strings and other qualifiers are kept.
std::string renameSheetInFormula(std::string_view formula, const std::string& oldName, const std::string& newName);
// A sheet name as written before "!": quoted when needed.
std::string sheetPrefixText(const std::string& name);
// `formula` after the sheet `order[deleted]` was deleted from the workbook
// whose sheets were `order`: a reference qualified by it becomes "#REF!"
// followed by the cells it named (Sheet2!A1 -> #REF!A1), as Excel writes
// it; a span of sheets (First:Last!) ending on it ends on the next sheet
// inward instead.
std::string dropSheetFromFormula(std::string_view formula, const std::vector<std::string>& order, size_t deleted);
// Renames sheet `pos` (as renameSheet: an empty or taken name does nothing)
// and rewrites every reference to it.
void renameSheetEverywhere(Workbook& wb, size_t pos, const std::string& newName);
// Deletes sheet `pos` (as deleteSheet: the last sheet stays) and turns every
// reference to it into "#REF!"; names scoped to it are deleted with it.
void deleteSheetEverywhere(Workbook& wb, size_t pos);

}  // namespace ll
