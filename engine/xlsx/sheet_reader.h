// Worksheet parts and the shared-string table. The cell data of a sheet is
// streamed with XmlScanner (a tree of a million-cell sheet would cost far
// more memory than the cells); the rest of the part goes through pugixml.
#pragma once

#include <string_view>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll {

// Largest row and column a cell reference may name (Excel's grid).
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;
// Merged areas of one sheet may cover at most this many cells in all; the
// master map holds an entry per covered cell. Merges past it are dropped.
inline constexpr long long kMaxMergedCells = 1 << 21;

// One text value per <si> of xl/sharedStrings.xml, rich text flattened.
std::vector<Value> readSharedStrings(std::string_view xml);
std::vector<Value> readSharedStrings(const XmlScanner::Source& source);

// A worksheet part; throws ReadError("Bad A1 ref: ...") for a malformed cell
// reference. Name, index, charts and view extent are the caller's.
// The overloads taking a source pull the text piece by piece, so that a large
// part is never held inflated whole.
Sheet readWorksheet(std::string_view xml, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs);
Sheet readWorksheet(const XmlScanner::Source& source, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs);

}  // namespace ll
