// What the grid view asks the engine for (the commands are in view.cpp).
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// The choices of a list validation's source: a range (with or without "="
// or a sheet prefix) gives the texts of its non-empty cells, anything else
// is a comma-separated list.
std::vector<std::string> listChoices(const Workbook& wb, const Sheet& sheet, const ListValidation& v);

}  // namespace ll
