// Text that other programs put on the clipboard: tab-separated text and HTML
// tables, turned into rows of texts and written into a sheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

using TextGrid = std::vector<std::vector<std::string>>;

// Lines split at tabs; CRLF and lone CR are line feeds; one final empty line
// is dropped. Quotes have no meaning.
TextGrid parseClipboardText(std::string_view text);

// The rows of the first table in an HTML fragment, each cell's text content
// with no-break spaces as spaces and trailing white space removed; none when
// the fragment holds no table. Spans are not expanded.
std::optional<TextGrid> parseClipboardHtml(std::string_view html);

// Writes text (r, c) of the grid to (row + r, col + c) through
// setCellFromText, keeping the cells' styles, and grows the view extent to
// cover what it wrote. Returns the number of cells written.
size_t pasteGrid(Sheet& sheet, const TextGrid& rows, int row, int col);

}  // namespace ll
