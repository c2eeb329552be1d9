#include "engine/xlsx/shared_strings.h"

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
                if (c == '&') esc += "&amp;";
                else if (c == '<') esc += "&lt;";
                else if (c == '>') esc += "&gt;";
                else esc += c;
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

std::vector<Value> readSharedStringsFrom(XmlScanner& sc) {
  std::vector<Value> out;
  int depth = 0;
  std::string buf;
  while (true) {
    sc.release();
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::StartTag) {
      ++depth;
      if (depth == 2 && sc.name() == "si") {
        buf.clear();
        collectRichText(sc, buf);
        --depth;
        out.push_back(Value::text(buf));
      } else if (depth == 2) {
        skipElement(sc);
        --depth;
      }
    } else if (tok == Token::EndTag) {
      --depth;
    }
  }
  return out;
}

}  // namespace

std::vector<Value> readSharedStrings(std::string_view xml) {
  XmlScanner sc(xml);
  return readSharedStringsFrom(sc);
}

std::vector<Value> readSharedStrings(const XmlScanner::Source& source) {
  XmlScanner sc(source);
  return readSharedStringsFrom(sc);
}

}  // namespace ll
