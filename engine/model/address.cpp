/*
 * Parses and prints cell addresses: column letters, A1 references, sheet and workbook prefixes,
 * link paths and the references found inside formula text. The strict parsers throw AddressError,
 * while the try and parse forms return nullopt. Numeric loops compare against INT_MAX as they go,
 * so a long run of digits or letters fails instead of wrapping. trim strips ASCII white space and
 * several Unicode spaces given in UTF-8, and many parsers trim their input first. scanReferences
 * walks a formula once and skips string literals. It combines readReference, parseBookPrefix and
 * setBook to describe each reference it finds, with offsets into the text.
 */
#include "engine/model/address.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ll {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isSep(char c) { return c == '/' || c == '\\'; }

// Length of the white space (ASCII or a Unicode space in UTF-8) starting at
// s[i], 0 when there is none.
size_t spaceAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // A byte that is neither ASCII nor at least C2 cannot start one of the spaces below, so the
  // lookups are skipped.
  if (c < 0xc2) return 0;
  // Reads zero past the end, which matches no expected byte, so a cut-off sequence counts as no
  // space.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xc2 && (at(1) == 0xa0 || at(1) == 0x85)) return 2;  // U+00A0, U+0085
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;    // U+1680
  if (c == 0xe2 && at(1) == 0x80) {
    unsigned char d = at(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  if (c == 0xef && at(1) == 0xbb && at(2) == 0xbf) return 3;  // U+FEFF
  return 0;
}

// Length of the white space that ends at s[end-1], 0 when there is none.
size_t spaceBefore(std::string_view s, size_t end) {
  // Tries widths of one, two and three bytes in turn; a match means a whole space sequence ends
  // exactly at end.
  for (size_t len = 1; len <= 3 && len <= end; ++len)
    if (spaceAt(s, end - len) == len) return len;
  return 0;
}

// Reads a reference token `\$?[A-Za-z]{1,3}\$?[1-9]\d{0,6}` at q; returns its
// end or npos.
size_t readRefToken(std::string_view s, size_t q, int* row, int* col) {
  size_t i = q;
  if (i < s.size() && s[i] == '$') ++i;
  // At most three letters are taken. With a fourth letter the digit check below fails, so ABCD1 is
  // refused at A and then found as BCD1 when the scan moves on.
  size_t l0 = i;
  while (i < s.size() && isAsciiLetter(s[i]) && i - l0 < 3) ++i;
  if (i == l0) return std::string_view::npos;
  size_t l1 = i;
  if (i < s.size() && s[i] == '$') ++i;
  // The row must start with 1 to 9, so the scanner does not treat A0 or A01 as references,
  // although tryParseA1 accepts A007.
  if (i >= s.size() || s[i] < '1' || s[i] > '9') return std::string_view::npos;
  // Up to seven digits are read, and anything after them is left to the caller.
  size_t d0 = i;
  while (i < s.size() && isDigit(s[i]) && i - d0 < 7) ++i;
  int c = 0;
  // Letters are read in base 26 with A as 1: AB gives 1*26+2 = 28.
  for (size_t k = l0; k < l1; ++k) c = c * 26 + (upper(s[k]) - 'A' + 1);
  int r = 0;
  for (size_t k = d0; k < i; ++k) r = r * 10 + (s[k] - '0');
  *row = r;
  *col = c;
  return i;
}

// A cell or a range at q; returns its end or npos.
size_t readReference(std::string_view s, size_t q, ScannedReference& out) {
  int r1, c1;
  size_t e = readRefToken(s, q, &r1, &c1);
  if (e == std::string_view::npos) return e;
  int r2 = r1, c2 = c1;
  // When the text after the colon is not a reference, the cell stands alone and the colon is left
  // outside the match.
  if (e < s.size() && s[e] == ':') {
    int rr, cc;
    size_t e2 = readRefToken(s, e + 1, &rr, &cc);
    if (e2 != std::string_view::npos) {
      r2 = rr;
      c2 = cc;
      e = e2;
    }
  }
  // Corners are stored in order, so B10:A2 yields rows 2 to 10 and columns 1 to 2.
  out.r1 = std::min(r1, r2);
  out.r2 = std::max(r1, r2);
  out.c1 = std::min(c1, c2);
  out.c2 = std::max(c1, c2);
  return e;
}

// Copies the sheet only when one is named. The book is taken from the file name, else from the
// path, so a link known only by its number leaves book empty.
void setBook(ScannedReference& ref, const BookPrefix& bp) {
  if (!bp.sheet.empty()) ref.sheet = bp.sheet;
  if (bp.external) {
    ref.external = bp.external;
    if (!bp.external->file.empty()) ref.book = bp.external->file;
    else if (bp.external->path) ref.book = *bp.external->path;
  }
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX when both characters are hex digits; a stray % or a pair such as %zz is kept as
// written.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
      out += static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (upper(s[i]) != upper(prefix[i])) return false;
  return true;
}

}  // namespace

