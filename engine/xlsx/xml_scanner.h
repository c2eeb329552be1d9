// A small pull scanner for large, regular parts (worksheet cell data, shared
// strings): it walks the text once without building a tree. It is blind to
// namespace prefixes, skips comments, processing instructions and DOCTYPE,
// and never expands anything but the predefined and numeric entities. On
// malformed input it stops (End) rather than guessing; every step consumes
// input, so a scan is linear and bounded.
//
// The text is either given whole or pulled from a source piece by piece, so
// that a large part never has to be held inflated in full. When streaming,
// the scanner keeps a window of the text: a view it hands out stays valid
// until the caller calls release().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ll {

class XmlScanner {
 public:
  enum class Token { StartTag, EndTag, Text, End };
  // Writes up to `max` more bytes of the text to `out` and returns how many;
  // 0 once the text is complete.
  using Source = std::function<size_t(char* out, size_t max)>;

  explicit XmlScanner(std::string_view text) : s_(text) {}
  // Pulls the text from `source` in pieces of about `chunk` bytes.
  explicit XmlScanner(Source source, size_t chunk = 64 * 1024);

  // The next token. A self-closing tag gives StartTag (selfClosing() true)
  // followed by an EndTag of the same name.
  Token next();

  // Local name of the current start or end tag.
  std::string_view name() const { return name_; }
  bool selfClosing() const { return selfClosing_; }
  // True while the end of a self-closing tag just read is still to come
  // from next(); buffered() then lies past it.
  bool endPending() const { return pendingEnd_; }
  // Raw (undecoded) value of an attribute of the current start tag, found by
  // exact name, else by local name; `found` tells absent from empty.
  std::string_view attr(std::string_view name, bool* found = nullptr) const;
  // Current text: raw for character data, or the content of a CDATA section.
  std::string_view rawText() const { return text_; }
  bool textIsCdata() const { return cdata_; }
  // Appends the current text to `out` with entities decoded.
  void appendText(std::string& out) const;
  // Offset of the current tag's "<" and just past its ">" in window().
  size_t tagBegin() const { return tagBegin_; }
  size_t tagEnd() const { return pos_; }
  bool failed() const { return failed_; }

  // The text held: all of it when given whole; when streaming, from the last
  // release() (or the start) to as far as has been pulled.
  std::string_view window() const { return s_; }
  // The held text not scanned yet (when streaming, possibly not all of it).
  // A caller that recognises a complete stretch of it may skip() it; only
  // right after a start tag that is not self-closing, or after an end tag.
  std::string_view buffered() const { return s_.substr(pos_); }
  void skip(size_t n) { pos_ += n; }
  // The caller keeps no view handed out so far: the text before the current
  // position may be dropped. Does nothing when the text was given whole.
  void release();
  // Appends the text not scanned yet, from the current position to the very
  // end, to `out`; the scan is over afterwards.
  void takeRest(std::string& out);

 private:
  struct Attr {
    std::string_view qname, local, value;
  };
  enum class Lex { Token, Skipped, More, Fail };
  Lex lex(Token& tok);
  Lex parseTag();
  Lex shortOfText() const { return more() ? Lex::More : Lex::Fail; }
  bool more() const { return source_ && !sourceDone_; }
  bool refill();
  Token fail();

  std::string_view s_;
  size_t pos_ = 0;
  size_t tagBegin_ = 0;
  std::string_view name_, text_;
  bool selfClosing_ = false, cdata_ = false, pendingEnd_ = false, failed_ = false;
  std::vector<Attr> attrs_;

  // Streaming state. buf_ holds the window [0, filled_); text before keep_
  // is no longer needed. Buffers given up while views into them may still be
  // held wait in retired_ until the next release().
  Source source_;
  size_t chunk_ = 0;
  bool sourceDone_ = false;
  std::vector<char> buf_;
  size_t filled_ = 0, keep_ = 0;
  std::vector<std::vector<char>> retired_, spare_;
};

// Appends `raw` with the predefined and numeric entities decoded; anything
// else after "&" is kept as written.
void appendDecoded(std::string& out, std::string_view raw);

}  // namespace ll
