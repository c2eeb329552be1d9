// Worksheet parts and the shared-string table. The cell data of a sheet is
// streamed with XmlScanner (a tree of a million-cell sheet would cost far
// more memory than the cells); the rest of the part goes through pugixml.
#pragma once

#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// Largest row and column a cell reference may name (Excel's grid).
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;
// Merged areas of one sheet may cover at most this many cells in all; the
// master map holds an entry per covered cell. Merges past it are dropped.
inline constexpr long long kMaxMergedCells = 1 << 21;

// One text value per <si> of xl/sharedStrings.xml, rich text flattened.
std::vector<Value> readSharedStrings(std::string_view xml);

// A worksheet part; throws ReadError("Bad A1 ref: ...") for a malformed cell
// reference. Name, index, charts and view extent are the caller's.
Sheet readWorksheet(std::string_view xml, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs);

}  // namespace ll
