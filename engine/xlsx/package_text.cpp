/*
 * Finds and edits XML by scanning the text for '<' rather than building a tree, so each Element is
 * a set of offsets into the caller's string, and bytes outside an edit stay as they were.
 * findElement, rootElement and topLevelChildren skip comments, CDATA, declarations and processing
 * instructions through skipSpecial. They measure start tags with tagEndAt, which ignores '>'
 * inside quoted values. The attribute helpers work on one start tag: attrsOf records where names
 * and values lie, and attr, setAttr and removeAttr read or splice at those offsets. Offsets go
 * stale once the text they index is edited.
 */
#include "engine/xlsx/package_text.h"

#include "engine/xlsx/xml_scanner.h"

#include <cstring>

namespace ll::xmltext {

namespace {

// Whitespace, '<', '>', '/' and '=' end a name; every other character, quotes included, belongs to
// it.
bool isNameChar(char c) {
  return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=' || c == '<');
}

// Skips a comment, processing instruction, CDATA section or declaration
// starting at `pos` ("<!" or "<?"); returns the position after it.
size_t skipSpecial(std::string_view text, size_t pos) {
  // An unterminated comment or CDATA section runs to the end of the text, so scanners stop there
  // instead of reading its content as tags.
  if (text.compare(pos, 4, "<!--") == 0) {
    size_t e = text.find("-->", pos + 4);
    return e == std::string_view::npos ? text.size() : e + 3;
  }
  if (text.compare(pos, 9, "<![CDATA[") == 0) {
    size_t e = text.find("]]>", pos + 9);
    return e == std::string_view::npos ? text.size() : e + 3;
  }
  size_t e = text.find('>', pos);
  return e == std::string_view::npos ? text.size() : e + 1;
}

std::string_view qnameAt(std::string_view text, size_t lt) {
  size_t i = lt + 1;
  if (i < text.size() && text[i] == '/') ++i;
  size_t b = i;
  while (i < text.size() && isNameChar(text[i])) ++i;
  return text.substr(b, i - b);
}

// Completes an element whose start tag begins at `start`.
Element completeElement(std::string_view text, size_t start) {
  // Depth counts only tags with exactly this qualified name. In <a><a/><a></a></a> the
  // self-closing inner one adds nothing, the next opens and closes a level, and the element ends
  // at the last </a>. Other tags are stepped over to their tagEnd, so a '>' in a quoted value does
  // not end them. Without a matching close the element runs to the end of the text.
  Element el;
  el.start = start;
  el.qname = std::string(qnameAt(text, start));
  el.tagEnd = tagEndAt(text, start);
  el.selfClosing = el.tagEnd >= 2 && text[el.tagEnd - 2] == '/';
  if (el.selfClosing) {
    el.closeStart = el.end = el.tagEnd;
    return el;
  }
  int depth = 1;
  size_t pos = el.tagEnd;
  while (pos < text.size()) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (lt + 1 < text.size() && (text[lt + 1] == '!' || text[lt + 1] == '?')) {
      pos = skipSpecial(text, lt);
      continue;
    }
    bool closing = lt + 1 < text.size() && text[lt + 1] == '/';
    std::string_view q = qnameAt(text, lt);
    size_t te = tagEndAt(text, lt);
    if (q == el.qname) {
      if (closing) {
        if (--depth == 0) {
          el.closeStart = lt;
          el.end = te;
          return el;
        }
      } else if (!(te >= 2 && text[te - 2] == '/')) {
        ++depth;
      }
    }
    pos = te;
  }
  el.closeStart = el.end = text.size();
  return el;
}

}  // namespace

