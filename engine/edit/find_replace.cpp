/*
 * Finds and replaces text across a sheet's cells, either exactly or with both sides lower-cased.
 * When case is ignored, fold lower-cases the cell text and records, for every folded byte, the
 * offset it came from. That lets occurrences report each match as a range of the original text,
 * even when lowering changes a character's byte length. findNext and replaceAll walk the sheet
 * with forEach. replaceAll first collects the cells that match and then calls replaceInCell on
 * each, which rewrites the formula or text value and marks the cell dirty.
 */
#include "engine/edit/find_replace.h"

#include <vector>

#include "engine/formula/collation.h"
#include "engine/formula/numbers.h"

namespace ll {

namespace {

// Gives the byte count of a UTF-8 character from its lead byte. A stray continuation byte (0x80 to
// 0xbf) counts as one, so the scan still moves forward.
size_t utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// The text lower-cased character by character, with the offset in the
// original text where each byte of the folded text came from, so a match
// in the folded text maps back to the original.
struct Folded {
  std::string text;
  std::vector<size_t> origin;  // one per byte of `text`, plus the end
};

Folded fold(const std::string& s, bool matchCase) {
  Folded f;
  if (matchCase) {
    f.text = s;
    f.origin.resize(s.size() + 1);
    for (size_t i = 0; i <= s.size(); ++i) f.origin[i] = i;
    return f;
  }
  f.text.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = std::min(utf8Length(c), s.size() - i);
    // ASCII letters are lowered here by adding 32, so 'A' (65) becomes 'a' (97). Other characters
    // go whole to lowerText, whose output may have a different byte count, and each of its bytes
    // records the same origin i.
    std::string piece = c < 0x80 ? std::string(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c))
                                 : lowerText(std::string_view(s).substr(i, n));
    f.text += piece;
    f.origin.insert(f.origin.end(), piece.size(), i);
    i += n;
  }
  f.origin.push_back(s.size());
  return f;
}

// Occurrences of `needle` in `s` as [start, end) offsets of the original
// text, left to right, not overlapping.
std::vector<std::pair<size_t, size_t>> occurrences(const std::string& s, const std::string& needle, bool matchCase) {
  std::vector<std::pair<size_t, size_t>> out;
  if (needle.empty()) return out;
  Folded hay = fold(s, matchCase);
  // The needle is folded the same way as the cell text, so É (C3 89) becomes é (C3 A9) and matches
  // é in the cell.
  std::string n = matchCase ? needle : fold(needle, false).text;
  size_t lastEnd = 0;
  // Each search resumes after the previous match, so in 'aaa' the needle 'aa' is found once, not
  // twice.
  for (size_t p = hay.text.find(n); p != std::string::npos; p = hay.text.find(n, p + n.size())) {
    size_t start = hay.origin[p];
    size_t endByte = p + n.size();
    // The end is the start of the next original character.
    size_t end = endByte < hay.text.size() ? hay.origin[endByte] : s.size();
    // A match is dropped if its original range would be empty or would start before the previous
    // match ended. The first case arises when the match ends inside the same original character it
    // starts in.
    if (start < lastEnd || end <= start) continue;
    out.emplace_back(start, end);
    lastEnd = end;
  }
  return out;
}

// Expects `occ` in ascending order and not overlapping, as occurrences produces it. Copies each
// gap, then the replacement, and finally the tail after the last match.
std::string replaceOccurrences(const std::string& s, const std::vector<std::pair<size_t, size_t>>& occ,
                               const std::string& replacement) {
  std::string out;
  size_t pos = 0;
  for (auto [a, b] : occ) {
    out.append(s, pos, a - pos);
    out += replacement;
    pos = b;
  }
  out.append(s, pos, std::string::npos);
  return out;
}

}  // namespace

std::optional<std::string> searchedText(const Cell& cell) {
  if (cell.hasFormula()) return "=" + cell.formula.str();
  switch (cell.value.type()) {
    case ValueType::Number: return numberText(cell.value.num());
    case ValueType::Boolean: return std::string(cell.value.boolean() ? "true" : "false");
    case ValueType::Text:
      if (cell.value.str().empty()) return std::nullopt;
      return cell.value.str();
    default: return std::nullopt;
  }
}

std::optional<FindResult> findNext(const Sheet& sheet, int row, int col, const std::string& text, bool matchCase,
                                   bool includeStart) {
  if (text.empty()) return std::nullopt;
  std::optional<FindResult> first, after;
  // `after` holds the first match visited past the start and ends the search. `first` holds the
  // first match visited at or before the start and is used only when nothing follows, which gives
  // the wrap-around.
  sheet.cells.forEach([&](int r, int c, const Cell& cell) {
    if (after) return;
    bool isAfter = r > row || (r == row && (c > col || (includeStart && c == col)));
    if (!isAfter && first) return;
    std::optional<std::string> t = searchedText(cell);
    if (!t) return;
    auto occ = occurrences(*t, text, matchCase);
    if (occ.empty()) return;
    // The match is cut from the original text using the original offsets, so it keeps the cell's
    // own case: a search for 'apple' reports 'Apple'.
    FindResult found{r, c, t->substr(occ[0].first, occ[0].second - occ[0].first), *t};
    if (isAfter) after = found;
    else first = found;
  });
  return after ? after : first;
}

bool replaceInCell(Sheet& sheet, int row, int col, const std::string& text, const std::string& replacement,
                   bool matchCase) {
  if (text.empty()) return false;
  Cell* cell = sheet.cellMut(row, col);
  if (!cell) return false;
  if (cell->hasFormula()) {
    const std::string& f = cell->formula.str();
    auto occ = occurrences(f, text, matchCase);
    if (occ.empty()) return false;
    cell->formula = SharedStr(replaceOccurrences(f, occ, replacement));
    cell->formulaRaw = cell->formula;
  } else if (cell->value.isText()) {
    const std::string& v = cell->value.str();
    auto occ = occurrences(v, text, matchCase);
    if (occ.empty()) return false;
    cell->value = Value::text(replaceOccurrences(v, occ, replacement));
    cell->cached = cell->value;
  } else {
    return false;
  }
  markCellDirty(sheet, row, col);
  return true;
}

int replaceAll(Sheet& sheet, const std::string& text, const std::string& replacement, bool matchCase) {
  if (text.empty()) return 0;
  std::vector<std::pair<int, int>> hits;
  // The walk only reads. Cells are changed after it ends, so the cell store is never modified
  // while forEach iterates over it.
  sheet.cells.forEach([&](int r, int c, const Cell& cell) {
    if (cell.hasFormula()) {
      if (!occurrences(cell.formula.str(), text, matchCase).empty()) hits.emplace_back(r, c);
    } else if (cell.value.isText() && !occurrences(cell.value.str(), text, matchCase).empty()) {
      hits.emplace_back(r, c);
    }
  });
  int changed = 0;
  for (auto [r, c] : hits)
    if (replaceInCell(sheet, r, c, text, replacement, matchCase)) ++changed;
  return changed;
}

}  // namespace ll
