#include "engine/xlsx/xml_scanner.h"

#include <cstring>

namespace ll {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  if (e == "lt") out += '<';
  else if (e == "gt") out += '>';
  else if (e == "amp") out += '&';
  else if (e == "quot") out += '"';
  else if (e == "apos") out += '\'';
  else if (e.size() >= 2 && e[0] == '#') {
    bool hex = e[1] == 'x' || e[1] == 'X';
    std::string_view digits = e.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t cp = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return 0;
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
  if (cdata_) out.append(text_);
  else appendDecoded(out, text_);
}

std::string_view XmlScanner::attr(std::string_view name, bool* found) const {
  for (const Attr& a : attrs_)
    if (a.qname == name) {
      if (found) *found = true;
      return a.value;
    }
  for (const Attr& a : attrs_)
    if (localOf(a.qname) == name) {
      if (found) *found = true;
      return a.value;
    }
  if (found) *found = false;
  return {};
}

XmlScanner::Token XmlScanner::fail() {
  failed_ = true;
  pos_ = s_.size();
  return Token::End;
}

XmlScanner::Token XmlScanner::next() {
  if (pendingEnd_) {
    pendingEnd_ = false;
    selfClosing_ = false;
    return Token::EndTag;
  }
  while (pos_ < s_.size()) {
    if (s_[pos_] != '<') {
      size_t lt = s_.find('<', pos_);
      if (lt == std::string_view::npos) lt = s_.size();
      text_ = s_.substr(pos_, lt - pos_);
      cdata_ = false;
      pos_ = lt;
      return Token::Text;
    }
    tagBegin_ = pos_;
    std::string_view rest = s_.substr(pos_);
    if (rest.starts_with("<!--")) {
      size_t end = s_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) return fail();
      pos_ = end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t end = s_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) return fail();
      text_ = s_.substr(pos_ + 9, end - pos_ - 9);
      cdata_ = true;
      pos_ = end + 3;
      return Token::Text;
    }
    if (rest.starts_with("<?")) {
      size_t end = s_.find("?>", pos_ + 2);
      if (end == std::string_view::npos) return fail();
      pos_ = end + 2;
      continue;
    }
    if (rest.starts_with("<!")) {
      // DOCTYPE and the like, with an internal subset in brackets: skipped, never interpreted.
      int depth = 0;
      char quote = 0;
      size_t i = pos_ + 2;
      for (; i < s_.size(); ++i) {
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
      if (i >= s_.size()) return fail();
      pos_ = i + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      size_t gt = s_.find('>', pos_ + 2);
      if (gt == std::string_view::npos) return fail();
      std::string_view q = s_.substr(pos_ + 2, gt - pos_ - 2);
      while (!q.empty() && isSpace(q.back())) q.remove_suffix(1);
      name_ = localOf(q);
      selfClosing_ = false;
      pos_ = gt + 1;
      return Token::EndTag;
    }
    if (!parseTag()) return fail();
    return Token::StartTag;
  }
  return Token::End;
}

bool XmlScanner::parseTag() {
  size_t i = pos_ + 1, n = s_.size();
  size_t nameStart = i;
  while (i < n && !isSpace(s_[i]) && s_[i] != '/' && s_[i] != '>') ++i;
  if (i == nameStart) return false;
  name_ = localOf(s_.substr(nameStart, i - nameStart));
  attrs_.clear();
  selfClosing_ = false;
  while (true) {
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n) return false;
    if (s_[i] == '>') {
      ++i;
      break;
    }
    if (s_[i] == '/') {
      if (i + 1 >= n || s_[i + 1] != '>') return false;
      selfClosing_ = true;
      i += 2;
      break;
    }
    size_t an = i;
    while (i < n && !isSpace(s_[i]) && s_[i] != '=' && s_[i] != '>' && s_[i] != '/') ++i;
    if (i == an) return false;
    std::string_view qname = s_.substr(an, i - an);
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n || s_[i] != '=') return false;
    ++i;
    while (i < n && isSpace(s_[i])) ++i;
    if (i >= n || (s_[i] != '"' && s_[i] != '\'')) return false;
    char quote = s_[i++];
    size_t close = s_.find(quote, i);
    if (close == std::string_view::npos) return false;
    attrs_.push_back(Attr{qname, s_.substr(i, close - i)});
    i = close + 1;
  }
  pos_ = i;
  pendingEnd_ = selfClosing_;
  return true;
}

}  // namespace ll
