#include "engine/xlsx/shared_strings.h"

#include <algorithm>

namespace ll {

using Token = XmlScanner::Token;

namespace xml_text {

// Consumes the rest of the element whose start tag was just read; false
// when the text ended first.
bool skipElement(XmlScanner& sc) {
  int depth = 1;
  while (depth > 0) {
    switch (sc.next()) {
      case Token::StartTag:
        ++depth;
        break;
      case Token::EndTag:
        --depth;
        break;
      case Token::Text:
        break;
      case Token::End:
        return false;
    }
  }
  return true;
}

// The text of a string element (<si>, <is>) whose start tag was just read:
// the text of every <t> inside it, plus text directly under the element.
void collectRichText(XmlScanner& sc, std::string& out) {
  int depth = 0, inT = 0;
  while (true) {
    switch (sc.next()) {
      case Token::StartTag:
        ++depth;
        if (sc.name() == "t") ++inT;
        break;
      case Token::EndTag:
        if (depth == 0) return;
        --depth;
        if (sc.name() == "t" && inT > 0) --inT;
        break;
      case Token::Text:
        if (depth == 0 || inT > 0) sc.appendText(out);
        break;
      case Token::End:
        return;
    }
  }
}

// collectRichText that also rebuilds the element's runs as XML (the
// attributes a run's properties carry), so a rich inline string can be
// written back; `rich` tells whether it had runs.
void collectRichInline(XmlScanner& sc, std::string& out, std::string& xml, bool* rich) {
  static constexpr std::string_view kAttrs[] = {"val", "rgb", "theme", "tint", "indexed", "auto"};
  int depth = 0, inT = 0;
  bool closedAlready = false;  // the last start tag closed itself
  xml = "<is>";
  while (true) {
    switch (sc.next()) {
      case Token::StartTag: {
        ++depth;
        const std::string_view name = sc.name();
        if (name == "t") ++inT;
        if (name == "r") *rich = true;
        xml += "<";
        xml += name;
        if (name == "t") xml += " xml:space=\"preserve\"";
        for (std::string_view a : kAttrs) {
          bool found = false;
          std::string_view v = sc.attr(a, &found);
          if (found) {
            xml += " ";
            xml += a;
            xml += "=\"";
            xml += v;
            xml += "\"";
          }
        }
        closedAlready = sc.selfClosing();
        xml += closedAlready ? "/>" : ">";
        break;
      }
      case Token::EndTag:
        if (depth == 0) {
          xml += "</is>";
          return;
        }
        --depth;
        if (sc.name() == "t" && inT > 0) --inT;
        if (!closedAlready) {
          xml += "</";
          xml += sc.name();
          xml += ">";
        }
        closedAlready = false;
        break;
      case Token::Text:
        if (depth == 0 || inT > 0) {
          sc.appendText(out);
          if (inT > 0) {
            if (sc.textIsCdata()) {
              std::string decoded(sc.rawText());
              std::string esc;
              for (char c : decoded) {
                if (c == '&')
                  esc += "&amp;";
                else if (c == '<')
                  esc += "&lt;";
                else if (c == '>')
                  esc += "&gt;";
                else
                  esc += c;
              }
              xml += esc;
            } else {
              xml += sc.rawText();
            }
          }
        }
        break;
      case Token::End:
        xml += "</is>";
        return;
    }
  }
}

// The plain text content of the element whose start tag was just read.
void collectText(XmlScanner& sc, std::string& out) {
  int depth = 0;
  while (true) {
    switch (sc.next()) {
      case Token::StartTag:
        ++depth;
        break;
      case Token::EndTag:
        if (depth == 0) return;
        --depth;
        break;
      case Token::Text:
        sc.appendText(out);
        break;
      case Token::End:
        return;
    }
  }
}

}  // namespace xml_text

namespace {

using xml_text::collectRichText;
using xml_text::skipElement;

// Every <si> takes at least five bytes ("<si/>"), which bounds how many a
// part of `partBytes` can hold; the table's own count is trusted below that.
// Room made ahead and never used is address space only, and is given back
// once the table is read.
size_t expectedCount(XmlScanner& sc, uint64_t partBytes) {
  const uint64_t most = partBytes / 5;
  bool found = false;
  std::string_view count = sc.attr("uniqueCount", &found);
  if (!found) count = sc.attr("count", &found);
  uint64_t n = most;
  if (found && !count.empty() && count.size() <= 12 &&
      count.find_first_not_of("0123456789") == std::string_view::npos) {
    n = 0;
    for (char c : count) n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<size_t>(std::min(n, most));
}

// Right after an end tag: takes every "<si/>" and "<si></si>" that follows.
void skipEmptyStrings(XmlScanner& sc, std::vector<Value>& out, const Value& empty) {
  static constexpr std::string_view kSelfClosed = "<si/>", kOpenClose = "<si></si>";
  for (size_t taken = 0;; ++taken) {
    std::string_view ahead = sc.buffered();
    if (ahead.starts_with(kSelfClosed)) {
      sc.skip(kSelfClosed.size());
    } else if (ahead.starts_with(kOpenClose)) {
      sc.skip(kOpenClose.size());
    } else {
      return;
    }
    out.push_back(empty);
    if (taken % 4096 == 4095) sc.release();
  }
}

std::vector<Value> readSharedStringsFrom(XmlScanner& sc, uint64_t partBytes) {
  std::vector<Value> out;
  int depth = 0;
  std::string buf;
  // Empty strings all share one value: a table of millions of them costs a
  // pointer each.
  const Value empty = Value::text(std::string_view());
  while (true) {
    sc.release();
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::StartTag) {
      ++depth;
      if (depth == 1 && partBytes > 0) out.reserve(expectedCount(sc, partBytes));
      if (depth == 2 && sc.name() == "si") {
        buf.clear();
        collectRichText(sc, buf);
        --depth;
        out.push_back(buf.empty() ? empty : Value::text(buf));
        // Runs of empty strings are taken in one go rather than token by token.
        skipEmptyStrings(sc, out, empty);
      } else if (depth == 2) {
        skipElement(sc);
        --depth;
      }
    } else if (tok == Token::EndTag) {
      --depth;
    }
  }
  if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
  return out;
}

}  // namespace

std::vector<Value> readSharedStrings(std::string_view xml) {
  XmlScanner sc(xml);
  return readSharedStringsFrom(sc, xml.size());
}

std::vector<Value> readSharedStrings(const XmlScanner::Source& source, uint64_t partBytes) {
  XmlScanner sc(source);
  return readSharedStringsFrom(sc, partBytes);
}

}  // namespace ll
