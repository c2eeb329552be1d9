// The writer's view of external workbook links: formulas name other
// workbooks by file inside the model and by link number inside a package.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// The formula with every reference to another workbook in the "[n]" form.
std::string formulaForPackage(const std::string& formula, const std::vector<ExternalLink>& links);

}  // namespace ll
