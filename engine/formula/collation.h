// Locale-aware text ordering and case folding.
#pragma once

#include <string>
#include <string_view>

namespace ll {

// Orders two UTF-8 texts as the user's locale collation does, ignoring case
// but not accents: -1, 0 or 1. ICU natively; the browser's Intl.Collator in
// the WebAssembly build.
int collateCompare(std::string_view a, std::string_view b);
// The same collation ignoring case and accents (for sorting): -1, 0 or 1.
int collateIgnoringAccents(std::string_view a, std::string_view b);

// Lower-cases a UTF-8 text (Unicode, not only ASCII).
std::string lowerText(std::string_view s);

}  // namespace ll
