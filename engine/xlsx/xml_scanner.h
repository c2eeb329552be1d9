// A small pull scanner for large, regular parts (worksheet cell data, shared
// strings): it walks the text once without building a tree. It is blind to
// namespace prefixes, skips comments, processing instructions and DOCTYPE,
// and never expands anything but the predefined and numeric entities. On
// malformed input it stops (End) rather than guessing; every step consumes
// input, so a scan is linear and bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ll {

class XmlScanner {
 public:
  enum class Token { StartTag, EndTag, Text, End };

  explicit XmlScanner(std::string_view text) : s_(text) {}

  // The next token. A self-closing tag gives StartTag (selfClosing() true)
  // followed by an EndTag of the same name.
  Token next();

  // Local name of the current start or end tag.
  std::string_view name() const { return name_; }
  bool selfClosing() const { return selfClosing_; }
  // Raw (undecoded) value of an attribute of the current start tag, found by
  // exact name, else by local name; `found` tells absent from empty.
  std::string_view attr(std::string_view name, bool* found = nullptr) const;
  // Current text: raw for character data, or the content of a CDATA section.
  std::string_view rawText() const { return text_; }
  bool textIsCdata() const { return cdata_; }
  // Appends the current text to `out` with entities decoded.
  void appendText(std::string& out) const;
  // Offset of the current tag's "<" and just past its ">".
  size_t tagBegin() const { return tagBegin_; }
  size_t tagEnd() const { return pos_; }
  bool failed() const { return failed_; }

 private:
  struct Attr {
    std::string_view qname, value;
  };
  Token fail();
  bool parseTag();

  std::string_view s_;
  size_t pos_ = 0;
  size_t tagBegin_ = 0;
  std::string_view name_, text_;
  bool selfClosing_ = false, cdata_ = false, pendingEnd_ = false, failed_ = false;
  std::vector<Attr> attrs_;
};

// Appends `raw` with the predefined and numeric entities decoded; anything
// else after "&" is kept as written.
void appendDecoded(std::string& out, std::string_view raw);

}  // namespace ll
