#include "engine/xlsx/xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ll {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a tag name, and an attribute name.
constexpr auto kNameStop = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'}) t[c] = true;
  return t;
}();
constexpr auto kAttrNameStop = [] {
  std::array<bool, 256> t = kNameStop;
  t['='] = true;
  return t;
}();

// Equality that settles most unequal names on their first byte, without a
// call: attribute and tag names are short and compared per cell.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.substr(1) == b.substr(1)));
}

std::string_view localOf(std::string_view q) {
  size_t colon = q.rfind(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the entity starting at raw[i] == '&'; returns its length, or 0 when
// it is not one we know (the "&" is then kept literally).
size_t decodeEntity(std::string& out, std::string_view raw, size_t i) {
  size_t semi = raw.find(';', i + 1);
  if (semi == std::string_view::npos || semi - i > 12) return 0;
  std::string_view e = raw.substr(i + 1, semi - i - 1);
  if (e == "lt")
    out += '<';
  else if (e == "gt")
    out += '>';
  else if (e == "amp")
    out += '&';
  else if (e == "quot")
    out += '"';
  else if (e == "apos")
    out += '\'';
  else if (e.size() >= 2 && e[0] == '#') {
    bool hex = e[1] == 'x' || e[1] == 'X';
    std::string_view digits = e.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t cp = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return 0;
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return 0;
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    appendUtf8(out, cp);
  } else {
    return 0;
  }
  return semi - i + 1;
}

}  // namespace

void appendDecoded(std::string& out, std::string_view raw) {
  size_t i = 0;
  while (i < raw.size()) {
    size_t j = i;
    while (j < raw.size() && raw[j] != '&' && raw[j] != '\r') ++j;
    out.append(raw.data() + i, j - i);
    if (j == raw.size()) break;
    if (raw[j] == '\r') {
      // XML line ends: CR LF and a lone CR both read as LF.
      out += '\n';
      j += (j + 1 < raw.size() && raw[j + 1] == '\n') ? 2 : 1;
    } else if (size_t n = decodeEntity(out, raw, j)) {
      j += n;
    } else {
      out += '&';
      ++j;
    }
    i = j;
  }
}

void XmlScanner::appendText(std::string& out) const {
  if (cdata_)
    out.append(text_);
  else
    appendDecoded(out, text_);
}

std::string_view XmlScanner::attr(std::string_view name, bool* found) const {
  const Attr* byLocal = nullptr;
  for (const Attr& a : attrs_) {
    if (sameName(a.qname, name)) {
      if (found) *found = true;
      return a.value;
    }
    if (!byLocal && sameName(a.local, name)) byLocal = &a;
  }
  if (found) *found = byLocal != nullptr;
  return byLocal ? byLocal->value : std::string_view();
}

XmlScanner::XmlScanner(Source source, size_t chunk)
    : source_(std::move(source)), chunk_(std::max<size_t>(chunk, 16)) {}

XmlScanner::Token XmlScanner::fail() {
  failed_ = true;
  pos_ = s_.size();
  return Token::End;
}

XmlScanner::Token XmlScanner::next() {
  if (failed_) return Token::End;
  if (pendingEnd_) {
    pendingEnd_ = false;
    selfClosing_ = false;
    return Token::EndTag;
  }
  Token tok = Token::End;
  while (true) {
    switch (lex(tok)) {
      case Lex::Token:
        return tok;
      case Lex::Skipped:
        break;
      case Lex::Fail:
        return fail();
      case Lex::More:
        // The token runs past the text pulled so far: pull more and scan it
        // again from its start. At the end of the text it is scanned once
        // more as the last token, which is either complete or malformed.
        refill();
        break;
    }
  }
}

void XmlScanner::release() {
  if (!source_) return;
  keep_ = pos_;
  // One buffer set aside is kept for the next time the window moves.
  if (spare_.empty() && !retired_.empty()) spare_.push_back(std::move(retired_.back()));
  retired_.clear();
  if (keep_ == filled_) {
    // Everything pulled has been scanned: start the window over.
    filled_ = pos_ = keep_ = 0;
    s_ = std::string_view(buf_.data(), 0);
  }
}

bool XmlScanner::refill() {
  if (!more()) return false;
  if (buf_.size() - filled_ < chunk_ / 2) {
    // Too little room left. Views into this buffer may still be held, so it
    // is not moved but set aside until the next release(); the text still
    // needed continues in another buffer.
    size_t keepLen = filled_ - keep_;
    size_t cap = std::max(chunk_, keepLen * 2 + chunk_ / 2);
    std::vector<char> next;
    if (!spare_.empty() && spare_.back().size() >= cap) {
      next = std::move(spare_.back());
      spare_.pop_back();
    } else {
      next.resize(cap);
    }
    if (keepLen) std::memcpy(next.data(), buf_.data() + keep_, keepLen);
    if (!buf_.empty()) retired_.push_back(std::move(buf_));
    buf_ = std::move(next);
    pos_ -= keep_;
    tagBegin_ = tagBegin_ >= keep_ ? tagBegin_ - keep_ : 0;
    filled_ = keepLen;
    keep_ = 0;
  }
  size_t got = source_(buf_.data() + filled_, buf_.size() - filled_);
  if (got == 0) sourceDone_ = true;
  filled_ += got;
  s_ = std::string_view(buf_.data(), filled_);
  return got > 0;
}

void XmlScanner::takeRest(std::string& out) {
  pendingEnd_ = false;
  out.append(s_.substr(std::min(pos_, s_.size())));
  pos_ = s_.size();
  if (source_) {
    char piece[16384];
    while (!sourceDone_) {
      size_t got = source_(piece, sizeof piece);
      if (got == 0) sourceDone_ = true;
      out.append(piece, got);
    }
  }
}

XmlScanner::Lex XmlScanner::lex(Token& tok) {
  size_t n = s_.size();
  if (pos_ >= n) {
    if (more()) return Lex::More;
    tok = Token::End;
    return Lex::Token;
  }
  if (s_[pos_] != '<') {
    size_t lt = s_.find('<', pos_);
    if (lt == std::string_view::npos) {
      if (more()) return Lex::More;
      lt = n;
    }
    text_ = s_.substr(pos_, lt - pos_);
    cdata_ = false;
    pos_ = lt;
    tok = Token::Text;
    return Lex::Token;
  }
  tagBegin_ = pos_;
  char c1 = pos_ + 1 < n ? s_[pos_ + 1] : 0;
  if (c1 == '/') {
    size_t gt = s_.find('>', pos_ + 2);
    if (gt == std::string_view::npos) return shortOfText();
    std::string_view q = s_.substr(pos_ + 2, gt - pos_ - 2);
    while (!q.empty() && isSpace(q.back())) q.remove_suffix(1);
    name_ = localOf(q);
    selfClosing_ = false;
    pos_ = gt + 1;
    tok = Token::EndTag;
    return Lex::Token;
  }
  if (c1 == '!') {
    std::string_view rest = s_.substr(pos_);
    if (rest.starts_with("<!--")) {
      size_t end = s_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) return shortOfText();
      pos_ = end + 3;
      return Lex::Skipped;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t end = s_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) return shortOfText();
      text_ = s_.substr(pos_ + 9, end - pos_ - 9);
      cdata_ = true;
      pos_ = end + 3;
      tok = Token::Text;
      return Lex::Token;
    }
    // DOCTYPE and the like, with an internal subset in brackets: skipped, never
    // interpreted. A prefix of "<!--" or "<![CDATA[" cut off by the end of the
    // text pulled so far also lands here, and asks for more below.
    int depth = 0;
    char quote = 0;
    size_t i = pos_ + 2;
    for (; i < n; ++i) {
      char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        break;
      }
    }
    if (i >= n) return shortOfText();
    pos_ = i + 1;
    return Lex::Skipped;
  }
  if (c1 == '?') {
    size_t end = s_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) return shortOfText();
    pos_ = end + 2;
    return Lex::Skipped;
  }
  Lex r = parseTag();
  if (r == Lex::Token) tok = Token::StartTag;
  return r;
}

