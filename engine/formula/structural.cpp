/*
 * Rewrites formula text and sheet records when cells, rows or columns move. rewriteReferenceSpans
 * is the one scanner: it finds each cell reference or A1:B2 pair, with any sheet qualifier right
 * before it, and passes it to a callback that may return replacement text; fill shifting,
 * relocation and the move template all work through it. Whole-column and whole-row ranges ("A:C",
 * "2:5") are found by a second pass, lineRanges, over the text the first pass leaves. Structural
 * edits run relocateWorkbookFormulas first, rewriting formulas at their current positions, and
 * then relocateCells copies cells (new text included) to their new places, followed by keyed
 * records and sheet records.
 */
#include "engine/formula/structural.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "engine/formula/numbers.h"

namespace ll {

namespace {

// ASCII letters only; bytes of multi-byte characters are handled by isWordChar below.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of a UTF-8 sequence belong to names too.
bool isWordChar(char c) {
  return isLetter(c) || isDigit(c) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}
// The '.' lets a dotted name read as one word, so no reference is found inside it.
bool isIdentChar(char c) { return isWordChar(c) || c == '.'; }
// ASCII-only uppercasing: other bytes pass unchanged, so non-ASCII names compare byte for byte.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Sizes are compared first, so "sheet1" and "SHEET1" match while "Sheet1" and "Sheet10" do not.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Reads a reference token at s[i] (boundaries included); returns its end or
// npos. Rows have at most 7 digits, as in the reference scanner.
size_t readToken(std::string_view s, size_t i, ReferenceToken* tok) {
  // A token glued to a word character or quote before it belongs to a longer word or quoted name,
  // e.g. nothing is read at the 'A' of "XA1".
  if (i > 0 && (isWordChar(s[i - 1]) || s[i - 1] == '\'')) return std::string_view::npos;
  size_t p = i;
  ReferenceToken t;
  if (p < s.size() && s[p] == '$') {
    t.absCol = true;
    ++p;
  }
  // At most three letters are taken; with a fourth, the digit check below fails because a letter
  // follows.
  size_t l0 = p;
  while (p < s.size() && isLetter(s[p]) && p - l0 < 3) ++p;
  if (p == l0) return std::string_view::npos;
  size_t l1 = p;
  if (p < s.size() && s[p] == '$') {
    t.absRow = true;
    ++p;
  }
  size_t d0 = p;
  while (p < s.size() && isDigit(s[p])) ++p;
  // At least one digit is needed, so "AB" alone is a name, not a cell.
  if (p == d0 || p - d0 > 7) return std::string_view::npos;
  // A word character right after the digits ("A1B") means the whole is a name.
  if (p < s.size() && isWordChar(s[p])) return std::string_view::npos;
  // A function whose name looks like a cell (LOG10, ATAN2).
  size_t q = p;
  while (q < s.size() && (s[q] == ' ' || s[q] == '\t' || s[q] == '\r' || s[q] == '\n')) ++q;
  if (q < s.size() && s[q] == '(') return std::string_view::npos;
  // Letters count in base 26 with A=1: "AB" gives 1*26+2 = 28.
  for (size_t k = l0; k < l1; ++k) t.col = t.col * 26 + (upper(s[k]) - 'A' + 1);
  for (size_t k = d0; k < p; ++k) t.row = t.row * 10 + (s[k] - '0');
  *tok = t;
  return p;
}

// End of a quoted run that starts at s[i] (the quote itself); a doubled
// quote does not end it. Returns the position after the closing quote.
size_t skipQuoted(std::string_view s, size_t i) {
  char q = s[i];
  size_t p = i + 1;
  while (p < s.size()) {
    if (s[p] == q) {
      if (p + 1 < s.size() && s[p + 1] == q) {
        p += 2;
        continue;
      }
      return p + 1;
    }
    ++p;
  }
  return s.size();
}

// Returns the length of the known error code at s[i], ignoring case, or 0; near the end of s the
// substring is shorter than the code and fails the size check.
size_t errorLiteralLength(std::string_view s, size_t i) {
  static const char* const kCodes[] = {"#DIV/0!", "#N/A",  "#NAME?",  "#NULL!",
                                       "#NUM!",   "#REF!", "#VALUE!", "#GETTING_DATA"};
  for (const char* code : kCodes) {
    std::string_view c(code);
    if (equalsIgnoreCase(s.substr(i, c.size()), c)) return c.size();
  }
  return 0;
}

}  // namespace

// Inverse of readToken's output: column 28, row 3 with both anchors gives "$AB$3".
std::string tokenText(const ReferenceToken& t) {
  std::string out;
  if (t.absCol) out += '$';
  out += colToLetters(t.col);
  if (t.absRow) out += '$';
  out += std::to_string(t.row);
  return out;
}

// Text outside references (strings, qualifiers, error literals, other words) is copied unchanged.
// A replacement returned for a span stands for the qualifier and the reference together; nullopt
// keeps the span's original text.
std::string rewriteReferenceSpans(
    std::string_view s, const std::function<std::optional<std::string>(const ReferenceSpan&)>& replace) {
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  // The qualifier that ends right before position `qualEnd`, if any.
  size_t qualStart = 0, qualEnd = std::string_view::npos, qualOut = 0;
  std::optional<std::string> qualSheet;
  bool qualExternal = false;

  // The qualifier is copied to out at once; it is removed again only if a replacement follows for
  // the reference right after it.
  auto setQualifier = [&](size_t start, size_t end, std::string_view inner) {
    BookPrefix bp = parseBookPrefix(inner);
    qualStart = start;
    qualEnd = end;
    qualOut = out.size();
    qualExternal = bp.external.has_value();
    // A prefix that parses to no sheet name leaves the sheet unset, so callbacks fall back to the
    // formula's own sheet.
    qualSheet = bp.sheet.empty() ? std::nullopt : std::optional<std::string>(bp.sheet);
    out.append(s.substr(start, end - start));
  };

  while (i < s.size()) {
    char c = s[i];
    // A whole double-quoted string is copied, so "A1" inside text is never a reference.
    if (c == '"') {
      size_t e = skipQuoted(s, i);
      out.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    if (c == '\'') {
      size_t e = skipQuoted(s, i);
      // A quoted run is a sheet qualifier only when '!' follows its closing quote; otherwise it is
      // copied as is.
      if (e < s.size() && s[e] == '!' && e >= i + 2 && s[e - 1] == '\'') {
        std::string inner;
        // Doubled quotes inside are undoubled: 'It''s'! gives the name It's.
        for (size_t k = i + 1; k + 1 < e; ++k) {
          inner += s[k];
          if (s[k] == '\'' && k + 2 < e && s[k + 1] == '\'') ++k;
        }
        setQualifier(i, e + 1, inner);
        i = e + 1;
      } else {
        out.append(s.substr(i, e - i));
        i = e;
      }
      continue;
    }
    // "[book]Sheet!" (name characters and spaces after ']', then '!') is one qualifier; any other
    // '[' is copied alone and scanning goes on after it.
    if (c == '[') {
      size_t close = s.find(']', i + 1);
      if (close != std::string_view::npos) {
        size_t e = close + 1;
        while (e < s.size() && (isIdentChar(s[e]) || s[e] == ' ')) ++e;
        if (e < s.size() && s[e] == '!') {
          setQualifier(i, e + 1, s.substr(i, e - i));
          i = e + 1;
          continue;
        }
      }
      out += c;
      ++i;
      continue;
    }
    // Copying the whole literal keeps "#REF!" from being read as an unquoted qualifier "REF!"; an
    // unknown '#' is copied by itself.
    if (c == '#') {
      size_t n = errorLiteralLength(s, i);
      if (n == 0) n = 1;
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    if (isLetter(c) || c == '_' || c == '$') {
      // '$' is excluded from qualifier detection because sheet names do not start with it, but it
      // can start a reference.
      bool atBoundary = i == 0 || !(isIdentChar(s[i - 1]) || s[i - 1] == '\'');
      if (atBoundary && c != '$') {
        size_t e = i;
        while (e < s.size() && isIdentChar(s[e])) ++e;
        if (e < s.size() && s[e] == '!') {  // an unquoted sheet name
          setQualifier(i, e + 1, s.substr(i, e - i));
          i = e + 1;
          continue;
        }
      }
      ReferenceSpan span;
      size_t end = atBoundary ? readToken(s, i, &span.first) : std::string_view::npos;
      if (end != std::string_view::npos) {
        // A second token after ':' makes a range; if it does not read as a cell, the ':' and what
        // follows are copied later as plain text.
        if (end + 1 < s.size() && s[end] == ':') {
          ReferenceToken second;
          size_t end2 = readToken(s, end + 1, &second);
          if (end2 != std::string_view::npos) {
            span.second = second;
            end = end2;
          }
        }
        // In "Sheet2!A1+B1" only A1 is qualified; B1 starts after '+' and refers to the own sheet.
        bool qualified = qualEnd == i;
        if (qualified) {
          span.sheet = qualSheet;
          span.external = qualExternal;
          span.prefix = s.substr(qualStart, qualEnd - qualStart);
        }
        span.text = s.substr(i, end - i);
        std::optional<std::string> rep = replace(span);
        if (rep) {
          // Callbacks include sp.prefix in their text when they keep it, so the copied qualifier
          // is cut first to avoid writing it twice.
          if (qualified) out.resize(qualOut);
          out += *rep;
        } else {
          out.append(span.text);
        }
        i = end;
        continue;
      }
      // Not a reference: copy the whole word so no token is found inside it.
      size_t e = i + 1;
      while (e < s.size() && isIdentChar(s[e])) ++e;
      out.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Every span is re-rendered with its prefix kept, so even unchanged references come back in
// tokenText's form.
std::string rewriteReferences(std::string_view formula,
                              const std::function<std::string(const ReferenceToken&)>& replace) {
  return rewriteReferenceSpans(formula, [&](const ReferenceSpan& sp) -> std::optional<std::string> {
    std::string r(sp.prefix);
    r += replace(sp.first);
    if (sp.second) r += ":" + replace(*sp.second);
    return r;
  });
}

// Each row (or column) at or after `first` moves by delta, never below 1: with first=3, delta=2,
// "A5" becomes "A7" and "A2" stays; "$" anchors do not matter here.
std::string shiftFormulaForInsert(std::string_view formula, int first, int delta, Axis axis) {
  return rewriteReferences(formula, [&](const ReferenceToken& t) {
    ReferenceToken n = t;
    int& v = axis == Axis::Row ? n.row : n.col;
    if (v >= first) v = std::max(1, v + delta);
    return n == t ? tokenText(t) : tokenText(n);
  });
}

namespace {
std::string shiftLineRangesForFill(std::string_view formula, int rowDelta, int colDelta);
}  // namespace

// Relative parts move with the fill and anchored parts stay: filling down 2 turns "A1" into "A3",
// "A$1" keeps row 1 and "$A$1" stays. A token that would move above row 1 or left of column 1
// keeps its whole text.
std::string shiftFormulaForFill(std::string_view formula, int rowDelta, int colDelta) {
  if (rowDelta == 0 && colDelta == 0) return std::string(formula);
  std::string cells = rewriteReferenceSpans(formula, [&](const ReferenceSpan& sp) -> std::optional<std::string> {
    bool changed = false;
    auto shift = [&](const ReferenceToken& t) {
      ReferenceToken n = t;
      if (!t.absCol && colDelta != 0) {
        if (t.col + colDelta < 1) return std::string(tokenText(t));
        n.col = t.col + colDelta;
      }
      if (!t.absRow && rowDelta != 0) {
        if (t.row + rowDelta < 1) return std::string(tokenText(t));
        n.row = t.row + rowDelta;
      }
      if (!(n == t)) changed = true;
      return tokenText(n);
    };
    std::string r(sp.prefix);
    r += shift(sp.first);
    if (sp.second) r += ":" + shift(*sp.second);
    // Returning nullopt keeps spelling and case as written when nothing moved.
    if (!changed) return std::nullopt;  // keep the text exactly as written
    return r;
  });
  // Whole-line ranges are shifted afterwards on the text the cell pass produced.
  return shiftLineRangesForFill(cells, rowDelta, colDelta);
}

// ---- moving a formula by an offset ----

namespace {

// One end of a whole-column or whole-row range: its text s[at, end), the
// column or row number and whether it is anchored with "$".
struct LineEnd {
  // Offsets into the scanned text: at is where the end starts ('$' included) and end is just past
  // it.
  size_t at = 0, end = 0;
  int value = 0;
  bool anchored = false;
};
struct LineRange {
  ReferenceTemplate::Line kind;
  LineEnd first, second;
};

// Reads "$C" / "C" (columns) or "$5" / "5" (rows) at s[i]; end is npos when
// there is none.
LineEnd readLineEnd(std::string_view s, size_t i, bool columns) {
  LineEnd e;
  e.at = i;
  e.end = std::string_view::npos;
  size_t p = i;
  if (p < s.size() && s[p] == '$') {
    e.anchored = true;
    ++p;
  }
  size_t d0 = p;
  long v = 0;
  if (columns) {
    while (p < s.size() && isLetter(s[p]) && p - d0 < 3) v = v * 26 + (upper(s[p++]) - 'A' + 1);
    if (p == d0 || v > kMaxCols) return e;
  } else {
    while (p < s.size() && isDigit(s[p]) && p - d0 < 7) v = v * 10 + (s[p++] - '0');
    if (p == d0 || v < 1 || v > kMaxRows) return e;
  }
  e.value = static_cast<int>(v);
  e.end = p;
  return e;
}

// The whole-column ("A:C", "$B:$B") and whole-row ("1:3", "$2:$2") ranges
// in s[from, to), a stretch of formula text without cell references.
// Strings, quoted sheet names, bracketed parts (workbooks, structured
// references) and other words are skipped.
std::vector<LineRange> lineRanges(std::string_view s, size_t from, size_t to) {
  std::vector<LineRange> out;
  size_t i = from;
  while (i < to) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      // The skip is clamped to `to` so a quote run never carries the scan past the stretch.
      i = std::min(to, skipQuoted(s, i));
      continue;
    }
    // Brackets nest by depth; the scan resumes after the matching ']' or at `to`.
    if (c == '[') {
      int depth = 0;
      while (i < to) {
        if (s[i] == '[') ++depth;
        else if (s[i] == ']' && --depth == 0) break;
        ++i;
      }
      ++i;
      continue;
    }
    const bool letter = isLetter(c), digit = isDigit(c);
    if (!(letter || digit || c == '$' || c == '_' || c == '.' || (static_cast<unsigned char>(c) & 0x80))) {
      ++i;
      continue;
    }
    // A preceding '$' also rules out a start, so the scan does not begin in the middle of an
    // anchored part.
    const bool boundary = i == 0 || !(isIdentChar(s[i - 1]) || s[i - 1] == '\'' || s[i - 1] == '$');
    if (boundary && (letter || digit || c == '$')) {
      // Columns are tried first: "A:C" reads as columns, while "1:3" fails as columns and reads as
      // rows.
      for (bool columns : {true, false}) {
        LineEnd a = readLineEnd(s, i, columns);
        if (a.end == std::string_view::npos || a.end >= to || s[a.end] != ':') continue;
        LineEnd b = readLineEnd(s, a.end + 1, columns);
        if (b.end == std::string_view::npos || b.end > to) continue;
        // Text glued to the second end ("A:B2", "A:C!", "A:B(") means this is no whole-line range.
        if (b.end < s.size() && (isIdentChar(s[b.end]) || s[b.end] == '(' || s[b.end] == '!' || s[b.end] == '$'))
          continue;
        out.push_back(LineRange{columns ? ReferenceTemplate::Line::Column : ReferenceTemplate::Line::Row, a, b});
        i = b.end;
        break;
      }
      // A range just found has set i to its end, so scanning resumes there instead of skipping a
      // word.
      if (!out.empty() && out.back().second.end == i) continue;
    }
    // Not a range: the whole word (name, number, function) goes.
    ++i;
    while (i < to && (isIdentChar(s[i]) || s[i] == '$')) ++i;
  }
  return out;
}

// Whole-column ranges move with the column delta and whole-row ranges with
// the row delta; anchored ends stay, and a range that would leave the sheet
// stays as written.
std::string shiftLineRangesForFill(std::string_view f, int rowDelta, int colDelta) {
  std::string out;
  size_t copied = 0;
  for (const LineRange& r : lineRanges(f, 0, f.size())) {
    const bool columns = r.kind == ReferenceTemplate::Line::Column;
    const int delta = columns ? colDelta : rowDelta;
    if (delta == 0) continue;
    std::string text;
    bool off = false;
    for (const LineEnd* e : {&r.first, &r.second}) {
      long v = e->anchored ? e->value : static_cast<long>(e->value) + delta;
      // If either end leaves the sheet, the whole range stays as written.
      if (v < 1 || v > (columns ? kMaxCols : kMaxRows)) off = true;
      if (off) break;
      if (e == &r.second) text += ':';
      if (e->anchored) text += '$';
      text += columns ? colToLetters(static_cast<int>(v)) : std::to_string(v);
    }
    if (off) continue;
    out.append(f.substr(copied, r.first.at - copied));
    out += text;
    copied = r.second.end;
  }
  if (copied == 0) return std::string(f);
  out.append(f.substr(copied));
  return out;
}

}  // namespace

// The formula is split once into literal pieces (offsets into t.text) and reference pieces, so
// renderMoved can produce the text for many offsets without scanning again.
ReferenceTemplate makeReferenceTemplate(std::string_view formula) {
  ReferenceTemplate t;
  t.text.assign(formula);
  std::string_view s = t.text;
  size_t done = 0;  // the text before this is in the pieces
  // Adjacent literal text merges into the previous literal piece, so pieces alternate between text
  // and references.
  auto literal = [&](size_t to) {
    if (to <= done) return;
    if (!t.pieces.empty() && !t.pieces.back().isRef && t.pieces.back().to == done)
      t.pieces.back().to = to;
    else {
      ReferenceTemplate::Piece p;
      p.from = done;
      p.to = to;
      t.pieces.push_back(p);
    }
    done = to;
  };
  // Each end of "A1:B2" becomes its own piece; the ':' between them falls into a literal piece
  // when the second end is added.
  auto reference = [&](size_t at, size_t length, const ReferenceToken& token) {
    literal(at);
    ReferenceTemplate::Piece p;
    p.isRef = true;
    p.ref = token;
    t.pieces.push_back(p);
    done = at + length;
  };
  // A whole-line range is one piece: its first end is stored in ref, its second in end, on the
  // column or row field by kind.
  auto lineReference = [&](const LineRange& r) {
    literal(r.first.at);
    ReferenceTemplate::Piece p;
    p.isRef = true;
    p.line = r.kind;
    const bool columns = r.kind == ReferenceTemplate::Line::Column;
    for (auto [end, tok] : {std::pair{&r.first, &p.ref}, std::pair{&r.second, &p.end}}) {
      (columns ? tok->col : tok->row) = end->value;
      (columns ? tok->absCol : tok->absRow) = end->anchored;
    }
    t.pieces.push_back(p);
    done = r.second.end;
  };
  // The text between cell references may hold whole-column or whole-row
  // ranges.
  auto lines = [&](size_t to) {
    for (const LineRange& r : lineRanges(s, done, to)) lineReference(r);
    literal(to);
  };
  // The scanner is used only for positions: sp.text is a view into s, so its offset is the
  // difference of the pointers, and nullopt is returned because the rewritten string is not
  // needed. Qualifiers stay in literal pieces.
  rewriteReferenceSpans(s, [&](const ReferenceSpan& sp) -> std::optional<std::string> {
    size_t at = static_cast<size_t>(sp.text.data() - s.data());
    lines(at);
    size_t colon = sp.second ? sp.text.find(':') : std::string_view::npos;
    reference(at, colon == std::string_view::npos ? sp.text.size() : colon, sp.first);
    if (sp.second) reference(at + colon + 1, sp.text.size() - colon - 1, *sp.second);
    return std::nullopt;
  });
  // The text after the last cell reference may also hold whole-line ranges.
  lines(s.size());
  return t;
}

std::string renderMoved(const ReferenceTemplate& t, long dr, long dc, bool* onGrid) {
  std::string out;
  out.reserve(t.text.size() + 8);
  for (const ReferenceTemplate::Piece& p : t.pieces) {
    if (!p.isRef) {
      out.append(t.text, p.from, p.to - p.from);
      continue;
    }
    // Both ends of a line range shift unless anchored; if either leaves the sheet, the whole range
    // is written as "#REF!".
    if (p.line != ReferenceTemplate::Line::None) {
      // A range of whole columns or rows moved off the sheet is gone as a whole.
      const bool columns = p.line == ReferenceTemplate::Line::Column;
      std::string text;
      bool gone = false;
      for (const ReferenceToken* tok : {&p.ref, &p.end}) {
        const bool anchored = columns ? tok->absCol : tok->absRow;
        long v = columns ? tok->col : tok->row;
        if (!anchored) v += columns ? dc : dr;
        if (v < 1 || v > (columns ? kMaxCols : kMaxRows)) gone = true;
        if (gone) break;
        if (tok == &p.end) text += ':';
        if (anchored) text += '$';
        text += columns ? colToLetters(static_cast<int>(v)) : std::to_string(v);
      }
      if (gone && onGrid) *onGrid = false;
      out += gone ? std::string(errc::REF) : text;
      continue;
    }
    // Only relative parts move; anchored parts keep their numbers.
    long col = p.ref.absCol ? p.ref.col : p.ref.col + dc;
    long row = p.ref.absRow ? p.ref.row : p.ref.row + dr;
    // onGrid is cleared for any position off the grid, while "#REF!" replaces only positions below
    // row or column 1.
    if (onGrid && (col < 1 || row < 1 || col > kMaxCols || row > kMaxRows)) *onGrid = false;
    if (col < 1 || row < 1) {
      out += "#REF!";
      continue;
    }
    // Written into a small buffer and appended once: this runs for every
    // cell of a shared formula.
    char ref[40];
    char* w = ref;
    if (p.ref.absCol) *w++ = '$';
    char letters[16];
    int k = 0;
    // Letters are produced last-first in bijective base 26: column 28 gives 'B', then 'A', written
    // in reverse as "AB".
    for (long n = col; n > 0 && k < 16; n = (n - 1) / 26)
      letters[k++] = static_cast<char>('A' + (n - 1) % 26);
    while (k > 0) *w++ = letters[--k];
    if (p.ref.absRow) *w++ = '$';
    // The row is written as decimal digits after the letters in the same buffer.
    w = std::to_chars(w, ref + sizeof ref, row).ptr;
    out.append(ref, w);
  }
  return out;
}

// Leading blanks and one '=' are removed, and the result has no '='. From (1,1) to (3,2),
// "=A1+$B$2" gives dr=2, dc=1 and "B3+$B$2".
std::string moveFormula(std::string_view formula, int fromRow, int fromCol, int toRow, int toCol) {
  size_t k = 0;
  while (k < formula.size() && std::isspace(static_cast<unsigned char>(formula[k]))) ++k;
  if (k < formula.size() && formula[k] == '=') formula.remove_prefix(k + 1);
  long dr = static_cast<long>(toRow) - fromRow, dc = static_cast<long>(toCol) - fromCol;
  if (dr == 0 && dc == 0) return std::string(formula);
  return renderMoved(makeReferenceTemplate(formula), dr, dc);
}

// ---- relocation ----

namespace {

// Where line `v` goes along the axis; none when it is removed.
std::optional<int> relocateLine(int v, const Relocation& m) {
  if (!m.remove) return v >= m.at ? v + m.count : v;
  if (v < m.at) return v;
  if (v >= m.at + m.count) return v - m.count;
  return std::nullopt;
}

// Only points whose cross coordinate lies in bandLo..bandHi move; others stay where they are.
std::optional<std::pair<int, int>> relocatePoint(int row, int col, const Relocation& m) {
  int along = m.axis == Axis::Row ? row : col;
  int across = m.axis == Axis::Row ? col : row;
  if (across < m.bandLo || across > m.bandHi) return std::make_pair(row, col);
  std::optional<int> v = relocateLine(along, m);
  if (!v) return std::nullopt;
  return m.axis == Axis::Row ? std::make_pair(*v, col) : std::make_pair(row, *v);
}

// lo..hi along the axis after the move; none when every line was removed.
std::optional<std::pair<int, int>> relocateInterval(int lo, int hi, const Relocation& m) {
  if (!m.remove) return std::make_pair(lo >= m.at ? lo + m.count : lo, hi >= m.at ? hi + m.count : hi);
  int d1 = m.at, d2 = m.at + m.count - 1;
  if (lo >= d1 && hi <= d2) return std::nullopt;
  int nlo = lo < d1 ? lo : (lo > d2 ? lo - m.count : d1);
  int nhi = hi < d1 ? hi : (hi > d2 ? hi - m.count : d1 - 1);
  return std::make_pair(nlo, nhi);
}

// Sheet names match ignoring ASCII case.
bool sameSheet(const std::string& a, const std::string& b) { return equalsIgnoreCase(a, b); }

// A list source that names cells ("=...", "$H$2:$H$8", "Sheet2!A1:A3"), not
// a literal list of choices.
bool isReferenceSource(const std::string& source) {
  size_t i = 0;
  while (i < source.size() && source[i] == ' ') ++i;
  if (i < source.size() && source[i] == '=') return true;
  if (source.find('!') != std::string::npos) return true;
  ReferenceToken t;
  size_t end = readToken(source, i, &t);
  if (end == std::string_view::npos) return false;
  while (end < source.size() && source[end] == ' ') ++end;
  return end == source.size() || source[end] == ':';
}

}  // namespace

// A rectangle moves only when it lies wholly within the band across the move; one reaching outside
// it is returned normalized but unmoved.
std::optional<RangeRect> relocateRect(const RangeRect& rect, const Relocation& m) {
  RangeRect r = rect.normalized();
  int acrossLo = m.axis == Axis::Row ? r.c1 : r.r1;
  int acrossHi = m.axis == Axis::Row ? r.c2 : r.r2;
  if (acrossLo < m.bandLo || acrossHi > m.bandHi) return r;
  int lo = m.axis == Axis::Row ? r.r1 : r.c1;
  int hi = m.axis == Axis::Row ? r.r2 : r.c2;
  auto moved = relocateInterval(lo, hi, m);
  if (!moved) return std::nullopt;
  if (m.axis == Axis::Row) {
    r.r1 = moved->first;
    r.r2 = moved->second;
  } else {
    r.c1 = moved->first;
    r.c2 = moved->second;
  }
  return r;
}

namespace {

// The sheet a whole-line range at f[at] is qualified by ("Data!A:A",
// "'My data'!1:2"); none when unqualified; external when another
// workbook's.
struct LineQualifier {
  size_t start = 0;
  std::optional<std::string> sheet;
  bool external = false;
};
// Reads backward from the '!' just before position `at`; q.start then marks where the qualifier
// begins so "#REF!" can replace it too.
LineQualifier lineQualifierAt(std::string_view f, size_t at) {
  LineQualifier q;
  q.start = at;
  if (at < 2 || f[at - 1] != '!') return q;
  size_t end = at - 1;  // the "!"
  std::string inner;
  // A quoted name: walk back to the opening quote, passing over doubled quotes.
  if (f[end - 1] == '\'') {
    size_t k = end - 1;
    while (k > 0) {
      --k;
      if (f[k] != '\'') continue;
      if (k > 0 && f[k - 1] == '\'') {
        --k;
        continue;
      }
      break;
    }
    for (size_t i = k + 1; i + 1 < end; ++i) {
      inner += f[i];
      if (f[i] == '\'' && i + 2 < end && f[i + 1] == '\'') ++i;
    }
    q.start = k;
  } else {
    // An unquoted name: name characters and brackets are taken back, so "[1]Sheet1" is read whole.
    size_t k = end;
    while (k > 0 && (isIdentChar(f[k - 1]) || f[k - 1] == '[' || f[k - 1] == ']')) --k;
    inner = std::string(f.substr(k, end - k));
    q.start = k;
  }
  BookPrefix bp = parseBookPrefix(inner);
  q.external = bp.external.has_value();
  if (!bp.sheet.empty()) q.sheet = bp.sheet;
  return q;
}

// Whole-column (or whole-row) ranges into the moved sheet follow a move of
// whole columns (rows); one whose lines were all removed becomes "#REF!".
std::string relocateLineRanges(std::string_view f, const std::string& ownSheet, const std::string& movedSheet,
                               const Relocation& m) {
  // Whole-line ranges follow only moves of entire rows or columns; a move limited to a band of
  // cells leaves them as written.
  if (m.bandLo > 1 || m.bandHi < (m.axis == Axis::Row ? kMaxCols : kMaxRows)) return std::string(f);
  // Column moves touch only column ranges, row moves only row ranges.
  const auto kind = m.axis == Axis::Col ? ReferenceTemplate::Line::Column : ReferenceTemplate::Line::Row;
  std::string out;
  size_t copied = 0;
  for (const LineRange& r : lineRanges(f, 0, f.size())) {
    if (r.kind != kind) continue;
    LineQualifier q = lineQualifierAt(f, r.first.at);
    // Ranges into another workbook, or into a sheet other than the moved one, are kept; an
    // unqualified range belongs to ownSheet.
    if (q.external || !sameSheet(q.sheet ? *q.sheet : ownSheet, movedSheet)) continue;
    const int lo = std::min(r.first.value, r.second.value), hi = std::max(r.first.value, r.second.value);
    auto moved = relocateInterval(lo, hi, m);
    std::string text;
    // A range whose lines were all removed becomes "#REF!", its qualifier included.
    if (!moved) {
      text = errc::REF;
      out.append(f.substr(copied, q.start - copied));
    } else {
      if (moved->first == lo && moved->second == hi) continue;
      out.append(f.substr(copied, r.first.at - copied));
      for (const LineEnd* e : {&r.first, &r.second}) {
        // The end holding lo gets the new low bound and the other the new high, so "C:A" keeps its
        // order and "B:B" maps both ends. Deleting rows 2..3 turns "1:5" into "1:3".
        int v = e->value == lo && (e == &r.first || r.first.value != lo) ? moved->first : moved->second;
        if (e == &r.second) text += ':';
        if (e->anchored) text += '$';
        text += kind == ReferenceTemplate::Line::Column ? colToLetters(v) : std::to_string(v);
      }
    }
    out += text;
    copied = r.second.end;
  }
  if (copied == 0) return std::string(f);
  out.append(f.substr(copied));
  return out;
}

}  // namespace

// Each cell span into movedSheet is relocated as a rectangle; external spans and spans into other
// sheets are kept. ownSheet resolves unqualified references.
std::string relocateFormula(std::string_view formula, const std::string& ownSheet,
                            const std::string& movedSheet, const Relocation& m) {
  std::string cells = rewriteReferenceSpans(formula, [&](const ReferenceSpan& sp) -> std::optional<std::string> {
    if (sp.external) return std::nullopt;
    if (!sameSheet(sp.sheet ? *sp.sheet : ownSheet, movedSheet)) return std::nullopt;
    ReferenceToken a = sp.first, b = sp.second ? *sp.second : sp.first;
    RangeRect rect{a.row, a.col, b.row, b.col};
    std::optional<RangeRect> moved = relocateRect(rect, m);
    // A reference whose cells were all removed becomes "#REF!", dropping its qualifier.
    if (!moved) return std::string(errc::REF);
    RangeRect o = rect.normalized();
    if (*moved == o) return std::nullopt;
    // Each written corner takes the new bound on its own side.
    auto place = [&](ReferenceToken& t, bool isFirst) {
      const ReferenceToken& other = isFirst ? b : a;
      t.row = (t.row < other.row || (t.row == other.row && isFirst)) ? moved->r1 : moved->r2;
      t.col = (t.col < other.col || (t.col == other.col && isFirst)) ? moved->c1 : moved->c2;
    };
    ReferenceToken na = a, nb = b;
    place(na, true);
    place(nb, false);
    std::string r(sp.prefix);
    r += tokenText(na);
    if (sp.second) r += ":" + tokenText(nb);
    return r;
  });
  return relocateLineRanges(cells, ownSheet, movedSheet, m);
}

namespace {

// Rewrites every formula of the workbook that refers into the moved sheet.
// Cells of other sheets that change are marked dirty (the moved sheet is
// rewritten as a whole anyway).
void relocateWorkbookFormulas(Workbook& wb, Sheet& moved, const Relocation& m) {
  const std::string movedName = moved.name;
  for (Sheet& sh : wb.sheets) {
    // Changes are collected during forEach and applied afterwards, so the grid is not altered
    // while it is walked.
    std::vector<std::tuple<int, int, std::string>> changes;
    sh.cells.forEach([&](int row, int col, const Cell& cell) {
      if (!cell.hasFormula()) return;
      std::string n = relocateFormula(cell.formula.str(), sh.name, movedName, m);
      if (n != cell.formula.str()) changes.emplace_back(row, col, std::move(n));
    });
    for (auto& [row, col, text] : changes) {
      Cell* c = sh.cellMut(row, col);
      c->formula = SharedStr(text);
      c->formulaRaw = c->formula;
      // Cells on other sheets are marked for recalculation.
      if (&sh != &moved) markCellDirty(sh, row, col);
    }
    bool chartChanged = false;
    for (ChartModel& ch : sh.charts) {
      for (ChartSeries& se : ch.series) {
        for (std::optional<std::string>* ref : {&se.titleRef, &se.catRef, &se.valRef}) {
          if (!*ref) continue;
          std::string n = relocateFormula(**ref, sh.name, movedName, m);
          if (n != **ref) {
            *ref = n;
            chartChanged = true;
          }
        }
      }
    }
    if (chartChanged) sh.dirtyDrawings = true;
  }
  // Defined names follow the data they name (their references carry a sheet;
  // an unqualified one belongs to the name's own sheet).
  for (DefinedName& d : wb.definedNames)
    d.formula = relocateFormula(d.formula, d.scope.value_or(""), movedName, m);
}

// Moves the sheet's cells; returns whether any cell moved or was removed.
void relocateCells(Sheet& sheet, const Relocation& m, bool markMoves) {
  GridMap<Cell> cells;
  std::vector<std::pair<int, int>> touched;
  sheet.cells.forEach([&](int row, int col, const Cell& cell) {
    auto p = relocatePoint(row, col, m);
    if (!p) {
      touched.emplace_back(row, col);
      return;
    }
    if (p->first != row || p->second != col) {
      touched.emplace_back(row, col);
      touched.push_back(*p);
    }
    Cell c = cell;
    c.row = p->first;
    c.col = p->second;
    cells.set(p->first, p->second, std::move(c));
  });
  sheet.cells = std::move(cells);
  if (markMoves)
    for (auto [r, c] : touched) markCellDirty(sheet, r, c);
}

// Records keyed by cell (array formulas, rich inline strings) follow their
// cells; the move is noted for the parts of the package the model does not
// hold.
void relocateCellRecords(Sheet& sheet, const Relocation& m) {
  if (!sheet.arrayFormulas.empty()) {
    std::map<std::pair<int, int>, RangeRect> arrays;
    for (const auto& [at, rect] : sheet.arrayFormulas) {
      auto p = relocatePoint(at.first, at.second, m);
      if (!p) continue;
      auto r = relocateRect(rect, m);
      arrays[*p] = r ? *r : RangeRect{p->first, p->second, p->first, p->second};
    }
    sheet.arrayFormulas = std::move(arrays);
  }
  if (sheet.richInline && !sheet.richInline->empty()) {
    auto rich = std::make_shared<std::map<std::pair<int, int>, RichInline>>();
    for (const auto& [at, text] : *sheet.richInline)
      if (auto p = relocatePoint(at.first, at.second, m)) rich->emplace(*p, text);
    sheet.richInline = std::move(rich);
  }
  // Each move is appended in order with its axis, position, count, kind and band.
  sheet.movesSinceSave.push_back(
      SheetMove{m.axis == Axis::Row, m.at, m.count, m.remove, m.bandLo, m.bandHi});
}

// Merges, rule ranges, validations, the filter range, tables and charts
// follow a whole-row or whole-column move; those entirely removed are
// dropped.
void relocateSheetRecords(Sheet& sheet, const Relocation& m) {
  std::vector<RangeRect> merges;
  for (const RangeRect& r : sheet.merges) {
    auto n = relocateRect(r, m);
    if (n && !(n->r1 == n->r2 && n->c1 == n->c2)) merges.push_back(*n);
  }
  sheet.merges = std::move(merges);
  rebuildMergeMaster(sheet);

  bool cfChanged = false;
  std::vector<ConditionalRule> rules;
  for (const ConditionalRule& rule : sheet.cf) {
    ConditionalRule nr = rule;
    nr.ranges.clear();
    for (const RangeRect& r : rule.ranges)
      if (auto n = relocateRect(r, m)) nr.ranges.push_back(*n);
    if (nr.formula) nr.formula = relocateFormula(*nr.formula, sheet.name, sheet.name, m);
    if (nr.formula2) nr.formula2 = relocateFormula(*nr.formula2, sheet.name, sheet.name, m);
    for (CfThreshold& t : nr.thresholds)
      if (t.type == "formula" && t.val) t.val = relocateFormula(*t.val, sheet.name, sheet.name, m);
    if (!(nr == rule)) cfChanged = true;
    if (!nr.ranges.empty()) rules.push_back(std::move(nr));
  }
  sheet.cf = std::move(rules);
  if (cfChanged) sheet.dirtyCf = true;

  bool valChanged = false;
  // The new list is installed only if something changed; otherwise the sheet keeps its existing
  // vector.
  auto validations = std::make_shared<std::vector<ListValidation>>();
  for (const ListValidation& v : *sheet.validations) {
    auto n = relocateRect(RangeRect{v.r1, v.c1, v.r2, v.c2}, m);
    if (!n) {
      valChanged = true;
      continue;
    }
    ListValidation nv = v;
    nv.r1 = n->r1;
    nv.c1 = n->c1;
    nv.r2 = n->r2;
    nv.c2 = n->c2;
    // A source that names a range follows its cells too; a literal list is
    // text, not references.
    if (v.type != "list" || isReferenceSource(v.source)) nv.source = relocateFormula(v.source, sheet.name, sheet.name, m);
    if (v.formula2) nv.formula2 = relocateFormula(*v.formula2, sheet.name, sheet.name, m);
    if (!(nv == v)) valChanged = true;
    validations->push_back(std::move(nv));
  }
  if (valChanged) {
    sheet.validations = validations;
    sheet.dirtyValidations = true;
  }

  if (sheet.autoFilter) {
    auto n = relocateRect(*sheet.autoFilter, m);
    if (n)
      sheet.autoFilter = *n;
    else
      sheet.autoFilter.reset();
    // The filter is flagged whenever one exists, changed or not.
    sheet.dirtyAutoFilter = true;
  }

  std::vector<TableDef> tables;
  for (const TableDef& t : sheet.tables) {
    auto n = relocateRect(t.ref, m);
    if (!n) continue;
    TableDef nt = t;
    nt.ref = *n;
    tables.push_back(std::move(nt));
  }
  sheet.tables = std::move(tables);

  std::vector<ChartModel> charts;
  for (const ChartModel& ch : sheet.charts) {
    ChartModel nc = ch;
    int& fromV = m.axis == Axis::Row ? nc.from.row : nc.from.col;
    int& toV = m.axis == Axis::Row ? nc.to.row : nc.to.col;
    double& fromOff = m.axis == Axis::Row ? nc.from.rowOffPx : nc.from.colOffPx;
    double& toOff = m.axis == Axis::Row ? nc.to.rowOffPx : nc.to.colOffPx;
    // Anchors are 0-based cell numbers.
    if (m.remove && fromV + 1 >= m.at && toV + 1 <= m.at + m.count - 1) {
      sheet.dirtyDrawings = true;
      continue;
    }
    auto moveAnchor = [&](int& v, double& off) {
      std::optional<int> n = relocateLine(v + 1, m);
      if (n) {
        v = *n - 1;
      } else {
        v = m.at - 1;  // the first line after the removed ones
        off = 0;
      }
    };
    moveAnchor(fromV, fromOff);
    moveAnchor(toV, toOff);
    if (!(nc == ch)) {
      nc.dirtyAnchor = true;
      sheet.dirtyDrawings = true;
    }
    charts.push_back(std::move(nc));
  }
  sheet.charts = std::move(charts);
}

// Formulas are rewritten before cells move; then keyed records, row records (rows removed with
// their lines) and sheet records follow.
void moveRows(Workbook& wb, Sheet& sheet, const Relocation& m) {
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, false);
  relocateCellRecords(sheet, m);
  std::map<int, RowInfo> rows;
  for (const auto& [r, info] : *sheet.rows) {
    std::optional<int> n = relocateLine(r, m);
    if (!n) continue;
    RowInfo ni = info;
    ni.row = *n;
    rows[*n] = ni;
  }
  if (!(rows == *sheet.rows)) {
    // Row records are replaced and flagged only when the map actually changed.
    sheet.rows.mut() = std::move(rows);
    sheet.dirtyRows = true;
  }
  relocateSheetRecords(sheet, m);
  sheet.dirtyStructure = true;
  sheet.dirtyMerges = true;
}

// Column spans move as intervals: a span partly removed shrinks, a span wholly removed is dropped.
void moveColumns(Workbook& wb, Sheet& sheet, const Relocation& m) {
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, false);
  relocateCellRecords(sheet, m);
  std::vector<ColumnSpan> spans;
  for (const ColumnSpan& s : sheet.columns) {
    auto n = relocateInterval(s.min, s.max, m);
    if (!n) continue;
    ColumnSpan ns = s;
    ns.min = n->first;
    ns.max = n->second;
    spans.push_back(ns);
  }
  sheet.columns = std::move(spans);
  relocateSheetRecords(sheet, m);
  sheet.dirtyStructure = true;
  sheet.dirtyMerges = true;
  sheet.dirtyCols = true;
}

RangeRect ordered(int r1, int c1, int r2, int c2) { return RangeRect{r1, c1, r2, c2}.normalized(); }

}  // namespace

// Inserts `count` whole rows before row `at`; counts or positions below 1 do nothing.
void insertRows(Workbook& wb, Sheet& sheet, int at, int count) {
  if (at < 1 || count < 1) return;
  moveRows(wb, sheet, Relocation{Axis::Row, at, count, false});
  sheet.viewMaxRow += count;
}

void insertColumns(Workbook& wb, Sheet& sheet, int at, int count) {
  if (at < 1 || count < 1) return;
  moveColumns(wb, sheet, Relocation{Axis::Col, at, count, false});
  sheet.viewMaxCol += count;
}

void deleteRows(Workbook& wb, Sheet& sheet, int at, int count) {
  if (at < 1 || count < 1) return;
  moveRows(wb, sheet, Relocation{Axis::Row, at, count, true});
  // The view extent never drops below 1.
  sheet.viewMaxRow = std::max(1, sheet.viewMaxRow - count);
}

void deleteColumns(Workbook& wb, Sheet& sheet, int at, int count) {
  if (at < 1 || count < 1) return;
  moveColumns(wb, sheet, Relocation{Axis::Col, at, count, true});
  sheet.viewMaxCol = std::max(1, sheet.viewMaxCol - count);
}

// Cells in columns c1..c2 from row r1 down move by the rectangle's height. Only formulas, cells
// and cell-keyed records follow; row records, merges, rules and other sheet records are left as
// they are.
void insertCellsShiftDown(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2) {
  RangeRect r = ordered(r1, c1, r2, c2);
  if (r.r1 < 1 || r.c1 < 1) return;
  int h = r.r2 - r.r1 + 1;
  Relocation m{Axis::Row, r.r1, h, false, r.c1, r.c2};
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, true);
  relocateCellRecords(sheet, m);
  // The view extent grows to at least the last row the shifted block can reach.
  sheet.viewMaxRow = std::max(sheet.viewMaxRow, r.r2 + h);
  sheet.dirtyStructure = true;
}

void insertCellsShiftRight(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2) {
  RangeRect r = ordered(r1, c1, r2, c2);
  if (r.r1 < 1 || r.c1 < 1) return;
  int w = r.c2 - r.c1 + 1;
  Relocation m{Axis::Col, r.c1, w, false, r.r1, r.r2};
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, true);
  relocateCellRecords(sheet, m);
  sheet.viewMaxCol = std::max(sheet.viewMaxCol, r.c2 + w);
  sheet.dirtyStructure = true;
  sheet.dirtyCols = true;
}

