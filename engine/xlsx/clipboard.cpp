/*
 * Turns what other programs put on the clipboard into rows of cell texts. Plain text has its line
 * endings made uniform and is then split at line feeds and tabs. For HTML, a small forward scanner
 * finds the first table start tag that lies outside comments, doctypes, processing instructions
 * and raw-text elements. It then walks tags and text until that table's end tag: tr, td and th at
 * nesting depth 1 open rows and cells, entities decode to UTF-8, and other text is added to the
 * open cell. When a cell closes, finishCellText turns its no-break spaces into spaces and strips
 * trailing white space. readTag, skipMarkup and skipRawText each return the position after what
 * they consumed, so both scanning loops only move forward.
 */
#include "engine/xlsx/clipboard.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ll {

// Line endings are made uniform first, so the splitting below only has to look for '\n'; for
// example "a\rb" becomes "a\nb" and gives the rows {"a"} and {"b"}.
TextGrid parseClipboardText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      s.push_back('\n');
      // A CR followed by LF is one break; without this skip, CRLF would give an extra empty line
      // between rows.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      s.push_back(text[i]);
    }
  }
  std::vector<std::string_view> lines;
  std::string_view sv = s;
  size_t pos = 0;
  // The last piece is pushed even when it is empty, so "" yields one empty line and "a\n\n" yields
  // "a", "", "".
  while (true) {
    size_t end = sv.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(sv.substr(pos));
      break;
    }
    lines.push_back(sv.substr(pos, end - pos));
    pos = end + 1;
  }
  // Only one trailing empty line is dropped: "a\n\n" keeps {"a"} and {""}, and empty text ends
  // with no rows at all.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();

  TextGrid grid;
  grid.reserve(lines.size());
  for (std::string_view line : lines) {
    std::vector<std::string> cells;
    size_t p = 0;
    // Every line gives at least one cell, and adjacent tabs give empty cells: "\t\tc" becomes "",
    // "", "c".
    while (true) {
      size_t tab = line.find('\t', p);
      if (tab == std::string_view::npos) {
        cells.emplace_back(line.substr(p));
        break;
      }
      cells.emplace_back(line.substr(p, tab - p));
      p = tab + 1;
    }
    grid.push_back(std::move(cells));
  }
  return grid;
}

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// NUL, values above U+10FFFF and surrogate halves are written as U+FFFD; otherwise the value takes
// 1 to 4 bytes, so for example 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Decodes the character reference at s[i] == '&' into out; returns the
// position after it, or i + 1 (the "&" kept as text) when it is not one.
size_t decodeEntity(std::string_view s, size_t i, std::string& out) {
  // Numeric form: at most 8 digits are read, which keeps cp within uint32_t. Any further digits
  // stay in the text for the caller, and out-of-range results become U+FFFD in appendUtf8.
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    size_t d0 = j;
    uint32_t cp = 0;
    while (j < s.size() && j - d0 < 8) {
      char c = s[j];
      int v = (c >= '0' && c <= '9') ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      ++j;
    }
    // "&#" or "&#x" with no digit after it is not a reference; only the "&" is consumed, and the
    // rest is scanned again as text.
    if (j == d0) {
      out.push_back('&');
      return i + 1;
    }
    // The closing ";" is optional for numeric references, so "&#xE9" decodes just as "&#xE9;"
    // does.
    if (j < s.size() && s[j] == ';') ++j;
    appendUtf8(out, cp);
    return j;
  }
  // Named form: up to 10 letters or digits. Names are compared case-sensitively, so "Eacute" and
  // "eacute" give different characters.
  size_t n0 = j;
  while (j < s.size() && isAlnum(s[j]) && j - n0 < 10) ++j;
  std::string name(s.substr(n0, j - n0));
  bool semi = j < s.size() && s[j] == ';';
  // The HTML 4 names of U+00A0..U+00FF, in code order.
  static const char* const kLatin1[96] = {
      "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
      "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
      "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
      "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
      "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
      "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
      "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
      "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
      "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
  struct Named {
    const char* name;
    uint32_t cp;
  };
  static const Named kOther[] = {{"amp", '&'},        {"lt", '<'},          {"gt", '>'},          {"quot", '"'},
                                 {"apos", '\''},      {"euro", 0x20ac},     {"ndash", 0x2013},    {"mdash", 0x2014},
                                 {"hellip", 0x2026},  {"lsquo", 0x2018},    {"rsquo", 0x2019},    {"ldquo", 0x201c},
                                 {"rdquo", 0x201d},   {"bull", 0x2022},     {"trade", 0x2122},    {"ensp", 0x2002},
                                 {"emsp", 0x2003},    {"thinsp", 0x2009}};
  std::optional<uint32_t> cp;
  // A name's index in kLatin1 gives its code point: "eacute" sits at index 73, so it maps to 0xA0
  // + 73 = 0xE9.
  for (int k = 0; k < 96 && !cp; ++k)
    if (name == kLatin1[k]) cp = 0xa0 + k;
  for (const Named& e : kOther)
    if (!cp && name == e.name) cp = e.cp;
  if (cp) {
    // The legacy forms without ";" are accepted for the five basic names.
    bool legacy = *cp == 0xa0 || *cp == '&' || *cp == '<' || *cp == '>' || *cp == '"';
    // Without a ";", only nbsp, amp, lt, gt and quot decode, and the name itself is consumed (j,
    // not j + 1). So "&copy" stays literal text.
    if (semi || legacy) {
      appendUtf8(out, *cp);
      return semi ? j + 1 : j;
    }
  }
  // An unknown name such as "&bogus;" keeps its "&" and is then read again as plain text.
  out.push_back('&');
  return i + 1;
}

