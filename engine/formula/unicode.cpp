/*
 * Converts text between UTF-8 and UTF-16 and measures UTF-8 text in UTF-16 code units without
 * building the UTF-16 string. Every function that reads UTF-8 goes through decode. Decode turns a
 * malformed, overlong, surrogate or out-of-range sequence into U+FFFD and consumes one byte for
 * it, so every loop still moves forward. toUtf8 pairs surrogates back into code points, replaces
 * any unpaired half with U+FFFD, and writes each code point through encode.
 */
#include "engine/formula/unicode.h"

namespace ll {

namespace {

// Decodes one code point at s[i], advancing i; malformed bytes read as U+FFFD.
char32_t decode(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Returns the six payload bits of the byte k places past the lead, or -1 when that byte is past
  // the end or lacks the 10xxxxxx form.
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    return (d & 0xC0) == 0x80 ? (d & 0x3F) : -1;
  };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c >> 5) == 6) {
    int a = cont(1);
    if (a >= 0) {
      char32_t cp = ((c & 0x1F) << 6) | a;
      // Rejects overlong forms: C0 80 would decode to 0 here and falls through to U+FFFD instead.
      if (cp >= 0x80) {
        i += 2;
        return cp;
      }
    }
  } else if ((c >> 4) == 14) {
    int a = cont(1), b = cont(2);
    if (a >= 0 && b >= 0) {
      char32_t cp = ((c & 0x0F) << 12) | (a << 6) | b;
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC. Encoded surrogates D800 to DFFF are
      // refused.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        i += 3;
        return cp;
      }
    }
  } else if ((c >> 3) == 30) {
    int a = cont(1), b = cont(2), d = cont(3);
    if (a >= 0 && b >= 0 && d >= 0) {
      char32_t cp = ((c & 0x07) << 18) | (a << 12) | (b << 6) | d;
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        i += 4;
        return cp;
      }
    }
  }
  // Only the lead byte is consumed, so the bytes after it are decoded on their own on the next
  // call.
  ++i;
  return 0xFFFD;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = decode(s, i);
    // U+1F600 becomes 0xF600 after the subtraction, which gives the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half of a pair cut off by LEFT or RIGHT
    }
    encode(c, out);
  }
  return out;
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  // Counts two units for each code point that toUtf16 would split into a surrogate pair.
  for (size_t i = 0; i < s.size();) n += decode(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

bool isAllWhitespace(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (!isSpace(decode(s, i))) return false;
  return true;
}

}  // namespace ll
