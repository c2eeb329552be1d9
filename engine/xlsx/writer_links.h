// The writer's view of external workbook links: formulas name other
// workbooks by file inside the model and by link number inside a package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// The formula with every reference to another workbook in the "[n]" form,
// and references into a deleted sheet as the file grammar has them.
std::string formulaForPackage(const std::string& formula, const std::vector<ExternalLink>& links);

// A reference whose sheet was deleted reads "#REF!A1" (or "#REF!A1:B2") in
// the app, as Excel shows it; the file grammar has no such reference, so it
// is written as the bare error "#REF!", which Excel and LibreOffice read.
std::string refErrorsForPackage(std::string_view formula);

}  // namespace ll