// The rectangle's cells are removed and the cells below it within its columns move up by its
// height.
void deleteCellsShiftUp(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2) {
  RangeRect r = ordered(r1, c1, r2, c2);
  if (r.r1 < 1 || r.c1 < 1) return;
  Relocation m{Axis::Row, r.r1, r.r2 - r.r1 + 1, true, r.c1, r.c2};
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, true);
  relocateCellRecords(sheet, m);
  sheet.dirtyStructure = true;
}

void deleteCellsShiftLeft(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2) {
  RangeRect r = ordered(r1, c1, r2, c2);
  if (r.r1 < 1 || r.c1 < 1) return;
  Relocation m{Axis::Col, r.c1, r.c2 - r.c1 + 1, true, r.r1, r.r2};
  relocateWorkbookFormulas(wb, sheet, m);
  relocateCells(sheet, m, true);
  relocateCellRecords(sheet, m);
  sheet.dirtyStructure = true;
}

// ---- value text ----

std::string valueText(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty:
      return "";
    case ValueType::Number:
      return numberText(v.num());
    case ValueType::Text:
      return v.str();
    case ValueType::Boolean:
      return v.boolean() ? "true" : "false";
    case ValueType::Error:
      return v.errorCode();
  }
  return "";
}

// A null cell gives ""; a formula cell gives "=" followed by its stored formula, and any other
// cell its value text.
std::string cellValueText(const Cell* cell) {
  if (!cell) return "";
  if (cell->hasFormula()) return "=" + cell->formula.str();
  return valueText(cell->value);
}

}  // namespace ll
