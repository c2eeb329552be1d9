// Rows of cell texts, as pasted from another program or read from a table.
#pragma once

#include <string>
#include <vector>

namespace ll {

using TextGrid = std::vector<std::vector<std::string>>;

}  // namespace ll