// Length of the white space ending at s[end-1] (ASCII or a Unicode space in
// UTF-8), 0 when there is none.
size_t trailingSpace(const std::string& s, size_t end) {
  // Covers ASCII space and tab through CR, plus the three-byte UTF-8 spaces U+2000..U+200A,
  // U+2028, U+2029 and U+202F (E2 80 xx), U+3000 and U+FEFF. U+00A0 is not checked here because
  // finishCellText has already turned it into a space.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (end == 0) return 0;
  unsigned char c = b(end - 1);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (end >= 3 && b(end - 3) == 0xe2 && b(end - 2) == 0x80) {
    unsigned char d = c;
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (end >= 3 && b(end - 3) == 0xe3 && b(end - 2) == 0x80 && c == 0x80) return 3;  // U+3000
  if (end >= 3 && b(end - 3) == 0xef && b(end - 2) == 0xbb && c == 0xbf) return 3;  // U+FEFF
  return 0;
}

// No-break spaces (C2 A0) become spaces before trimming, so trailing ones are stripped too; for
// example "1\xC2\xA0" "000\xC2\xA0" becomes "1 000 " and then "1 000". Leading white space is
// kept.
std::string finishCellText(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xa0) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  size_t end = out.size();
  while (size_t n = trailingSpace(out, end)) end -= n;
  out.resize(end);
  return out;
}

// One parsed tag; next lets the scanners go on right after it.
struct Tag {
  std::string name;  // lower case
  bool end = false;
  size_t next = 0;  // position after the tag
};

// Reads a tag at s[i] == '<'; none when the "<" does not open one.
std::optional<Tag> readTag(std::string_view s, size_t i) {
  // Returns none unless "<" or "</" is followed by a letter, so text such as "a < b" is kept.
  // Names are lower-cased and may hold '-' and ':'; for example "<TABLE" gives "table", while
  // "<tablex>" gives "tablex" and so does not count as a table.
  size_t j = i + 1;
  Tag t;
  if (j < s.size() && s[j] == '/') {
    t.end = true;
    ++j;
  }
  if (j >= s.size() || !isAlpha(s[j])) return std::nullopt;
  while (j < s.size() && (isAlnum(s[j]) || s[j] == '-' || s[j] == ':')) t.name.push_back(lower(s[j++]));
  // Attributes: skip to the closing ">", stepping over quoted values.
  char quote = 0;
  // Because quoted values are stepped over, title='a > b' does not end the tag early. An
  // apostrophe that does not follow "=" is taken as a plain character.
  while (j < s.size()) {
    char c = s[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote that follows "=" (possibly after spaces) opens a value.
      size_t k = j;
      while (k > i && (s[k - 1] == ' ' || s[k - 1] == '\t' || s[k - 1] == '\n' || s[k - 1] == '\r')) --k;
      if (k > i && s[k - 1] == '=') quote = c;
    } else if (c == '>') {
      break;
    }
    ++j;
  }
  // A tag with no ">" consumes the rest of the input.
  t.next = j < s.size() ? j + 1 : s.size();
  return t;
}

// Position after a comment, doctype or processing instruction at s[i] == '<',
// or npos when none starts here.
size_t skipMarkup(std::string_view s, size_t i) {
  // A comment with no "-->" consumes the rest of the input, so nothing after it is read as markup.
  if (s.compare(i, 4, "<!--") == 0) {
    size_t e = s.find("-->", i + 4);
    return e == std::string_view::npos ? s.size() : e + 3;
  }
  // "<!" covers doctypes and "<![endif]" markers, and "<?" covers processing instructions; each
  // ends at the first ">".
  if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
    size_t e = s.find('>', i + 2);
    return e == std::string_view::npos ? s.size() : e + 1;
  }
  return std::string_view::npos;
}

