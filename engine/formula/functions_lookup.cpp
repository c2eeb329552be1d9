// Lookup and reference functions. Exact matches down a column of a
// reference go through the pass's column index, so a sheet of many lookups
// over one table costs one scan of that table, not one per formula.
#include <algorithm>
#include <cmath>

#include "engine/formula/criteria.h"
#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"
#include "engine/formula/unicode.h"

namespace ll::fn {

namespace {

// A tilde counts as well, so a key such as "a~b" also takes the wildcard path, where wildMatch
// reads the tilde as an escape.
bool hasWildcards(const std::string& s) { return s.find_first_of("*?~") != std::string::npos; }

// Excel's wildcard pattern with "~" escaping the next character, turned into
// the criteria matcher's form (which has no escape): exact when escaped.
bool wildMatch(const std::string& pattern, const std::string& text) {
  // With no tilde the pattern goes unchanged to the criteria matcher; only patterns that contain a
  // tilde use the matcher below.
  if (pattern.find('~') == std::string::npos) return wildcardMatch(pattern, text);
  // Escaped wildcards: compare piecewise with a simple matcher.
  std::u16string p = toUtf16(lowerText(pattern)), t = toUtf16(lowerText(text));
  // Each pattern character is paired with a flag that is true when a tilde made it literal, so an
  // escaped "*" or "?" is compared as a plain character.
  std::vector<std::pair<char16_t, bool>> pat;  // char, literal
  for (size_t i = 0; i < p.size(); ++i) {
    // "a~*" becomes ('a', false), ('*', true). A trailing tilde with nothing after it stays
    // unescaped and, being neither "*" nor "?", matches only a tilde.
    if (p[i] == u'~' && i + 1 < p.size()) pat.emplace_back(p[++i], true);
    else pat.emplace_back(p[i], false);
  }
  // Greedy matching with one backtrack point: starP is the index of the last unescaped star met
  // (npos before any), and starT is the text position that star was last tried from.
  size_t pi = 0, ti = 0, starP = std::string::npos, starT = 0;
  while (ti < t.size()) {
    // A star first matches nothing; its position is remembered so that a later mismatch can widen
    // it.
    if (pi < pat.size() && !pat[pi].second && pat[pi].first == u'*') {
      starP = pi++;
      starT = ti;
      continue;
    }
    // An unescaped "?" takes any one character; anything else, escaped "?" and "*" included, must
    // equal the text character.
    if (pi < pat.size() && ((!pat[pi].second && pat[pi].first == u'?') || pat[pi].first == t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    // On a mismatch the last star absorbs one more character. Pattern "a*c" on "abc": 'a' matches,
    // the star is recorded at text 1, 'c' fails on 'b', the star absorbs 'b', and 'c' then matches
    // 'c'.
    if (starP != std::string::npos) {
      pi = starP + 1;
      ti = ++starT;
      continue;
    }
    return false;
  }
  while (pi < pat.size() && !pat[pi].second && pat[pi].first == u'*') ++pi;
  // Trailing unescaped stars match an empty rest; the match succeeds only when the whole pattern
  // has been used.
  return pi == pat.size();
}

// Exact equality as lookups see it: same kind, texts ignoring case.
bool lookupEqual(const Value& a, const Value& b, bool wild) {
  // Values of different kinds are never equal, so the number 1 does not match the text "1" and
  // TRUE does not match 1.
  if (a.isNumber() && b.isNumber()) return a.num() == b.num();
  if (a.isBoolean() && b.isBoolean()) return a.boolean() == b.boolean();
  if (a.isText() && b.isText()) {
    // a is read as the pattern and b as the text, so callers pass the key first.
    if (wild) return wildMatch(a.str(), b.str());
    return lowerText(a.str()) == lowerText(b.str());
  }
  return false;
}

// Ordering for approximate matches: numbers < texts < booleans; -2 when the kinds differ.
int kindOf(const Value& v) { return v.isNumber() ? 0 : v.isText() ? 1 : v.isBoolean() ? 2 : -1; }
// Assumes b is the same kind as a, which callers check through kindOf. Texts compare by their
// lower-cased strings, and FALSE sorts before TRUE.
int lookupCompare(const Value& a, const Value& b) {
  if (a.isNumber()) return a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
  if (a.isText()) {
    std::string x = lowerText(a.str()), y = lowerText(b.str());
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
}

// Position (0-based) of `v` in a sequence of values. mode 0: exact (with
// wildcards for text when `wild`); 1: the largest value <= v in an ascending
// sequence (binary search, as Excel); -1: the smallest value >= v in a
// descending one. -1 when not found.
long findInSequence(const Value& v, const std::function<Value(long)>& at, long n, int mode, bool wild) {
  if (mode == 0) {
    // Wildcards apply only when the key is a text that contains "*", "?" or "~"; the scan then
    // returns the first match in order.
    bool w = wild && v.isText() && hasWildcards(v.str());
    for (long i = 0; i < n; ++i)
      if (lookupEqual(v, at(i), w) || (w && at(i).isText() && wildMatch(v.str(), at(i).str()))) return i;
    return -1;
  }
  // The approximate modes compare only values of the key's kind and step over all others.
  int k = kindOf(v);
  if (mode == 1) {
    // found holds the last probed index whose value is <= the key. For 1, 3, 5, 7 and key 4: mid 1
    // holds 3, so found becomes 1; mid 2 holds 5, so hi drops to 1; the result is index 1.
    long lo = 0, hi = n - 1, found = -1;
    while (lo <= hi) {
      long mid = lo + (hi - lo) / 2;
      // Skip to a value of the same kind around mid.
      long m = mid;
      while (m <= hi && kindOf(at(m)) != k) ++m;
      // When no value of the key's kind lies between mid and hi, the search continues only in the
      // lower half.
      if (m > hi) {
        hi = mid - 1;
        continue;
      }
      int c = lookupCompare(at(m), v);
      if (c <= 0) {
        found = m;
        lo = m + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }
  // A linear scan of a descending sequence that keeps the last index whose value is >= the key and
  // stops at the first smaller one. For 9, 7, 5, 3 and key 6 the scan stops at 5 and returns index
  // 1.
  long found = -1;
  for (long i = 0; i < n; ++i) {
    Value x = at(i);
    if (kindOf(x) != k) continue;
    int c = lookupCompare(x, v);
    if (c >= 0) found = i;
    if (c < 0) break;
  }
  return found;
}

// An error key fails the lookup, and an empty key is looked up as the number 0.
Value lookupKey(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  Value v = argValue(args, i, ctx);
  if (v.isError()) throw v.asError();
  if (v.isEmpty()) return Value::number(0);
  return v;
}

// The first row of a column index equal to v, or -1.
int indexedExact(const ColumnIndex& idx, const Value& v) {
  // Numbers are found by their exact value, texts by their lower-cased string, and booleans from
  // two lists; any other key finds nothing. The result is a sheet row, not an offset.
  const std::vector<int>* rows = nullptr;
  if (v.isNumber()) {
    auto it = idx.numbers.find(v.num());
    if (it != idx.numbers.end()) rows = &it->second;
  } else if (v.isText()) {
    auto it = idx.texts.find(lowerText(v.str()));
    if (it != idx.texts.end()) rows = &it->second;
  } else if (v.isBoolean()) {
    rows = v.boolean() ? &idx.trues : &idx.falses;
  }
  return rows && !rows->empty() ? rows->front() : -1;
}

// The last row of a column index whose value is <= v (same kind), as a binary search.
int indexedApprox(const ColumnIndex& idx, const Value& v) {
  // upper_bound finds the first entry above the key, and the entry before it is the last one that
  // is <= the key. numSeq (1,r5), (3,r6), (5,r7) with key 4 gives row 6. Booleans and other kinds
  // give -1.
  if (v.isNumber()) {
    auto it = std::upper_bound(idx.numSeq.begin(), idx.numSeq.end(), v.num(),
                               [](double x, const std::pair<double, int>& e) { return x < e.first; });
    return it == idx.numSeq.begin() ? -1 : std::prev(it)->second;
  }
  if (v.isText()) {
    std::string low = lowerText(v.str());
    auto it = std::upper_bound(idx.textSeq.begin(), idx.textSeq.end(), low,
                               [](const std::string& x, const std::pair<std::string, int>& e) { return x < e.first; });
    return it == idx.textSeq.begin() ? -1 : std::prev(it)->second;
  }
  return -1;
}

// A lookup range: a reference on this workbook (indexable), or an array.
struct LookupSource {
  // Set for a reference on this workbook, which can use the column index; sheet is then the
  // evaluator's index of that sheet, and m is used only when ref is empty.
  std::optional<ArgRect> ref;
  size_t sheet = 0;
  Matrix m;  // when not a reference
  // Rectangle bounds are inclusive, so r1 = r2 gives one row.
  int rows() const { return ref ? ref->rect.r2 - ref->rect.r1 + 1 : m.rows; }
  int cols() const { return ref ? ref->rect.c2 - ref->rect.c1 + 1 : m.cols; }
};

LookupSource lookupSource(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  LookupSource s;
  if (!hasArg(args, i)) throw FormulaError(errc::VALUE, "Missing argument");
  // External references and non-references are evaluated into a matrix instead.
  if (auto r = argRect(*args[i], ctx); r && !r->external) {
    auto si = ctx.evaluator.findSheet(r->sheet);
    if (!si) throw FormulaError(errc::REF, "No sheet named " + r->sheet);
    s.ref = r;
    s.sheet = *si;
    // A whole column stops where the sheet does.
    auto [maxRow, maxCol] = ctx.evaluator.usedExtent(*si);
    // The end is cut to the used extent but never above the start. A:A on a sheet used down to row
    // 10 becomes rows 1 to 10, and a range wholly below the used area keeps a single row.
    s.ref->rect.r2 = std::max(s.ref->rect.r1, std::min(s.ref->rect.r2, maxRow));
    s.ref->rect.c2 = std::max(s.ref->rect.c1, std::min(s.ref->rect.c2, maxCol));
    return s;
  }
  s.m = argMatrix(args, i, ctx);
  return s;
}

// r and c are offsets from the source's top-left corner; for references the cell's computed value
// is read.
Value sourceAt(EvalContext& ctx, const LookupSource& s, int r, int c) {
  if (s.ref) return ctx.getComputed(s.ref->sheet, s.ref->rect.r1 + r, s.ref->rect.c1 + c);
  return s.m.get(r, c);
}

// Row offset of v in column `col` of the source (mode as findInSequence), or -1.
long findInColumn(EvalContext& ctx, const LookupSource& s, int col, const Value& v, int mode, bool wild) {
  bool w = wild && v.isText() && hasWildcards(v.str());
  // The column index is used only for a reference with a key that has no wildcards, in mode 0 or
  // 1. Descending searches and wildcard keys read the cells one by one.
  if (s.ref && !w && mode != -1) {
    const ColumnIndex& idx =
        ctx.evaluator.columnIndex(s.sheet, s.ref->rect.c1 + col, s.ref->rect.r1, s.ref->rect.r2);
    int row = mode == 0 ? indexedExact(idx, v) : indexedApprox(idx, v);
    // The index gives sheet rows, so r1 is subtracted to get an offset into the source.
    return row < 0 ? -1 : row - s.ref->rect.r1;
  }
  return findInSequence(v, [&](long i) { return sourceAt(ctx, s, static_cast<int>(i), col); }, s.rows(), mode, wild);
}

long findInRow(EvalContext& ctx, const LookupSource& s, int row, const Value& v, int mode, bool wild) {
  // Rows never use the column index.
  return findInSequence(v, [&](long i) { return sourceAt(ctx, s, row, static_cast<int>(i)); }, s.cols(), mode, wild);
}

}  // namespace

// VLOOKUP(lookup_value, table_array, col_index_num, [range_lookup])
Value VLOOKUP(const FunctionArgs& args, EvalContext& ctx) {
  Value v = lookupKey(args, 0, ctx);
  LookupSource s = lookupSource(args, 1, ctx);
  // The column number is truncated, so 2.9 reads column 2. It is checked before searching, so a
  // bad column fails even when the key is absent.
  double k = std::trunc(numArg(args, 2, ctx));
  if (k < 1) throw FormulaError(errc::VALUE, "The column number is below 1");
  if (k > s.cols()) throw FormulaError(errc::REF, "The column number is beyond the table");
  // range_lookup defaults to TRUE, which gives the ascending approximate search; FALSE gives an
  // exact match that allows wildcards.
  bool approx = boolArgOr(args, 3, ctx, true);
  long r = findInColumn(ctx, s, 0, v, approx ? 1 : 0, true);
  if (r < 0) throw FormulaError(errc::NA);
  return sourceAt(ctx, s, static_cast<int>(r), static_cast<int>(k) - 1);
}

// HLOOKUP(lookup_value, table_array, row_index_num, [range_lookup])
Value HLOOKUP(const FunctionArgs& args, EvalContext& ctx) {
  Value v = lookupKey(args, 0, ctx);
  LookupSource s = lookupSource(args, 1, ctx);
  double k = std::trunc(numArg(args, 2, ctx));
  if (k < 1) throw FormulaError(errc::VALUE, "The row number is below 1");
  if (k > s.rows()) throw FormulaError(errc::REF, "The row number is beyond the table");
  bool approx = boolArgOr(args, 3, ctx, true);
  // As VLOOKUP, but the key is searched along the first row and the result is read from row k.
  long c = findInRow(ctx, s, 0, v, approx ? 1 : 0, true);
  if (c < 0) throw FormulaError(errc::NA);
  return sourceAt(ctx, s, static_cast<int>(k) - 1, static_cast<int>(c));
}

// MATCH(lookup_value, lookup_array, [match_type])
Value MATCH(const FunctionArgs& args, EvalContext& ctx) {
  Value v = lookupKey(args, 0, ctx);
  LookupSource s = lookupSource(args, 1, ctx);
  double t = numArgOr(args, 2, ctx, 1);
  // Only the sign of match_type counts: 0.5 gives the ascending search, -3 the descending one, and
  // 0 an exact match.
  int mode = t > 0 ? 1 : t < 0 ? -1 : 0;
  long pos = -1;
  // A 1x1 array is searched as a column; a two-dimensional array is #N/A.
  if (s.cols() == 1) pos = findInColumn(ctx, s, 0, v, mode, true);
  else if (s.rows() == 1) pos = findInRow(ctx, s, 0, v, mode, true);
  else throw FormulaError(errc::NA);
  if (pos < 0) throw FormulaError(errc::NA);
  return Value::number(static_cast<double>(pos + 1));
}

// XMATCH(lookup_value, lookup_array, [match_mode], [search_mode])
Value XMATCH(const FunctionArgs& args, EvalContext& ctx) {
  Value v = lookupKey(args, 0, ctx);
  LookupSource s = lookupSource(args, 1, ctx);
  // The modes are truncated: match_mode -1 takes the next smaller value, 1 the next larger, and 2
  // compares texts as wildcards; a negative search_mode scans from the end.
  int matchMode = static_cast<int>(numArgOr(args, 2, ctx, 0));
  int searchMode = static_cast<int>(numArgOr(args, 3, ctx, 1));
  bool vertical = s.cols() == 1;
  long n = vertical ? s.rows() : s.cols();
  // Only a single row or a single column can be searched; anything else is #VALUE!.
  if (!vertical && s.rows() != 1) throw FormulaError(errc::VALUE);
  auto at = [&](long i) { return vertical ? sourceAt(ctx, s, static_cast<int>(i), 0) : sourceAt(ctx, s, 0, static_cast<int>(i)); };
  long found = -1;
  // Only the exact, first-to-last, vertical case can use the column index; it passes no wildcard
  // flag.
  if (matchMode == 0 && searchMode == 1 && vertical) {
    found = findInColumn(ctx, s, 0, v, 0, false);
  } else {
    bool wild = matchMode == 2 && v.isText();
    long best = -1;
    // The first equal value in scan order wins. Otherwise best keeps, among values of the key's
    // kind, the largest below the key or the smallest above it. For 1, 5, 3, 6 with key 4 and
    // match_mode -1, best ends at index 2.
    for (long k = 0; k < n; ++k) {
      long i = searchMode < 0 ? n - 1 - k : k;
      Value x = at(i);
      if (lookupEqual(v, x, wild)) {
        found = i;
        break;
      }
      if ((matchMode == -1 || matchMode == 1) && kindOf(x) == kindOf(v)) {
        int c = lookupCompare(x, v);
        if ((matchMode == -1 && c < 0 && (best < 0 || lookupCompare(x, at(best)) > 0)) ||
            (matchMode == 1 && c > 0 && (best < 0 || lookupCompare(x, at(best)) < 0)))
          best = i;
      }
    }
    // Modes 0 and 2 never set best, so a failed exact match stays -1 and becomes #N/A.
    if (found < 0) found = best;
  }
  if (found < 0) throw FormulaError(errc::NA);
  return Value::number(static_cast<double>(found + 1));
}

// XLOOKUP(lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode])
Value XLOOKUP(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 3) throw FormulaError(errc::VALUE, "XLOOKUP needs three arguments");
  // XLOOKUP's match_mode and search_mode become XMATCH's third and fourth arguments, so XMATCH
  // does the search.
  FunctionArgs matchArgs{args[0], args[1]};
  if (args.size() > 4) matchArgs.push_back(args[4]);
  if (args.size() > 5) {
    if (matchArgs.size() < 3) matchArgs.push_back(makeMissing());
    matchArgs.push_back(args[5]);
  }
  Value pos;
  try {
    pos = XMATCH(matchArgs, ctx);
  } catch (const FormulaError& e) {
    // Only a not-found #N/A is replaced, and only when if_not_found is given; that argument is
    // evaluated only then, and every other error passes through.
    if (e.code == errc::NA && given(args, 3)) return ctx.eval(*args[3]);
    throw;
  }
  // The lookup array is only measured again, for its orientation. A single column reads the return
  // array down its first column at the matched offset; otherwise the offset runs across its first
  // row.
  LookupSource look = lookupSource(args, 1, ctx);
  LookupSource ret = lookupSource(args, 2, ctx);
  // XMATCH's position is 1-based, and sourceAt takes 0-based offsets.
  int i = static_cast<int>(pos.num()) - 1;
  if (look.cols() == 1) return sourceAt(ctx, ret, i, 0);
  return sourceAt(ctx, ret, 0, i);
}

// LOOKUP(lookup_value, lookup_vector, [result_vector])
Value LOOKUP(const FunctionArgs& args, EvalContext& ctx) {
  Value v = lookupKey(args, 0, ctx);
  LookupSource s = lookupSource(args, 1, ctx);
  // A source with at least as many rows as columns is searched down its first column, otherwise
  // along its first row, always with the ascending approximate search and no wildcards.
  bool vertical = s.rows() >= s.cols();
  long pos = vertical ? findInColumn(ctx, s, 0, v, 1, false) : findInRow(ctx, s, 0, v, 1, false);
  if (pos < 0) throw FormulaError(errc::NA);
  // A result vector that is a single column or has several rows is read down its first column;
  // only a single-row vector is read across. Without one, the last column or row of the searched
  // source gives the result.
  if (given(args, 2)) {
    LookupSource r = lookupSource(args, 2, ctx);
    return r.cols() == 1 || r.rows() > 1 ? sourceAt(ctx, r, static_cast<int>(pos), 0) : sourceAt(ctx, r, 0, static_cast<int>(pos));
  }
  return vertical ? sourceAt(ctx, s, static_cast<int>(pos), s.cols() - 1) : sourceAt(ctx, s, s.rows() - 1, static_cast<int>(pos));
}

namespace {

// Gives nothing when the first argument is not a reference, and INDEX then works on its value.
// area_num is 1-based and defaults to the first area.
std::optional<std::vector<ArgRect>> refINDEX(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  auto areas = argAreas(*args[0], ctx);
  if (!areas) return std::nullopt;
  size_t area = given(args, 3) ? static_cast<size_t>(numArg(args, 3, ctx)) : 1;
  if (area < 1 || area > areas->size()) throw FormulaError(errc::REF);
  ArgRect a = (*areas)[area - 1];
  int h = a.rect.r2 - a.rect.r1 + 1, w = a.rect.c2 - a.rect.c1 + 1;
  double r = given(args, 1) ? std::trunc(numArg(args, 1, ctx)) : 0;
  double c = given(args, 2) ? std::trunc(numArg(args, 2, ctx)) : 0;
  // In a one-row area a lone index is the column, but only when no third argument slot is written
  // at all.
  if (!given(args, 2) && h == 1 && w > 1 && args.size() < 3) std::swap(r, c);  // INDEX(A1:J1, 3)
  if (r < 0 || c < 0) throw FormulaError(errc::VALUE);
  // Row or column 0 keeps that whole dimension, so INDEX(B2:D5, 2, 0) is B3:D3.
  if (r > h || c > w) throw FormulaError(errc::REF);
  ArgRect out = a;
  if (r > 0) out.rect.r1 = out.rect.r2 = a.rect.r1 + static_cast<int>(r) - 1;
  if (c > 0) out.rect.c1 = out.rect.c2 = a.rect.c1 + static_cast<int>(c) - 1;
  return std::vector<ArgRect>{out};
}

std::optional<std::vector<ArgRect>> refOFFSET(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  auto base = argRect(*args[0], ctx);
  if (!base) throw FormulaError(errc::VALUE, "OFFSET needs a reference");
  // Offsets and sizes are truncated; height and width default to those of the base reference.
  int dr = static_cast<int>(std::trunc(numArgOr(args, 1, ctx, 0)));
  int dc = static_cast<int>(std::trunc(numArgOr(args, 2, ctx, 0)));
  int h = base->rect.r2 - base->rect.r1 + 1, w = base->rect.c2 - base->rect.c1 + 1;
  if (given(args, 3)) h = static_cast<int>(std::trunc(numArg(args, 3, ctx)));
  if (given(args, 4)) w = static_cast<int>(std::trunc(numArg(args, 4, ctx)));
  if (h == 0 || w == 0) throw FormulaError(errc::REF);
  int r1 = base->rect.r1 + dr, c1 = base->rect.c1 + dc;
  // A negative size extends up or left from the moved corner. Height -3 at row 5 gives r2 = 5 - 3
  // + 1 = 3, so rows 3 to 5 after normalizing.
  int r2 = r1 + h + (h > 0 ? -1 : 1), c2 = c1 + w + (w > 0 ? -1 : 1);
  RangeRect rect = RangeRect{r1, c1, r2, c2}.normalized();
  // The moved rectangle must lie within the sheet, or the result is #REF!.
  if (rect.r1 < 1 || rect.c1 < 1 || rect.r2 > kSheetMaxRow || rect.c2 > kSheetMaxCol) throw FormulaError(errc::REF);
  return std::vector<ArgRect>{ArgRect{rect, base->sheet, base->external}};
}

std::optional<std::vector<ArgRect>> refINDIRECT(const FunctionArgs& args, EvalContext& ctx) {
  std::string text = textArg(args, 0, ctx);
  bool a1 = boolArgOr(args, 1, ctx, true);
  if (!a1) {
    // R1C1: R<n>C<n>, absolute only.
    std::string up;
    // The upper-cased copy is used only for parsing; the sheet name is cut from the original text
    // at the same position, so its case is kept.
    for (char ch : text) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    std::string sheetPart;
    size_t bang = up.rfind('!');
    if (bang != std::string::npos) {
      sheetPart = text.substr(0, bang);
      up = up.substr(bang + 1);
    }
    int r = 0, c = 0;
    // Only the absolute form R<n>C<n> parses; a bracketed relative form fails and gives #REF!.
    if (std::sscanf(up.c_str(), "R%dC%d", &r, &c) != 2 || r < 1 || c < 1) throw FormulaError(errc::REF);
    std::string sheet = ctx.currentSheet;
    if (!sheetPart.empty()) {
      // Surrounding quotes are removed from the sheet name; without a sheet part the current sheet
      // is used.
      if (sheetPart.size() >= 2 && sheetPart.front() == '\'' && sheetPart.back() == '\'')
        sheetPart = sheetPart.substr(1, sheetPart.size() - 2);
      sheet = sheetPart;
    }
    return std::vector<ArgRect>{ArgRect{RangeRect{r, c, r, c}, sheet, std::nullopt}};
  }
  NodePtr tree;
  try {
    // A1 text is parsed as a formula, and a parse failure becomes #REF! instead of the parser's
    // own error.
    tree = parseFormula(text);
  } catch (const FormulaError&) {
    throw FormulaError(errc::REF, "Not a reference: " + text);
  }
  if (tree->kind != NodeKind::Ref && tree->kind != NodeKind::Range && tree->kind != NodeKind::Name &&
      tree->kind != NodeKind::StructRef && !(tree->kind == NodeKind::Binary && tree->op == ":"))
    throw FormulaError(errc::REF, "Not a reference: " + text);
  // The text's references are where it says, whichever cell reads it.
  auto refs = ctx.evaluator.evaluateReferenceAsWritten(*tree, ctx.currentSheet);
  // An empty result from the evaluator is also #REF!.
  if (!refs) throw FormulaError(errc::REF, "Not a reference: " + text);
  return refs;
}

std::optional<std::vector<ArgRect>> refCHOOSE(const FunctionArgs& args, EvalContext& ctx) {
  double i = std::trunc(numArg(args, 0, ctx));
  // args[0] is the index, so valid choices are 1 to args.size() - 1; 2.7 picks the second choice.
  if (i < 1 || i >= static_cast<double>(args.size())) throw FormulaError(errc::VALUE);
  const FormulaNode& pick = *args[static_cast<size_t>(i)];
  // The chosen argument's areas are returned; a choice that is not a reference gives nothing.
  return argAreas(pick, ctx);
}

}  // namespace

// INDEX(array, row_num, [column_num], [area_num])
Value INDEX(const FunctionArgs& args, EvalContext& ctx) {
  // A reference yields the values of the picked area. Otherwise the evaluated array is indexed,
  // where row or column 0 reads the first row or column rather than the whole of it.
  if (auto refs = refINDEX(args, ctx)) return ctx.evaluator.valueOfAreas(*refs);
  Matrix m = argMatrix(args, 0, ctx);
  double r = given(args, 1) ? std::trunc(numArg(args, 1, ctx)) : 0;
  double c = given(args, 2) ? std::trunc(numArg(args, 2, ctx)) : 0;
  if (m.rows == 1 && !given(args, 2)) std::swap(r, c);
  if (r < 0 || c < 0 || r > m.rows || c > m.cols) throw FormulaError(errc::REF);
  return m.at(r > 0 ? static_cast<int>(r) - 1 : 0, c > 0 ? static_cast<int>(c) - 1 : 0);
}

// refOFFSET returns a vector or throws, so dereferencing it here is sound.
Value OFFSET(const FunctionArgs& args, EvalContext& ctx) { return ctx.evaluator.valueOfAreas(*refOFFSET(args, ctx)); }
Value INDIRECT(const FunctionArgs& args, EvalContext& ctx) {
  // refINDIRECT throws where the evaluator gives no areas, so the dereference always has a value.
  return ctx.evaluator.valueOfAreas(*refINDIRECT(args, ctx));
}

// CHOOSE(index_num, value1, [value2], …)
Value CHOOSE(const FunctionArgs& args, EvalContext& ctx) {
  double i = std::trunc(numArg(args, 0, ctx));
  if (i < 1 || i >= static_cast<double>(args.size())) throw FormulaError(errc::VALUE);
  // Only the chosen argument is evaluated.
  return ctx.eval(*args[static_cast<size_t>(i)]);
}

// ROW([reference]), COLUMN([reference])
Value ROW(const FunctionArgs& args, EvalContext& ctx) {
  // Without an argument, the row of the cell being evaluated; with a range, its top row, so
  // ROW(B3:B9) is 3.
  if (!given(args, 0)) return Value::number(ctx.evaluator.currentRow());
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE, "ROW needs a reference");
  return Value::number(r->rect.r1);
}
Value COLUMN(const FunctionArgs& args, EvalContext& ctx) {
  if (!given(args, 0)) return Value::number(ctx.evaluator.currentCol());
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE, "COLUMN needs a reference");
  return Value::number(r->rect.c1);
}

// ROWS(array), COLUMNS(array)
Value ROWS(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  // A reference is measured from its rectangle without evaluating it and is not cut to the used
  // extent as lookup sources are, so ROWS(A:A) is the full column height.
  if (auto r = argRect(*args[0], ctx)) return Value::number(r->rect.r2 - r->rect.r1 + 1);
  return Value::number(argMatrix(args, 0, ctx).rows);
}
Value COLUMNS(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  if (auto r = argRect(*args[0], ctx)) return Value::number(r->rect.c2 - r->rect.c1 + 1);
  return Value::number(argMatrix(args, 0, ctx).cols);
}

// ADDRESS(row_num, column_num, [abs_num], [a1], [sheet_text])
Value ADDRESS(const FunctionArgs& args, EvalContext& ctx) {
  double r = std::trunc(numArg(args, 0, ctx)), c = std::trunc(numArg(args, 1, ctx));
  int absNum = static_cast<int>(numArgOr(args, 2, ctx, 1));
  bool a1 = boolArgOr(args, 3, ctx, true);
  // Fractional abs_num values are truncated; out-of-range rows, columns or abs_num values are
  // #VALUE!.
  if (r < 1 || c < 1 || r > kSheetMaxRow || c > kSheetMaxCol || absNum < 1 || absNum > 4)
    throw FormulaError(errc::VALUE);
  // abs_num 1 makes both parts absolute, 2 only the row, 3 only the column, and 4 neither.
  bool absRow = absNum == 1 || absNum == 2, absCol = absNum == 1 || absNum == 3;
  std::string out;
  if (given(args, 4)) {
    std::string sheet = textArg(args, 4, ctx);
    bool quote = false;
    // A sheet name is quoted when any character is not a letter, digit, underscore or dot, and its
    // apostrophes are doubled, so My Sheet becomes 'My Sheet'!.
    for (char ch : sheet) quote = quote || !(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.');
    if (quote) {
      std::string q = "'";
      for (char ch : sheet) q += ch == '\'' ? std::string("''") : std::string(1, ch);
      sheet = q + "'";
    }
    out = sheet + "!";
  }
  int ri = static_cast<int>(r), ci = static_cast<int>(c);
  if (a1) {
    out += (absCol ? "$" : "") + colToLetters(ci) + (absRow ? "$" : "") + std::to_string(ri);
  } else {
    // Relative parts are written in brackets with the given numbers, so abs_num 4 for row 3 and
    // column 2 gives R[3]C[2].
    out += "R" + (absRow ? std::to_string(ri) : "[" + std::to_string(ri) + "]");
    out += "C" + (absCol ? std::to_string(ci) : "[" + std::to_string(ci) + "]");
  }
  return Value::text(out);
}

// HYPERLINK(link_location, [friendly_name])
Value HYPERLINK(const FunctionArgs& args, EvalContext& ctx) {
  // A given friendly_name is returned as it stands, of any kind; otherwise the link location is
  // returned as text.
  if (given(args, 1)) return argValue(args, 1, ctx);
  return Value::text(textArg(args, 0, ctx));
}

// AREAS(reference)
Value AREAS(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  auto a = argAreas(*args[0], ctx);
  // An argument that is not a reference is #VALUE!.
  if (!a) throw FormulaError(errc::VALUE);
  return Value::number(static_cast<double>(a->size()));
}

void addLookupFunctions(FunctionTable& t) {
  t.insert({{"VLOOKUP", VLOOKUP}, {"HLOOKUP", HLOOKUP}, {"MATCH", MATCH},   {"XMATCH", XMATCH},
            {"XLOOKUP", XLOOKUP}, {"LOOKUP", LOOKUP},   {"INDEX", INDEX},   {"OFFSET", OFFSET},
            {"INDIRECT", INDIRECT}, {"CHOOSE", CHOOSE}, {"ROW", ROW},       {"COLUMN", COLUMN},
            {"ROWS", ROWS},       {"COLUMNS", COLUMNS}, {"ADDRESS", ADDRESS}, {"HYPERLINK", HYPERLINK},
            {"AREAS", AREAS}});
}

// The same four names are registered here with the forms that yield areas rather than values.
void addReferenceFunctions(std::unordered_map<std::string, RefFunctionImpl>& t) {
  t.insert({{"INDEX", refINDEX}, {"OFFSET", refOFFSET}, {"INDIRECT", refINDIRECT}, {"CHOOSE", refCHOOSE}});
}

}  // namespace ll::fn
