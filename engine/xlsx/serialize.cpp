// SpreadsheetML for cells, rows, columns, merges, validations, the
// auto-filter and the print settings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/formula/numbers.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/writer_links.h"

namespace ll {

// Replaces the four characters that would end element text or a double-quoted attribute.
// Apostrophes pass through unchanged because every attribute this file writes is in double quotes.
std::string escapeXml(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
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

// Normalizes a colour to eight uppercase hex digits. A leading '#' is dropped, and six digits get
// an opaque "FF" alpha in front, so "#1a2b3c" becomes "FF1A2B3C". Eight digits pass as they are.
// Anything else falls back to "FF000000", including an empty string, which passes the hex test but
// matches neither length.
std::string toArgb(std::string_view color) {
  std::string s(color);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool hex = std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (hex && s.size() == 6) return "FF" + s;
  if (hex && s.size() == 8) return s;
  return "FF000000";
}

// Builds one <c> element. Any <f> comes first, then the value. The t attribute is chosen from the
// value kind, and number cells carry no t, which readers take as numeric. A cell with neither
// formula nor value still yields an empty <c r="..."></c>.
std::string serializeCell(const Cell& cell, const SharedIndex& shared, const std::vector<ExternalLink>& links) {
  std::string out = "<c r=\"" + cellKey(cell.row, cell.col) + "\"";
  if (cell.styleId != 0) out += " s=\"" + std::to_string(cell.styleId) + "\"";
  const Value& v = cell.value;
  std::string type, body;
  if (cell.hasFormula()) {
    std::string f = formulaForPackage(*cell.formula, links);
    body = "<f>" + escapeXml(f) + "</f>";
  }
  switch (v.type()) {
    case ValueType::Empty: break;
    case ValueType::Error:
      type = "e";
      body += "<v>" + escapeXml(v.errorCode()) + "</v>";
      break;
    case ValueType::Boolean:
      type = "b";
      body += v.boolean() ? "<v>1</v>" : "<v>0</v>";
      break;
    case ValueType::Number: body += "<v>" + numberText(v.num()) + "</v>"; break;
    case ValueType::Text:
      // A formula's text result is written inline as "str" rather than through the shared-string
      // index. Only constant text is looked up in the shared index, and text missing from it falls
      // back to an inline string.
      if (cell.hasFormula()) {
        type = "str";
        body += "<v>" + escapeXml(v.str()) + "</v>";
      } else if (auto it = shared.find(v.str()); it != shared.end()) {
        type = "s";
        body += "<v>" + std::to_string(it->second) + "</v>";
      } else {
        type = "inlineStr";
        body += "<is><t xml:space=\"preserve\">" + escapeXml(v.str()) + "</t></is>";
      }
      break;
  }
  if (!type.empty()) out += " t=\"" + type + "\"";
  out += ">" + body + "</c>";
  return out;
}

// Post-processes the plain cell XML for two sheet-level features: array-formula masters and
// preserved rich inline strings.
std::string serializeSheetCell(const Sheet& sheet, const Cell& cell, const SharedIndex& shared,
                               const std::vector<ExternalLink>& links) {
  std::string out = serializeCell(cell, shared, links);
  if (cell.hasFormula() && !sheet.arrayFormulas.empty()) {
    // The master of an array formula names the rectangle its result fills.
    auto it = sheet.arrayFormulas.find({cell.row, cell.col});
    if (it != sheet.arrayFormulas.end()) {
      const RangeRect r = it->second.normalized();
      const std::string ref =
          r.r1 == r.r2 && r.c1 == r.c2 ? cellKey(r.r1, r.c1) : cellKey(r.r1, r.c1) + ":" + cellKey(r.r2, r.c2);
      // The first "<f>" is the formula element, because escapeXml has already turned any '<' in
      // formula or value text into "&lt;". A one-cell rectangle gives ref="B2", a larger one
      // ref="B2:C4".
      const size_t f = out.find("<f>");
      if (f != std::string::npos) out.replace(f, 3, "<f t=\"array\" ref=\"" + ref + "\">");
    }
  } else if (!cell.hasFormula() && cell.value.isText() && sheet.richInline) {
    // A rich inline string keeps its runs while the cell holds its text.
    auto it = sheet.richInline->find({cell.row, cell.col});
    // The stored runs are reused only while the cell text still equals their plain text. An edited
    // cell falls back to the ordinary inline string from serializeCell.
    if (it != sheet.richInline->end() && it->second.text == cell.value.str()) {
      std::string x = "<c r=\"" + cellKey(cell.row, cell.col) + "\"";
      if (cell.styleId != 0) x += " s=\"" + std::to_string(cell.styleId) + "\"";
      return x + " t=\"inlineStr\">" + it->second.xml + "</c>";
    }
  }
  return out;
}

// Writes <sheetData> with rows in ascending order, merging rows that have cells with rows that
// only carry a row record. Rows with neither are omitted.
std::string serializeSheetData(const Sheet& sheet, const SharedIndex& shared, const std::vector<ExternalLink>& links) {
  std::set<int> rowNums;
  for (const auto& [r, info] : *sheet.rows) rowNums.insert(r);
  int maxRow = sheet.cells.maxRow();
  std::string out = "<sheetData>";
  auto writeRow = [&](int r) {
    out += "<row r=\"" + std::to_string(r) + "\"";
    auto it = sheet.rows->find(r);
    if (it != sheet.rows->end()) {
      // A row style needs customFormat="1" to apply to empty cells. The height is always written,
      // with customHeight telling whether it was set explicitly.
      if (it->second.styleId) out += " s=\"" + std::to_string(*it->second.styleId) + "\" customFormat=\"1\"";
      out += " ht=\"" + numberText(it->second.height) + "\" customHeight=\"" +
             (it->second.customHeight ? "1" : "0") + "\"";
      if (it->second.hidden) out += " hidden=\"1\"";
    }
    out += ">";
    for (const auto& e : sheet.cells.rowEntries(r)) out += serializeSheetCell(sheet, e.val, shared, links);
    out += "</row>";
  };
  // Rows in ascending order: the union of rows with cells and row records.
  auto recIt = rowNums.begin();
  // Each r below maxRow consumes a matching record. The inner while therefore only drains record
  // keys below 1, which are skipped. Example: maxRow 3, records {2,7}, cells in rows 1 and 3 →
  // rows 1, 2, 3 are written here, and 7 after the loop.
  for (int r = 1; r <= maxRow; ++r) {
    while (recIt != rowNums.end() && *recIt < r) {
      if (*recIt >= 1) writeRow(*recIt);
      ++recIt;
    }
    bool hasRec = recIt != rowNums.end() && *recIt == r;
    if (hasRec) ++recIt;
    if (hasRec || !sheet.cells.rowEntries(r).empty()) writeRow(r);
  }
  // Records above the last row with cells, such as hidden or resized empty rows, are appended
  // here.
  for (; recIt != rowNums.end(); ++recIt)
    if (*recIt >= 1) writeRow(*recIt);
  out += "</sheetData>";
  return out;
}

std::string serializeColumns(const Sheet& sheet) {
  if (sheet.columns.empty()) return {};
  // Excel requires the entries in column order without overlaps. Where
  // spans overlap, the first in list order decides (as columnWidthAt reads
  // them): each span keeps only the columns no earlier span covers.
  std::vector<ColumnSpan> pieces;
  std::vector<std::pair<int, int>> covered;
  for (const ColumnSpan& c : sheet.columns) {
    // Malformed spans are dropped and do not count as covered, so they cannot hide later spans.
    if (c.min < 1 || c.max < c.min) continue;
    // Subtracts every earlier span from this one. Example: spans [4,6] then [1,10] → the second
    // splits into [1,3] and [7,10]. The full original range, not just the surviving pieces, is
    // then added to covered.
    std::vector<std::pair<int, int>> free = {{c.min, c.max}};
    for (auto [lo, hi] : covered) {
      std::vector<std::pair<int, int>> next;
      for (auto [a, b] : free) {
        if (hi < a || lo > b) {
          next.emplace_back(a, b);
          continue;
        }
        if (a < lo) next.emplace_back(a, lo - 1);
        if (b > hi) next.emplace_back(hi + 1, b);
      }
      free = std::move(next);
    }
    for (auto [a, b] : free) {
      ColumnSpan piece = c;
      piece.min = a;
      piece.max = b;
      pieces.push_back(std::move(piece));
    }
    covered.emplace_back(c.min, c.max);
  }
  // Pieces are disjoint after the subtraction, so sorting by min alone gives a strict column
  // order.
  std::sort(pieces.begin(), pieces.end(), [](const ColumnSpan& a, const ColumnSpan& b) { return a.min < b.min; });
  std::string out;
  for (const ColumnSpan& c : pieces) {
    out += "<col min=\"" + std::to_string(c.min) + "\" max=\"" + std::to_string(c.max) + "\" width=\"" +
           numberText(c.width) + "\" customWidth=\"1\"";
    if (c.hidden) out += " hidden=\"1\"";
    if (c.styleId) out += " style=\"" + std::to_string(*c.styleId) + "\"";
    for (const auto& [name, value] : c.otherAttrs) out += " " + name + "=\"" + escapeXml(value) + "\"";
    out += "/>";
  }
  // If every span was malformed, no <cols> element is written at all.
  if (out.empty()) return {};
  return "<cols>" + out + "</cols>";
}

std::string serializeMerges(const Sheet& sheet) {
  if (sheet.merges.empty()) return {};
  // Each merge is written in range form, even one covering a single cell. The count matches the
  // number of children.
  std::string out = "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
  for (const RangeRect& m : sheet.merges)
    out += "<mergeCell ref=\"" + cellKey(m.r1, m.c1) + ":" + cellKey(m.r2, m.c2) + "\"/>";
  out += "</mergeCells>";
  return out;
}

namespace {

// True when the text starts with an A1 reference ("$" anchors allowed).
bool startsWithA1(std::string_view s) {
  // Accepts an optional '$', one to three letters, an optional '$', then at least one digit. Only
  // the start is checked, so "$A$1:$A$5" and "AB12" pass, while "Total5" (five letters) and "ABC"
  // (no digits) fail.
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  size_t l = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i == l || i - l > 3) return false;
  if (i < s.size() && s[i] == '$') ++i;
  size_t d = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i > d;
}

// Turns a list source into formula1 text. "=Lists!A1:A5" and "A1:A5" stay references. A plain
// "a,b,c", or one already wrapped as "\"a,b,c\"", becomes the quoted literal "\"a,b,c\"".
std::string validationFormula(const std::string& source) {
  std::string s = trim(source);
  if (!s.empty() && s[0] == '=') return s.substr(1);
  if (startsWithA1(s) || s.find('!') != std::string::npos) return s;
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return "\"" + s + "\"";
}

}  // namespace

std::string serializeValidations(const std::vector<ListValidation>& list) {
  if (list.empty()) return {};
  std::string out = "<dataValidations count=\"" + std::to_string(list.size()) + "\">";
  for (const ListValidation& v : list) {
    std::string sqref = (v.r1 == v.r2 && v.c1 == v.c2) ? cellKey(v.r1, v.c1)
                                                       : cellKey(v.r1, v.c1) + ":" + cellKey(v.r2, v.c2);
    // List validations get no operator. showDropDown="0" keeps the in-cell arrow visible, since
    // the flag is inverted in SpreadsheetML.
    const bool list = v.type == "list";
    out += "<dataValidation";
    // The "none" kind is expressed by leaving type out.
    if (v.type != "none") out += " type=\"" + escapeXml(v.type) + "\"";
    if (v.op && !list) out += " operator=\"" + escapeXml(*v.op) + "\"";
    out += " allowBlank=\"" + std::string(v.allowBlank ? "1" : "0") + "\"";
    if (list) out += " showDropDown=\"0\"";
    for (const auto& [name, value] : v.otherAttrs) out += " " + name + "=\"" + escapeXml(value) + "\"";
    out += " sqref=\"" + sqref + "\">";
    if (list) {
      out += "<formula1>" + escapeXml(refErrorsForPackage(validationFormula(v.source))) + "</formula1>";
    } else {
      // The other kinds hold formulas as the file wrote them.
      std::string f1 = trim(v.source);
      if (!f1.empty() && f1[0] == '=') f1.erase(0, 1);
      if (!f1.empty()) out += "<formula1>" + escapeXml(refErrorsForPackage(f1)) + "</formula1>";
      if (v.formula2 && !v.formula2->empty())
        out += "<formula2>" + escapeXml(refErrorsForPackage(*v.formula2)) + "</formula2>";
    }
    out += "</dataValidation>";
  }
  out += "</dataValidations>";
  return out;
}

// Only names whose scope sheet is still found in sheetByName are written. A scoped name is tied to
// its sheet by that sheet's index in localSheetId. With no names written, the result is empty
// rather than an empty wrapper.
std::string serializeDefinedNames(const Workbook& wb) {
  std::string out;
  for (const DefinedName& d : wb.definedNames) {
    std::string attrs = " name=\"" + escapeXml(d.name) + "\"";
    if (d.scope) {
      auto it = wb.sheetByName.find(*d.scope);
      if (it == wb.sheetByName.end()) continue;  // its sheet is gone
      attrs += " localSheetId=\"" + std::to_string(it->second) + "\"";
    }
    if (d.hidden) attrs += " hidden=\"1\"";
    out += "<definedName" + attrs + ">" + escapeXml(refErrorsForPackage(d.formula)) + "</definedName>";
  }
  return out.empty() ? out : "<definedNames>" + out + "</definedNames>";
}

std::string serializeAutoFilter(const Sheet& sheet) {
  if (!sheet.autoFilter) return {};
  // Normalizing orders the corners, so a filter recorded from bottom-right to top-left still
  // writes "A1:D9".
  const RangeRect r = sheet.autoFilter->normalized();
  return "<autoFilter ref=\"" + cellKey(r.r1, r.c1) + ":" + cellKey(r.r2, r.c2) + "\"/>";
}

// Maps the size setting to a paperSize code. A "paper-N" form passes N through, clamped to at
// least 1, and stoi stops at the first non-digit, so "paper-12x" gives 12. "paper-0" gives 1, an
// unparsable number is caught and gives 1, and any unknown name gives 1.
int paperSizeCode(const std::string& size) {
  if (size == "legal") return 5;
  if (size == "a4") return 9;
  if (size.rfind("paper-", 0) == 0) {
    try {
      return std::max(1, std::stoi(size.substr(6)));
    } catch (...) {
    }
  }
  return 1;
}

// Returns the print fragments separately so the caller can place each at its own point in the
// worksheet. printOptions and headerFooter stay empty when unused.
PageSetupXml serializePageSetup(const PageSetup& p) {
  PageSetupXml x;
  x.printOptions = p.printGridlines ? "<printOptions gridLines=\"1\"/>" : "";
  const PageMargins& m = p.margins;
  x.pageMargins = "<pageMargins left=\"" + numberText(m.left) + "\" right=\"" + numberText(m.right) + "\" top=\"" +
                  numberText(m.top) + "\" bottom=\"" + numberText(m.bottom) + "\" header=\"" + numberText(m.header) +
                  "\" footer=\"" + numberText(m.footer) + "\"/>";
  x.pageSetup = "<pageSetup paperSize=\"" + std::to_string(paperSizeCode(p.size)) + "\"";
  // fitToHeight="0" leaves the page count in height unbounded, so only the width is squeezed onto
  // one page. Other fit values write neither attribute.
  if (p.fit == "width") x.pageSetup += " fitToWidth=\"1\" fitToHeight=\"0\"";
  else if (p.fit == "page") x.pageSetup += " fitToWidth=\"1\" fitToHeight=\"1\"";
  x.pageSetup += " orientation=\"" + std::string(p.orientation == "landscape" ? "landscape" : "portrait") + "\"/>";
  if (!p.header.empty() || !p.footer.empty()) {
    x.headerFooter = "<headerFooter>";
    if (!p.header.empty()) x.headerFooter += "<oddHeader>" + escapeXml(p.header) + "</oddHeader>";
    if (!p.footer.empty()) x.headerFooter += "<oddFooter>" + escapeXml(p.footer) + "</oddFooter>";
    x.headerFooter += "</headerFooter>";
  }
  // Any fit other than "actual" sets fitToPage, including values that wrote no fitTo attributes
  // above.
  x.fitToPage = p.fit != "actual";
  return x;
}

}  // namespace ll
