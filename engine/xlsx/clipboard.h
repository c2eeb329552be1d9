// Text that other programs put on the clipboard: tab-separated text and HTML
// tables, turned into rows of texts (edit/paste_grid.h writes them into a sheet).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/text_grid.h"

namespace ll {

// Lines split at tabs; CRLF and lone CR are line feeds; one final empty line
// is dropped. Quotes have no meaning.
TextGrid parseClipboardText(std::string_view text);

// The rows of the first table in an HTML fragment, each cell's text content
// with no-break spaces as spaces and trailing white space removed; none when
// the fragment holds no table. Spans are not expanded.
std::optional<TextGrid> parseClipboardHtml(std::string_view html);

}  // namespace ll