// The content of these elements is never read as markup or cell text; "xml" covers the data
// islands that sit inside conditional comments.
bool isRawTextElement(const std::string& name) {
  return name == "script" || name == "style" || name == "title" || name == "textarea" || name == "xml";
}

// Position after the end tag of a raw-text element whose start tag ended at i.
size_t skipRawText(std::string_view s, size_t i, const std::string& name) {
  // The end tag is matched after readTag has lower-cased it, so "</STYLE>" closes "style". With no
  // matching end tag, the rest of the input is skipped.
  for (size_t p = s.find("</", i); p != std::string_view::npos; p = s.find("</", p + 2)) {
    std::optional<Tag> t = readTag(s, p);
    if (t && t->end && t->name == name) return t->next;
  }
  return s.size();
}

}  // namespace

// Phase one: end tags and other start tags are passed over, and raw-text elements are skipped
// whole, so "<style>td{x:<table>}</style>" does not count as a table. When the loop breaks, i sits
// just after the table start tag.
std::optional<TextGrid> parseClipboardHtml(std::string_view html) {
  // Find the first <table> start tag outside comments and raw text.
  size_t i = 0;
  bool found = false;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (size_t after = skipMarkup(html, lt); after != std::string_view::npos) {
      i = after;
      continue;
    }
    std::optional<Tag> t = readTag(html, lt);
    if (!t) {
      i = lt + 1;
      continue;
    }
    i = t->next;
    if (t->end) continue;
    if (t->name == "table") {
      found = true;
      break;
    }
    if (isRawTextElement(t->name)) i = skipRawText(html, i, t->name);
  }
  // No table gives none, while "<table></table>" gives an empty grid; callers can tell the two
  // apart.
  if (!found) return std::nullopt;

  TextGrid rows;
  // A set optional means that row or cell is open. Text that arrives while no cell is open is
  // dropped, such as white space between tags.
  std::optional<std::vector<std::string>> row;
  std::optional<std::string> cell;
  // Depth starts at 1 because we are already inside the first table. Text inside a nested table
  // still reaches the open outer cell, so "a<table>…in…" gives "ain".
  int depth = 1;  // nesting of tables; rows and cells count at depth 1 only
  auto closeCell = [&] {
    // A cell is only opened together with a row, so this check drops nothing in practice; the cell
    // is reset either way.
    if (cell && row) row->push_back(finishCellText(std::move(*cell)));
    cell.reset();
  };
  auto closeRow = [&] {
    closeCell();
    if (row) rows.push_back(std::move(*row));
    row.reset();
  };

  // Stops at the end tag that matches the first table (depth 0) or at the end of input; an
  // unclosed table still gives its rows through the closeRow call after the loop.
  while (i < html.size() && depth > 0) {
    char c = html[i];
    if (c == '<') {
      if (size_t after = skipMarkup(html, i); after != std::string_view::npos) {
        i = after;
        continue;
      }
      std::optional<Tag> t = readTag(html, i);
      if (!t) {
        // A "<" that opens no tag is kept as text of the open cell.
        if (cell) cell->push_back('<');
        ++i;
        continue;
      }
      i = t->next;
      const std::string& n = t->name;
      // Script or style inside the table is dropped entirely, so a "<td>" inside script text opens
      // no cell.
      if (!t->end && isRawTextElement(n)) {
        i = skipRawText(html, i, n);
        continue;
      }
      if (n == "table") {
        depth += t->end ? -1 : 1;
        continue;
      }
      // Inside a nested table, row and cell tags belong to that table and are ignored.
      if (depth != 1) continue;
      // Both a start and an end tr close the open row, so rows with no end tag work:
      // "<td>a<td>b<tr><td>c" gives {"a","b"},{"c"}.
      if (n == "tr") {
        closeRow();
        if (!t->end) row.emplace();
      } else if (n == "td" || n == "th") {
        closeCell();
        if (!t->end) {
          if (!row) row.emplace();
          cell.emplace();
        }
      } else if (n == "thead" || n == "tbody" || n == "tfoot") {
        closeRow();
      }
      continue;
    }
    // The entity is always decoded so that i moves past it, even when no cell is open to take the
    // text.
    if (c == '&') {
      std::string decoded;
      size_t next = decodeEntity(html, i, decoded);
      if (cell) *cell += decoded;
      i = next;
      continue;
    }
    // A run of plain text goes up to the next "<" or "&" and is kept as written, line breaks
    // included; trailing ones are trimmed when the cell closes.
    size_t j = i + 1;
    while (j < html.size() && html[j] != '<' && html[j] != '&') ++j;
    if (cell) cell->append(html.substr(i, j - i));
    i = j;
  }
  // Flushes a row and cell that were still open when the input ended.
  closeRow();
  return rows;
}

}  // namespace ll