std::string_view localOf(std::string_view qname) {
  size_t c = qname.rfind(':');
  return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// Starting after '<', a quote character opens a value until the same quote returns, and '>' counts
// only outside one: for <c r="A1"> at offset 0 the result is 10. An unclosed tag ends at the
// text's size.
size_t tagEndAt(std::string_view text, size_t start) {
  char quote = 0;
  for (size_t i = start + 1; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

// Only the '<' must lie before limit; the element is completed over the whole text, so it may end
// past limit. A start tag of another name is left just after its name, so the search descends into
// elements, and nested matches come in the order their tags start.
std::optional<Element> findElement(std::string_view text, std::string_view name, size_t from, size_t limit) {
  if (limit > text.size()) limit = text.size();
  size_t pos = from;
  while (pos < limit) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos || lt >= limit) return std::nullopt;
    char next = lt + 1 < text.size() ? text[lt + 1] : 0;
    if (next == '!' || next == '?') {
      pos = skipSpecial(text, lt);
      continue;
    }
    if (next == '/') {
      pos = lt + 2;
      continue;
    }
    // Compare the local name in place: cheaper than building the name for
    // every tag of a large worksheet.
    size_t i = lt + 1, b = i;
    while (i < text.size() && isNameChar(text[i])) ++i;
    std::string_view q = text.substr(b, i - b);
    // The local name must match exactly: searching for Relationship passes over the Relationships
    // root.
    if (localOf(q) == name) return completeElement(text, lt);
    pos = i;
  }
  return std::nullopt;
}

// The root is the first tag that is not a comment, declaration or processing instruction. Its
// close is the last "</" plus its name in the whole text, found without counting depth.
std::optional<Element> rootElement(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) return std::nullopt;
    char next = lt + 1 < text.size() ? text[lt + 1] : 0;
    if (next == '!' || next == '?') {
      pos = skipSpecial(text, lt);
      continue;
    }
    Element el;
    el.start = lt;
    el.qname = std::string(qnameAt(text, lt));
    el.tagEnd = tagEndAt(text, lt);
    el.selfClosing = el.tagEnd >= 2 && text[el.tagEnd - 2] == '/';
    if (el.selfClosing) {
      el.closeStart = el.end = el.tagEnd;
    } else {
      std::string close = "</" + el.qname;
      size_t c = text.rfind(close);
      el.closeStart = c == std::string_view::npos ? text.size() : c;
      el.end = c == std::string_view::npos ? text.size() : tagEndAt(text, c);
    }
    return el;
  }
  return std::nullopt;
}

// Each child is completed and the scan resumes at its end, so grandchildren never appear; a
// missing or self-closing root gives an empty list.
std::vector<Element> topLevelChildren(std::string_view text) {
  std::vector<Element> out;
  auto root = rootElement(text);
  if (!root || root->selfClosing) return out;
  size_t pos = root->tagEnd;
  while (pos < root->closeStart) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos || lt >= root->closeStart) break;
    char next = lt + 1 < text.size() ? text[lt + 1] : 0;
    if (next == '!' || next == '?') {
      pos = skipSpecial(text, lt);
      continue;
    }
    if (next == '/') {
      pos = tagEndAt(text, lt);
      continue;
    }
    Element el = completeElement(text, lt);
    pos = el.end;
    out.push_back(std::move(el));
  }
  return out;
}

std::string decodeEntities(std::string_view s) {
  // The same decoding as the reader's, so texts read back here equal the
  // texts the reader put in the model.
  std::string out;
  out.reserve(s.size());
  appendDecoded(out, s);
  return out;
}