// ---- helpers ----

std::string trim(std::string_view s) {
  // Strips whole space sequences from both ends, using spaceBefore at the end so multi-byte spaces
  // come off intact.
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = spaceAt(s, b);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    size_t n = spaceBefore(s, e);
    if (!n) break;
    e -= n;
  }
  return std::string(s.substr(b, e - b));
}

std::string toUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upper(c);
  return r;
}

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Orders the corners: RangeRect{3,3,1,1} becomes rows 1 to 3 and columns 1 to 3.
RangeRect RangeRect::normalized() const {
  return RangeRect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

bool RangeRect::contains(int row, int col) const {
  RangeRect n = normalized();
  return row >= n.r1 && row <= n.r2 && col >= n.c1 && col <= n.c2;
}

bool RangeRect::intersects(const RangeRect& o) const {
  RangeRect a = normalized(), b = o.normalized();
  // Two closed intervals overlap when each starts no later than the other ends, so rectangles that
  // share only an edge cell count as intersecting.
  return a.r1 <= b.r2 && b.r1 <= a.r2 && a.c1 <= b.c2 && b.c1 <= a.c2;
}

std::string rangeText(const RangeRect& r) {
  RangeRect n = r.normalized();
  std::string a = cellKey(n.r1, n.c1);
  if (n.r1 == n.r2 && n.c1 == n.c2) return a;
  return a + ":" + cellKey(n.r2, n.c2);
}

std::optional<RangeRect> parseRangeText(std::string_view text) {
  std::string t = trim(text);
  // Only the first colon splits the text. With no colon, substr takes the whole text and the
  // result is a one-cell rectangle.
  size_t colon = t.find(':');
  auto a = tryParseA1(std::string_view(t).substr(0, colon));
  if (!a) return std::nullopt;
  if (colon == std::string::npos) return RangeRect{a->row, a->col, a->row, a->col};
  auto b = tryParseA1(std::string_view(t).substr(colon + 1));
  if (!b) return std::nullopt;
  return RangeRect{a->row, a->col, b->row, b->col}.normalized();
}

// ---- columns, keys and A1 references ----

std::string colToLetters(int col) {
  std::string s;
  // Bijective base 26: for 27, (27-1)%26 gives A and n becomes 1, which gives a second A, so AA. A
  // column of 0 or less yields an empty string.
  long long n = col;
  while (n > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return s;
}

int lettersToCol(std::string_view letters) {
  long long v = 0;
  for (char ch : letters) {
    char c = upper(ch);
    // Any character other than an ASCII letter throws, including '$' and a space; an empty string
    // returns 0.
    if (c < 'A' || c > 'Z') throw AddressError("Bad column " + std::string(letters));
    v = v * 26 + (c - 'A' + 1);
    if (v > INT_MAX) throw AddressError("Bad column " + std::string(letters));
  }
  return static_cast<int>(v);
}

std::string cellKey(int row, int col) { return colToLetters(col) + std::to_string(row); }

std::optional<std::pair<int, int>> parseCellKey(std::string_view key) {
  size_t i = 0;
  long long col = 0;
  while (i < key.size() && isAsciiLetter(key[i])) {
    col = col * 26 + (upper(key[i]) - 'A' + 1);
    if (col > INT_MAX) return std::nullopt;
    ++i;
  }
  // Needs at least one letter and at least one character after the letters.
  if (i == 0 || i == key.size()) return std::nullopt;
  long long row = 0;
  for (; i < key.size(); ++i) {
    if (!isDigit(key[i])) return std::nullopt;
    row = row * 10 + (key[i] - '0');
    if (row > INT_MAX) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  return std::make_pair(static_cast<int>(row), static_cast<int>(col));
}

// Row 0 matches the A1 pattern but names no cell; it is refused here so that
// no caller (file readers included) can act on it.
std::optional<CellRef> tryParseA1(std::string_view text) {
  std::string t = trim(text);
  size_t i = 0;
  CellRef r;
  // A leading $ fixes the column and a $ after the letters fixes the row, as in $C10 and C$10.
  if (i < t.size() && t[i] == '$') {
    r.absCol = true;
    ++i;
  }
  size_t l0 = i;
  while (i < t.size() && isAsciiLetter(t[i])) ++i;
  if (i == l0 || i - l0 > 3) return std::nullopt;
  size_t l1 = i;
  if (i < t.size() && t[i] == '$') {
    r.absRow = true;
    ++i;
  }
  if (i == t.size()) return std::nullopt;
  long long row = 0;
  for (; i < t.size(); ++i) {
    if (!isDigit(t[i])) return std::nullopt;
    row = row * 10 + (t[i] - '0');
    if (row > INT_MAX) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  int col = 0;
  // At most three letters reach this loop, so the largest value is ZZZ = 18278.
  for (size_t k = l0; k < l1; ++k) col = col * 26 + (upper(t[k]) - 'A' + 1);
  r.row = static_cast<int>(row);
  r.col = col;
  return r;
}

CellRef parseA1(std::string_view text) {
  auto r = tryParseA1(text);
  if (!r) throw AddressError("Bad A1 ref: " + std::string(text));
  return *r;
}

std::string qualifiedKey(const std::string& sheet, int row, int col) { return sheet + "!" + cellKey(row, col); }

SheetSplit splitSheetPrefix(std::string_view text) {
  std::string t = trim(text);
  // A quoted name runs to the first "'!", and each doubled quote inside it is read as one, so
  // 'It''s'!C2 gives It's. Without that closer, the unquoted rule below applies.
  if (!t.empty() && t[0] == '\'') {
    size_t p = t.find("'!", 1);
    if (p != std::string::npos) {
      std::string sheet;
      for (size_t i = 1; i < p; ++i) {
        sheet += t[i];
        if (t[i] == '\'' && i + 1 < p && t[i + 1] == '\'') ++i;
      }
      return SheetSplit{sheet, t.substr(p + 2)};
    }
  }
  size_t bang = t.find('!');
  // A '!' at position 0 is not taken as a prefix, so !A1 comes back whole with no sheet.
  if (bang != std::string::npos && bang > 0) return SheetSplit{t.substr(0, bang), t.substr(bang + 1)};
  return SheetSplit{std::nullopt, t};
}

BookPrefix parseBookPrefix(std::string_view text) {
  std::string t = trim(text);
  // [n]Sheet: a workbook named by its link number.
  if (t.size() >= 3 && t[0] == '[') {
    size_t i = 1;
    while (i < t.size() && isDigit(t[i])) ++i;
    // Needs at least one digit followed by ']'. A link number past INT_MAX falls through to the
    // file-name form below.
    if (i > 1 && i < t.size() && t[i] == ']') {
      ExternalBookRef ext;
      long long idx = 0;
      bool ok = true;
      for (size_t k = 1; k < i; ++k) {
        idx = idx * 10 + (t[k] - '0');
        if (idx > INT_MAX) {
          ok = false;
          break;
        }
      }
      if (ok) {
        ext.index = static_cast<int>(idx);
        return BookPrefix{t.substr(i + 1), ext};
      }
    }
  }
  // prefix[File.xlsx]Sheet, with the shortest prefix.
  for (size_t open = t.find('['); open != std::string::npos; open = t.find('[', open + 1)) {
    // The first '[' that has a ']' after it with a non-empty name between them wins; []Sheet has
    // no such pair and stays a plain sheet name.
    size_t close = t.find(']', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) continue;
    ExternalBookRef ext;
    ext.file = t.substr(open + 1, close - open - 1);
    // Text before the bracket is the folder, so C:\Data\[Fees.xlsx]Summary gives the path
    // C:\Data\Fees.xlsx.
    if (open > 0) ext.path = t.substr(0, open) + ext.file;
    return BookPrefix{t.substr(close + 1), ext};
  }
  return BookPrefix{t, std::nullopt};
}

// ---- paths ----

std::string baseName(std::string_view path) {
  size_t p = path.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string normalizeLinkPath(std::string_view text) {
  std::string t = trim(text);
  // Text that does not start with "file:", in any case, comes back only trimmed.
  if (!startsWithNoCase(t, "file:")) return t;
  std::string_view rest(t);
  if (startsWithNoCase(rest, "file://")) rest.remove_prefix(7);
  std::string d = percentDecode(rest);
  // Drops the slash before a drive letter: /C:/x becomes C:/x.
  if (d.size() >= 3 && d[0] == '/' && isAsciiLetter(d[1]) && d[2] == ':') d.erase(0, 1);
  return d;
}

bool isAbsolutePath(std::string_view text) {
  std::string n = normalizeLinkPath(text);
  // A drive letter counts only with a separator after the colon, so C:x is not absolute; the last
  // test accepts paths that start with two backslashes.
  if (n.size() >= 3 && isAsciiLetter(n[0]) && n[1] == ':' && isSep(n[2])) return true;
  if (!n.empty() && n[0] == '/') return true;
  return n.size() >= 2 && n[0] == '\\' && n[1] == '\\';
}

std::string dirName(std::string_view path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p));
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // A backslash is used only when dir holds backslashes and no forward slash; a dir with mixed
  // separators is joined with '/'.
  bool back = dir.find('\\') != std::string_view::npos && dir.find('/') == std::string_view::npos;
  while (!dir.empty() && isSep(dir.back())) dir.remove_suffix(1);
  while (!name.empty() && isSep(name.front())) name.remove_prefix(1);
  return std::string(dir) + (back ? '\\' : '/') + std::string(name);
}

// Candidates come in this order: the link's file name beside the workbook, the relative link
// resolved from the workbook's folder, the link as written, and its bare file name. Empty and
// repeated entries are dropped.
std::vector<std::string> linkCandidatePaths(const std::optional<std::string>& workbookPath, std::string_view target) {
  std::string n = normalizeLinkPath(target);
  std::string b = baseName(n);
  std::vector<std::string> out;
  auto add = [&](const std::string& p) {
    if (!p.empty() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  if (workbookPath && !workbookPath->empty()) {
    std::string dir = dirName(*workbookPath);
    // A workbook path without a folder leaves nothing to join to.
    if (!dir.empty()) {
      add(joinPath(dir, b));
      if (!isAbsolutePath(n)) add(joinPath(dir, n));
    }
  }
  add(n);
  add(b);
  return out;
}

std::string externalSheetPrefix(const ExternalBookRef& ext, const std::string& sheet) {
  std::string file = !ext.file.empty() ? ext.file : (ext.path ? baseName(*ext.path) : std::string());
  std::string dir = ext.path ? dirName(*ext.path) : std::string();
  if (!dir.empty()) {
    const std::string& p = *ext.path;
    bool back = p.find('\\') != std::string::npos && p.find('/') == std::string::npos;
    // No separator is added when dir already ends in one.
    std::string sep = isSep(dir.back()) ? "" : (back ? "\\" : "/");
    return dir + sep + "[" + file + "]" + sheet;
  }
  return "[" + file + "]" + sheet;
}

std::string externalCellRef(const ExternalBookRef& ext, const std::string& sheet, const std::string& cellText) {
  std::string prefix = externalSheetPrefix(ext, sheet);
  std::string q;
  // Doubles each quote so the whole prefix can sit inside one pair of quotes: Bob's becomes
  // Bob''s.
  for (char c : prefix) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return "'" + q + "'!" + cellText;
}

// ---- reference scanner ----

std::vector<ScannedReference> scanReferences(std::string_view formula) {
  std::vector<ScannedReference> out;
  // base counts a leading '=' so that each result's offsets point into the full formula text.
  size_t base = 0;
  std::string_view s = formula;
  if (!s.empty() && s[0] == '=') {
    s.remove_prefix(1);
    base = 1;
  }
  auto record = [&](ScannedReference ref, size_t start, size_t end) {
    ref.start = base + start;
    ref.end = base + end;
    ref.text = std::string(s.substr(start, end - start));
    out.push_back(std::move(ref));
  };
  size_t p = 0;
  while (p < s.size()) {
    char c = s[p];
    // Skips a string literal and treats a doubled quote as an escaped one, so references inside
    // quotes are not reported; an unclosed literal runs to the end.
    if (c == '"') {
      ++p;
      while (p < s.size()) {
        if (s[p] == '"') {
          if (p + 1 < s.size() && s[p + 1] == '"') {
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        ++p;
      }
      continue;
    }
    if (c == '\'') {
      // Takes the next quote as the closer, then needs '!' and a reference right after it;
      // otherwise only the opening quote is skipped.
      size_t q = s.find('\'', p + 1);
      if (q != std::string_view::npos && q + 1 < s.size() && s[q + 1] == '!') {
        ScannedReference ref;
        size_t e = readReference(s, q + 2, ref);
        if (e != std::string_view::npos) {
          // The quoted text may carry a path and a [file] part, which parseBookPrefix splits off.
          setBook(ref, parseBookPrefix(s.substr(p + 1, q - p - 1)));
          record(std::move(ref), p, e);
          p = e;
          continue;
        }
      }
      ++p;
      continue;
    }
    if (c == '[') {
      size_t k = s.find(']', p + 1);
      if (k != std::string_view::npos) {
        // After ']', letters, digits, '.', '_' and spaces may make up the sheet name up to '!'.
        size_t m = k + 1;
        while (m < s.size() && (isAsciiLetter(s[m]) || isDigit(s[m]) || s[m] == '.' || s[m] == '_' || s[m] == ' ')) ++m;
        if (m < s.size() && s[m] == '!') {
          ScannedReference ref;
          size_t e = readReference(s, m + 1, ref);
          if (e != std::string_view::npos) {
            // The prefix passed on keeps its '[' so parseBookPrefix can read [2] or [Fees.xlsx].
            setBook(ref, parseBookPrefix(s.substr(p, m - p)));
            record(std::move(ref), p, e);
            p = e;
            continue;
          }
        }
      }
      ++p;
      continue;
    }
    if (isAsciiLetter(c) || c == '$') {
      if (c != '$') {
        // A word followed by '!' is an unquoted sheet name; a word that starts with '$' is never
        // treated as one.
        size_t m = p + 1;
        while (m < s.size() && (isAsciiLetter(s[m]) || isDigit(s[m]) || s[m] == '_' || s[m] == '.')) ++m;
        if (m < s.size() && s[m] == '!') {
          ScannedReference ref;
          size_t e = readReference(s, m + 1, ref);
          if (e != std::string_view::npos) {
            ref.sheet = std::string(s.substr(p, m - p));
            record(std::move(ref), p, e);
            p = e;
            continue;
          }
        }
      }
      ScannedReference ref;
      // Otherwise the text at p is tried as a plain cell or range. A failure moves on one
      // character, so SUM( is passed letter by letter.
      size_t e = readReference(s, p, ref);
      if (e != std::string_view::npos) {
        record(std::move(ref), p, e);
        p = e;
        continue;
      }
    }
    ++p;
  }
  return out;
}

std::optional<GoToTarget> parseGoToText(std::string_view text) {
  std::string t = trim(text);
  // Every '$' is dropped, wherever it stands, before parsing.
  t.erase(std::remove(t.begin(), t.end(), '$'), t.end());
  if (t.empty()) return std::nullopt;
  size_t colon = t.find(':');
  auto a = tryParseA1(std::string_view(t).substr(0, colon));
  if (!a) return std::nullopt;
  GoToTarget g{a->row, a->col, std::nullopt, std::nullopt};
  if (colon != std::string::npos) {
    // Only the part up to a second colon is read. A second part that fails leaves a single-cell
    // target, and the corners are kept in the given order.
    size_t next = t.find(':', colon + 1);
    auto b = tryParseA1(std::string_view(t).substr(colon + 1, next == std::string::npos ? std::string::npos
                                                                                        : next - colon - 1));
    if (b) {
      g.row2 = b->row;
      g.col2 = b->col;
    }
  }
  return g;
}

// Floor of (256w+18)/256 times 7: 8.43 gives about 59.5, so 59 pixels.
int colWidthToPx(double width) { return static_cast<int>(std::floor((256 * width + 18) / 256 * 7)); }

// Rounds points times 96/72 to the nearest pixel: 15 points gives 20.
int pointsToPx(double points) { return static_cast<int>(std::floor(points * 96 / 72 + 0.5)); }

}  // namespace ll