XmlScanner::Lex XmlScanner::parseTag() {
  size_t i = pos_ + 1, n = s_.size();
  size_t nameStart = i, colon = std::string_view::npos;
  while (i < n && !kNameStop[static_cast<unsigned char>(s_[i])]) {
    if (s_[i] == ':') colon = i;
    ++i;
  }
  if (i >= n) return shortOfText();
  if (i == nameStart) return Lex::Fail;
  name_ = colon == std::string_view::npos ? s_.substr(nameStart, i - nameStart)
                                          : s_.substr(colon + 1, i - colon - 1);
  attrs_.clear();
  selfClosing_ = false;
  while (true) {
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n) return shortOfText();
    if (s_[i] == '>') {
      ++i;
      break;
    }
    if (s_[i] == '/') {
      if (i + 1 >= n) return shortOfText();
      if (s_[i + 1] != '>') return Lex::Fail;
      selfClosing_ = true;
      i += 2;
      break;
    }
    size_t an = i;
    colon = std::string_view::npos;
    while (i < n && !kAttrNameStop[static_cast<unsigned char>(s_[i])]) {
      if (s_[i] == ':') colon = i;
      ++i;
    }
    if (i >= n) return shortOfText();
    if (i == an) return Lex::Fail;
    std::string_view qname = s_.substr(an, i - an);
    std::string_view local = colon == std::string_view::npos ? qname : s_.substr(colon + 1, i - colon - 1);
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n) return shortOfText();
    if (s_[i] != '=') return Lex::Fail;
    ++i;
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n) return shortOfText();
    if (s_[i] != '"' && s_[i] != '\'') return Lex::Fail;
    char quote = s_[i++];
    size_t close = s_.find(quote, i);
    if (close == std::string_view::npos) return shortOfText();
    attrs_.push_back(Attr{qname, local, s_.substr(i, close - i)});
    i = close + 1;
  }
  pos_ = i;
  pendingEnd_ = selfClosing_;
  return Lex::Token;
}

}  // namespace ll
