/*
 * Text helpers for host commands: an errno message in a fixed form, plus UTF-8 checking and
 * repair. isValidUtf8 and utf8Lossy both step through the text with one validator that gives each
 * sequence's length, or 0 when it is invalid.
 */
#include "host/commands/outcome.h"

#include <cstring>

namespace ll::host {

std::string osErrorText(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t validSequenceLength(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len;
  // lo and hi bound the second byte. Narrowing them for E0, ED, F0 and F4 rejects overlong forms,
  // surrogates and values above the Unicode range.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = validSequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8Lossy(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = validSequenceLength(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Only the starting byte is replaced, and scanning resumes at the next byte, so each byte
      // that starts no valid sequence becomes one U+FFFD.
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace ll::host
