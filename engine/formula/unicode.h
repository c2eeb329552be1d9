// Text helpers for functions that count in UTF-16 code units (LEN, LEFT,
// RIGHT, FIND, SEARCH) as the spreadsheet programs they imitate do.
#pragma once

#include <string>
#include <string_view>

namespace ll {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
size_t utf16Length(std::string_view utf8);
// True when the text is empty or holds only white space (ASCII and Unicode spaces).
bool isAllWhitespace(std::string_view utf8);

}  // namespace ll
