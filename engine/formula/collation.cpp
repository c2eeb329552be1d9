#include "engine/formula/collation.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "engine/formula/unicode.h"
#else
#include <cstring>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#endif

namespace ll {

#ifdef __EMSCRIPTEN__

// The page's collation for the user's language. "accent" sensitivity is case
// blind but keeps accents apart; "base" ignores both.
EM_JS(int, ll_collate_utf8, (const char* a, const char* b, int ignoreAccents), {
  var key = ignoreAccents ? "llBaseCollator" : "llCollator";
  if (!Module[key]) Module[key] = new Intl.Collator(undefined, {sensitivity: ignoreAccents ? "base" : "accent"});
  var r = Module[key].compare(UTF8ToString(a), UTF8ToString(b));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
});

int collateCompare(std::string_view a, std::string_view b) {
  std::string sa(a), sb(b);
  return ll_collate_utf8(sa.c_str(), sb.c_str(), 0);
}

int collateIgnoringAccents(std::string_view a, std::string_view b) {
  std::string sa(a), sb(b);
  return ll_collate_utf8(sa.c_str(), sb.c_str(), 1);
}

namespace {
// Simple lower-case mapping of the scripts spreadsheets mostly hold; the
// WebAssembly build carries no ICU data.
char16_t lowerUnit(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}
}  // namespace

std::string lowerText(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c += 32;
    return out;
  }
  std::u16string u = toUtf16(s);
  for (char16_t& c : u) c = lowerUnit(c);
  return toUtf8(u);
}

#else

namespace {
std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength) {
  // The C/POSIX locale maps to ICU's en_US_POSIX, a code-point order that
  // is not a language collation (it puts every capital before every small
  // letter, even at primary strength); the root collation stands in for it.
  icu::Locale loc = icu::Locale::getDefault();
  if (std::strcmp(loc.getVariant(), "POSIX") == 0 || loc.getLanguage()[0] == '\0') loc = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(loc, status));
  if (U_FAILURE(status) || !coll) {
    status = U_ZERO_ERROR;
    coll.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (coll) coll->setStrength(strength);
  return coll;
}

int compareWith(const icu::Collator* c, std::string_view a, std::string_view b) {
  if (!c) return a < b ? -1 : a > b ? 1 : 0;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b ? -1 : a > b ? 1 : 0;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}
}  // namespace

int collateCompare(std::string_view a, std::string_view b) {
  // Secondary strength: base letters and accents count, case does not.
  static const std::unique_ptr<icu::Collator> c = makeCollator(icu::Collator::SECONDARY);
  return compareWith(c.get(), a, b);
}

int collateIgnoringAccents(std::string_view a, std::string_view b) {
  // Primary strength: only base letters count.
  static const std::unique_ptr<icu::Collator> c = makeCollator(icu::Collator::PRIMARY);
  return compareWith(c.get(), a, b);
}

std::string lowerText(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c += 32;
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

#endif

}  // namespace ll
