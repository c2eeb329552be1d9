// SpreadsheetML for cells, rows, columns, merges and list validations.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/formula/numbers.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/writer_links.h"

namespace ll {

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

std::string toArgb(std::string_view color) {
  std::string s(color);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool hex = std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (hex && s.size() == 6) return "FF" + s;
  if (hex && s.size() == 8) return s;
  return "FF000000";
}

std::string serializeCell(const Cell& cell, const SharedIndex& shared, const std::vector<ExternalLink>& links) {
  std::string out = "<c r=\"" + cellKey(cell.row, cell.col) + "\"";
  if (cell.styleId != 0) out += " s=\"" + std::to_string(cell.styleId) + "\"";
  const Value& v = cell.value;
  std::string type, body;
  if (cell.hasFormula()) {
    std::string f = *cell.formula;
    if (!links.empty()) f = formulaForPackage(f, links);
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

std::string serializeSheetData(const Sheet& sheet, const SharedIndex& shared, const std::vector<ExternalLink>& links) {
  std::set<int> rowNums;
  for (const auto& [r, info] : *sheet.rows) rowNums.insert(r);
  int maxRow = sheet.cells.maxRow();
  std::string out = "<sheetData>";
  auto writeRow = [&](int r) {
    out += "<row r=\"" + std::to_string(r) + "\"";
    auto it = sheet.rows->find(r);
    if (it != sheet.rows->end()) {
      out += " ht=\"" + numberText(it->second.height) + "\" customHeight=\"" +
             (it->second.customHeight ? "1" : "0") + "\"";
      if (it->second.hidden) out += " hidden=\"1\"";
    }
    out += ">";
    for (const auto& e : sheet.cells.rowEntries(r)) out += serializeCell(e.val, shared, links);
    out += "</row>";
  };
  // Rows in ascending order: the union of rows with cells and row records.
  auto recIt = rowNums.begin();
  for (int r = 1; r <= maxRow; ++r) {
    while (recIt != rowNums.end() && *recIt < r) {
      if (*recIt >= 1) writeRow(*recIt);
      ++recIt;
    }
    bool hasRec = recIt != rowNums.end() && *recIt == r;
    if (hasRec) ++recIt;
    if (hasRec || !sheet.cells.rowEntries(r).empty()) writeRow(r);
  }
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
    if (c.min < 1 || c.max < c.min) continue;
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
  if (out.empty()) return {};
  return "<cols>" + out + "</cols>";
}

std::string serializeMerges(const Sheet& sheet) {
  if (sheet.merges.empty()) return {};
  std::string out = "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
  for (const RangeRect& m : sheet.merges)
    out += "<mergeCell ref=\"" + cellKey(m.r1, m.c1) + ":" + cellKey(m.r2, m.c2) + "\"/>";
  out += "</mergeCells>";
  return out;
}

namespace {

// True when the text starts with an A1 reference ("$" anchors allowed).
bool startsWithA1(std::string_view s) {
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
    out += "<dataValidation type=\"list\" allowBlank=\"" + std::string(v.allowBlank ? "1" : "0") +
           "\" showDropDown=\"0\" sqref=\"" + sqref + "\"><formula1>" + escapeXml(validationFormula(v.source)) +
           "</formula1></dataValidation>";
  }
  out += "</dataValidations>";
  return out;
}

}  // namespace ll