namespace {

struct AttrPos {
  size_t nameStart, valueStart, valueEnd;  // value without quotes
  std::string_view qname;
};

// Each attribute needs '=' and a quoted value; the first that lacks either, or whose quote never
// closes, ends the scan with what was found so far. For <row r="3" ht='15'/> both r and ht are
// returned, with values 3 and 15.
std::vector<AttrPos> attrsOf(std::string_view tag) {
  std::vector<AttrPos> out;
  size_t i = 1;
  while (i < tag.size() && isNameChar(tag[i])) ++i;  // element name
  while (i < tag.size()) {
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') break;
    size_t ns = i;
    while (i < tag.size() && isNameChar(tag[i])) ++i;
    std::string_view q = tag.substr(ns, i - ns);
    while (i < tag.size() && tag[i] != '=' && tag[i] != '>') ++i;
    if (i >= tag.size() || tag[i] != '=') break;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
    char quote = tag[i];
    size_t vs = i + 1;
    size_t ve = tag.find(quote, vs);
    if (ve == std::string_view::npos) break;
    out.push_back({ns, vs, ve, q});
    i = ve + 1;
  }
  return out;
}

std::string escapeAttr(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> attr(std::string_view startTag, std::string_view name) {
  for (const AttrPos& a : attrsOf(startTag))
    if (a.qname == name) return decodeEntities(startTag.substr(a.valueStart, a.valueEnd - a.valueStart));
  return std::nullopt;
}

std::optional<std::string> attrLocal(std::string_view startTag, std::string_view name) {
  for (const AttrPos& a : attrsOf(startTag))
    if (localOf(a.qname) == name) return decodeEntities(startTag.substr(a.valueStart, a.valueEnd - a.valueStart));
  return std::nullopt;
}

// An attribute already present keeps its place and quote character, and only the bytes between the
// quotes change. An absent one goes before "/>" or ">", so setting ht to 15 on <row r="3"/> gives
// <row r="3" ht="15"/>.
std::string setAttr(std::string_view startTag, std::string_view name, std::string_view value) {
  for (const AttrPos& a : attrsOf(startTag)) {
    if (a.qname == name) {
      return std::string(startTag.substr(0, a.valueStart)) + escapeAttr(value) +
             std::string(startTag.substr(a.valueEnd));
    }
  }
  size_t close = startTag.size() - 1;  // the ">"
  if (close > 0 && startTag[close - 1] == '/') --close;
  return std::string(startTag.substr(0, close)) + " " + std::string(name) + "=\"" + escapeAttr(value) + "\"" +
         std::string(startTag.substr(close));
}

// Cuts from the whitespace before the name through the closing quote: removing hidden from <row
// r="3" hidden="1"> gives <row r="3">. Without the attribute the tag comes back unchanged.
std::string removeAttr(std::string_view startTag, std::string_view name) {
  for (const AttrPos& a : attrsOf(startTag)) {
    if (a.qname == name) {
      size_t b = a.nameStart;
      while (b > 0 && (startTag[b - 1] == ' ' || startTag[b - 1] == '\t' || startTag[b - 1] == '\n' ||
                       startTag[b - 1] == '\r'))
        --b;
      return std::string(startTag.substr(0, b)) + std::string(startTag.substr(a.valueEnd + 1));
    }
  }
  return std::string(startTag);
}

// A name not in order finds no later entry, so the root's closing tag is returned. Otherwise the
// first child in document order that order lists after name wins: adding cols to a worksheet
// holding sheetPr, sheetData and pageMargins returns sheetData's start.
size_t insertionPoint(std::string_view text, const std::vector<std::string_view>& order, std::string_view name) {
  size_t mine = order.size();
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == name) mine = i;
  for (const Element& ch : topLevelChildren(text)) {
    std::string_view l = localOf(ch.qname);
    for (size_t i = mine + 1; i < order.size(); ++i)
      if (order[i] == l) return ch.start;
  }
  auto root = rootElement(text);
  return root ? root->closeStart : text.size();
}

const std::vector<std::string_view>& worksheetOrder() {
  static const std::vector<std::string_view> order = {
      "sheetPr",          "dimension",       "sheetViews",      "sheetFormatPr",    "cols",
      "sheetData",        "sheetCalcPr",     "sheetProtection", "protectedRanges",  "scenarios",
      "autoFilter",       "sortState",       "dataConsolidate", "customSheetViews", "mergeCells",
      "phoneticPr",       "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
      "pageMargins",      "pageSetup",       "headerFooter",    "rowBreaks",        "colBreaks",
      "customProperties", "cellWatches",     "ignoredErrors",   "smartTags",        "drawing",
      "legacyDrawing",    "legacyDrawingHF", "drawingHF",       "picture",          "oleObjects",
      "controls",         "webPublishItems", "tableParts",      "extLst"};
  return order;
}

}  // namespace ll::xmltext
