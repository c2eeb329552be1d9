/*
 * Reads a sheet's cell data into `sheet_`: rows, cells, values and formulas, with shared formulas
 * worked out from their masters. Each row and cell is first tried by hand on the scanner's
 * buffered text (plainRowStart, plainCell, plainValueElement); when that text is not in the usual
 * form, the XmlScanner token path (rowInfo, readCell) reads it instead. Both paths fill the same
 * scratch fields (fBuf_, fType_, fSi_, fHasSi_, fRef_) and then call finishCell, which sets the
 * value and hands the formula to applyFormula. A shared-formula dependant whose master is not
 * known yet waits in `pending_`. Those waiting cells are resolved at the end of run, or by
 * adoptTail when the two halves of a sheet read in parallel are joined; `MasterBoard` lets the
 * second half borrow masters from the first.
 */
#include "engine/xlsx/sheet_cells.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "engine/model/address.h"
#include "engine/model/fast_decimal.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/shared_strings.h"

namespace ll::sheet_read {

using Token = XmlScanner::Token;
using xlsx_util::toInt;
using xlsx_util::toNumber;
using xlsx_util::trimView;
using xml_text::collectRichInline;
using xml_text::collectRichText;
using xml_text::collectText;
using xml_text::skipElement;

namespace {

// "B12" (the usual form) parsed directly; anything else through tryParseA1.
std::optional<std::pair<int, int>> cellRefOf(std::string_view r) {
  // Up to three letters and eight digits are read here, so neither number can overflow: at most
  // 18278 columns and 99999999 rows. For "B12", col = 2 and row = 12.
  size_t i = 0;
  long col = 0, row = 0;
  while (i < r.size() && i < 3 && r[i] >= 'A' && r[i] <= 'Z') col = col * 26 + (r[i++] - 'A' + 1);
  size_t digits = i;
  while (i < r.size() && i - digits < 8 && r[i] >= '0' && r[i] <= '9') row = row * 10 + (r[i++] - '0');
  // If the loops stop before the end (a '$', a lower-case letter, a fourth letter), or either part
  // is missing, the text is left to tryParseA1.
  if (i != r.size() || digits == 0 || i == digits) {
    auto ref = tryParseA1(r);
    if (!ref) return std::nullopt;
    col = ref->col;
    row = ref->row;
  }
  // Beyond Excel's grid the reference is as malformed as any other, and the
  // cell map would otherwise grow to the row number named.
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(row), static_cast<int>(col)};
}

// A plain integer of up to 15 digits ("42", "-7"), which a double holds
// exactly; most numbers in cell data are ids, counts and indexes.
bool plainInteger(std::string_view t, double* out) {
  // An optional leading '-' only. Empty text, a lone "-", and more than 15 digits all fall through
  // to the slower readers.
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  if (i == t.size() || t.size() - i > 15) return false;
  uint64_t n = 0;
  for (size_t k = i; k < t.size(); ++k) {
    // The unsigned subtraction wraps for characters below '0', so the one test `d > 9` rejects
    // every non-digit. For "-7": i = 1, n = 7, and the result is -7.0.
    unsigned d = static_cast<unsigned char>(t[k]) - '0';
    if (d > 9) return false;
    n = n * 10 + d;
  }
  *out = i ? -static_cast<double>(n) : static_cast<double>(n);
  return true;
}

// Numbers in <v> are nearly always plain decimals; other numeric text
// (hex, "5.", surrounding spaces) goes through the model's rule.
Value numberOrText(std::string_view t) {
  // The cheapest readers come first: plain integers, then fastDecimal over the whole text, then
  // from_chars, then the model's own rule. The text is kept only when none of them reads the
  // number.
  double d = 0;
  if (plainInteger(t, &d)) return Value::number(d);
  const char* last = t.data() + t.size();
  if (const char* end = nullptr; fastDecimal(t.data(), last, true, d, end) && end == last)
    return Value::number(d);
  // from_chars is tried only on digits, '.', sign and exponent characters. A leading '+' is left
  // to parseNumericText, and any result that is out of range or not finite is not taken.
  bool plain = !t.empty();
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) plain = false;
  if (plain && t.front() != '+') {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec == std::errc() && p == t.data() + t.size() && std::isfinite(d)) return Value::number(d);
  }
  if (parseNumericText(t, &d)) return Value::number(d);
  return Value::text(t);
}

// Text that is used as written: no entity to decode, no line end to normalise.
bool isVerbatim(std::string_view t) {
  // '&' starts an entity and '\r' is a line end that XML would normalise, so either one means the
  // text must be decoded rather than used in place.
  for (char c : t)
    if (c == '&' || c == '\r') return false;
  return true;
}

// Compares byte by byte through tolower. Texts of different lengths never match.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

CellType cellTypeOf(std::string_view t, bool present) {
  // An absent `t` gives None. "s" and "n", the most common types, are matched before
  // cellTypeFromName is called.
  if (!present) return CellType::None;
  if (t == "s") return CellType::S;
  if (t == "n") return CellType::N;
  return cellTypeFromName(t);
}

// Digits as an int, the usual form of row numbers and style ids; anything
// else the way toInt reads it.
std::optional<int> plainInt(std::string_view s) {
  // Nine digits at most is 999999999, which fits an int. A longer text, an empty text or any
  // non-digit is passed to toInt.
  if (!s.empty() && s.size() <= 9) {
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return toInt(s);
      v = v * 10 + (c - '0');
    }
    return v;
  }
  return toInt(s);
}

// The attributes of a start tag, read by hand from `p` (just past the tag's
// name) through the end of the tag, for the fast paths below. `want(name,
// value)` sees each unprefixed attribute, raw, and may stop the reading by
// returning false; `prefixed(local name)` is asked whether a prefixed one
// may be passed over (XmlScanner::attr would take x:r for a missing r).
// False for anything unusual (a missing quote, the end of the text held):
// the caller then leaves the tag to XmlScanner. `p` ends past the tag.
template <class Want, class Prefixed>
bool tagAttributes(const char*& p, const char* end, Want&& want, Prefixed&& prefixed, bool* selfClosing) {
  while (true) {
    while (p < end && isXmlSpace(*p)) ++p;
    if (p >= end) return false;
    if (*p == '>') {
      ++p;
      *selfClosing = false;
      return true;
    }
    if (*p == '/') {
      if (p + 1 >= end || p[1] != '>') return false;
      p += 2;
      *selfClosing = true;
      return true;
    }
    const char* a = p;
    const char* colon = nullptr;
    // A name of one character directly followed by '=' is taken without the scan. ':' and '=' are
    // kept out so that they still reach the checks below.
    if (end - p > 1 && p[1] == '=' && *p != '=' && *p != ':') {
      ++p;  // a one-letter name, the usual r, s and t
    } else {
      while (p < end && *p != '=' && *p != '>' && *p != '/' && !isXmlSpace(*p)) {
        if (*p == ':') colon = p;
        ++p;
      }
    }
    if (p == a || p >= end) return false;
    std::string_view name(a, static_cast<size_t>(p - a));
    // A prefixed attribute is passed over only if `prefixed` agrees. Its value is never handed to
    // `want`.
    if (colon && !prefixed(std::string_view(colon + 1, static_cast<size_t>(p - colon - 1)))) return false;
    while (p < end && isXmlSpace(*p)) ++p;
    if (p >= end || *p != '=') return false;
    ++p;
    while (p < end && isXmlSpace(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) return false;
    // The value runs to the next quote of the same kind as the one that opened it. It is handed on
    // raw, with no entity decoded.
    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
    if (!close) return false;
    // When `want` stops the reading, the whole tag is reported as unusual.
    if (!colon && !want(name, std::string_view(p + 1, static_cast<size_t>(close - p - 1)))) return false;
    p = close + 1;
  }
}

}  // namespace

void SheetDataReader::run(std::map<int, RowInfo>& rows, std::vector<RowInfo*>& unsized) {
  // Rows are inserted with an end hint, and a repeated row number replaces the earlier info. Map
  // nodes do not move, so pointers to rows still without a height stay valid in `unsized`.
  auto keep = [&](const RowInfo& info) {
    RowInfo& kept = rows.insert_or_assign(rows.end(), info.row, info)->second;
    if (std::isnan(kept.height)) unsized.push_back(&kept);
  };
  while (true) {
    sc_.release();
    // While the scanner has an end pending, the buffered text is not tried by hand and tokens take
    // over.
    if (!sc_.endPending()) {
      RowInfo info;
      bool selfClosing = false;
      if (size_t n = plainRowStart(sc_.buffered(), &info, &selfClosing)) {
        sc_.skip(n);
        keep(info);
        // A self-closing row has no cells. A row whose text runs out before `</row>` marks the
        // read as cut short.
        if (!selfClosing && !readRow()) cutShort_ = true;
        continue;
      }
    }
    Token tok = sc_.next();
    // The end tag met at this level closes the cell data. `endedAtEnd_` records instead whether
    // the text simply ran out.
    if (tok == Token::End || tok == Token::EndTag) {
      endedAtEnd_ = tok == Token::End;
      break;
    }
    if (tok != Token::StartTag) continue;
    if (sc_.name() != "row") {
      if (!skipElement(sc_)) cutShort_ = true;
      continue;
    }
    // Rows come in ascending order: each goes in at the end in constant time.
    keep(rowInfo());
    if (!readRow()) cutShort_ = true;
  }
  // The last row still needs its budget charge and shrink. Pending dependants are kept back when
  // adoptTail will resolve them.
  endRow();
  if (!holdPending_) resolvePending();
}

bool SheetDataReader::adoptTail(SheetDataReader& tail, Sheet& tailSheet, std::map<int, RowInfo>& rows,
                                std::map<int, RowInfo>& tailRows) {
  // The head's last row is the greater of its row infos and its cells. The tail must begin
  // strictly after it, or the halves are not joined.
  int headLast = std::max(rows.empty() ? 0 : rows.rbegin()->first, sheet_.cells.maxRow());
  int tailFirst = tailRows.empty() ? INT_MAX : tailRows.begin()->first;
  if (int first = tailSheet.cells.firstRow(); first > 0) tailFirst = std::min(tailFirst, first);
  if (tailFirst <= headLast) return false;
  // A borrowed master must still be the last one before the split.
  for (const auto& [si, m] : tail.masters_) {
    if (!m.borrowed) continue;
    auto mine = masters_.find(si);
    if (mine == masters_.end() || mine->second.row != m.row || mine->second.col != m.col ||
        *mine->second.formula != *m.formula)
      return false;
  }
  sheet_.cells.adoptRows(std::move(tailSheet.cells));
  sheet_.arrayFormulas.merge(tailSheet.arrayFormulas);
  if (tailSheet.richInline) {
    // The tail's map is copied first, then the head's entries are inserted. The rows do not
    // overlap, so no key is met twice.
    auto rich = std::make_shared<std::map<std::pair<int, int>, RichInline>>(*tailSheet.richInline);
    if (sheet_.richInline) rich->insert(sheet_.richInline->begin(), sheet_.richInline->end());
    sheet_.richInline = std::move(rich);
  }
  // All after the rows here: each goes in at the end in constant time,
  // keeping its node (`unsized` points into them).
  while (!tailRows.empty()) rows.insert(rows.end(), tailRows.extract(tailRows.begin()));
  context_.lastRow = std::max(context_.lastRow, tail.context_.lastRow);
  context_.lastCol = std::max(context_.lastCol, tail.context_.lastCol);
  context_.formulaBracket = context_.formulaBracket || tail.context_.formulaBracket;
  context_.formulaCells.insert(context_.formulaCells.end(), tail.context_.formulaCells.begin(),
                               tail.context_.formulaCells.end());
  // The tail's dependants without a master of their own part: the last
  // master here, when there is one, came before them.
  std::vector<PendingDependant> stillPending;
  // A tail dependant that found no master in its own half uses the head's master for that si,
  // which is the last one before it.
  for (PendingDependant& d : tail.pending_) {
    if (masters_.count(d.si))
      resolve(d);
    else
      stillPending.push_back(std::move(d));
  }
  // The masters read last are the tail's.
  for (auto& [si, m] : tail.masters_)
    if (!m.borrowed) masters_[si] = std::move(m);
  for (PendingDependant& d : stillPending) pending_.push_back(std::move(d));
  // Whatever is still unresolved after this keeps only its cached value.
  resolvePending();
  return true;
}

size_t SheetDataReader::plainRowStart(std::string_view b, RowInfo* info, bool* selfClosing) {
  const char* const base = b.data();
  const char* p = base;
  const char* const end = base + b.size();
  while (p < end && isXmlSpace(*p)) ++p;
  // The text must start with "<row" followed by a space, '>' or '/'; anything else returns 0 and
  // is left to the token path.
  if (end - p < 5 || p[0] != '<' || p[1] != 'r' || p[2] != 'o' || p[3] != 'w' ||
      !(isXmlSpace(p[4]) || p[4] == '>' || p[4] == '/'))
    return 0;
  p += 4;
  std::string_view r, ht, hidden, s, customHeight;
  bool hasR = false, hasHt = false, hasHidden = false, hasS = false, hasCustom = false;
  auto take = [](std::string_view value, std::string_view* into, bool* has) {
    // The first occurrence of an attribute wins, and later duplicates are ignored.
    if (!*has) *into = value, *has = true;
  };
  bool ok = tagAttributes(
      p, end,
      [&](std::string_view name, std::string_view value) {
        if (name == "r")
          take(value, &r, &hasR);
        else if (name == "ht")
          take(value, &ht, &hasHt);
        else if (name == "hidden")
          take(value, &hidden, &hasHidden);
        else if (name == "s")
          take(value, &s, &hasS);
        else if (name == "customHeight")
          take(value, &customHeight, &hasCustom);
        return true;
      },
      [](std::string_view local) {
        // A prefixed attribute with one of these local names sends the tag to XmlScanner, which
        // might take it for the missing unprefixed one.
        return local != "r" && local != "ht" && local != "hidden" && local != "s" && local != "customHeight";
      },
      selfClosing);
  if (!ok) return 0;
  // A missing or unreadable `r` gives row 0. A missing or unreadable height gives NaN, which puts
  // the row among the unsized.
  info->row = plainInt(r).value_or(0);
  info->height = hasHt ? toNumber(ht).value_or(std::nan("")) : std::nan("");
  info->hidden = xlsx_util::isOneOrTrue(hidden);
  if (hasS) info->styleId = toInt(s);
  info->customHeight = xlsx_util::isOneOrTrue(customHeight);
  // The return value is the number of bytes the start tag took, counting the leading spaces.
  return static_cast<size_t>(p - base);
}

RowInfo SheetDataReader::rowInfo() {
  RowInfo info;
  info.row = plainInt(sc_.attr("r")).value_or(0);
  bool found = false;
  std::string_view ht = sc_.attr("ht", &found);
  info.height = found ? toNumber(ht).value_or(std::nan("")) : std::nan("");
  info.hidden = xlsx_util::isOneOrTrue(sc_.attr("hidden"));
  std::string_view s = sc_.attr("s", &found);
  if (found) info.styleId = toInt(s);
  info.customHeight = xlsx_util::isOneOrTrue(sc_.attr("customHeight"));
  return info;
}

bool SheetDataReader::readRow() {
  while (true) {
    sc_.release();
    if (!sc_.endPending()) {
      std::string_view b = sc_.buffered();
      if (size_t n = plainCell(b)) {
        sc_.skip(n);
        continue;
      }
      size_t k = 0;
      while (k < b.size() && isXmlSpace(b[k])) ++k;
      // A row's end tag after optional spaces is taken here without a token.
      if (b.substr(k, 6) == "</row>") {
        sc_.skip(k + 6);
        return true;
      }
    }
    Token tok = sc_.next();
    if (tok == Token::End) return false;
    // The only end tag that can reach this point is `</row>`. A text that ends before it returns
    // false.
    if (tok == Token::EndTag) return true;
    if (tok != Token::StartTag) continue;
    if (sc_.name() != "c") {
      skipElement(sc_);
      continue;
    }
    readCell();
  }
}

Cell& SheetDataReader::newCell(int row, int col) {
  if (row != lastRow_) {
    endRow();
    // The new row reserves its current entries plus the previous row's cell count, on the guess
    // that neighbouring rows are alike.
    sheet_.cells.reserveRow(row, sheet_.cells.rowEntries(row).size() + lastRowCells_);
    lastRow_ = row;
  }
  auto [cell, inserted] = sheet_.cells.insert(row, col, Cell{});
  // A cell reference that appears twice resets the earlier cell, so the last one wins.
  if (!inserted) *cell = Cell{};
  cell->row = row;
  cell->col = col;
  return *cell;
}

void SheetDataReader::endRow() {
  if (lastRow_ == 0) return;
  const size_t cells = sheet_.cells.rowEntries(lastRow_).size();
  // Each finished row is charged kBytesPerCell per cell: a row of 12 cells costs 12 ×
  // kBytesPerCell. The next row then reserves 12.
  if (context_.budget) context_.budget->charge(cells * kBytesPerCell);
  lastRowCells_ = std::max<size_t>(cells, 1);
  sheet_.cells.shrinkRow(lastRow_);
}

size_t SheetDataReader::plainValueElement(std::string_view b, std::string_view close,
                                          std::string_view* text) {
  // "<v></v>" is 7 bytes, the shortest text that can match.
  if (b.size() < 7 || b[0] != '<' || b[1] != 'v' || b[2] != '>') return 0;
  size_t lt = b.find('<', 3);
  if (lt == std::string_view::npos || b.size() - lt < 4 + close.size() || b.substr(lt, 4) != "</v>" ||
      b.substr(lt + 4, close.size()) != close)
    return 0;
  std::string_view t = b.substr(3, lt - 3);
  if (!isVerbatim(t)) return 0;
  *text = t;
  // For "<v>42</v></c>" with close "</c>": lt = 5, so 5 + 4 + 4 = 13 bytes are taken.
  return lt + 4 + close.size();
}

size_t SheetDataReader::plainCell(std::string_view b) {
  const char* const base = b.data();
  const char* p = base;
  const char* const end = base + b.size();
  auto nameEnd = [&](const char* q) { return q < end && (isXmlSpace(*q) || *q == '>' || *q == '/'); };
  auto attributes = [&](auto&& want, auto&& prefixed, bool* selfClosing) {
    return tagAttributes(p, end, want, prefixed, selfClosing);
  };
  // The text up to `</x>` (x one letter), used as written; null if not so.
  auto plainText = [&](char x, std::string_view* text) -> bool {
    // Succeeds only when the first '<' after `p` begins `</x>` and the text before it is verbatim;
    // `p` then moves past the close tag.
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!lt || end - lt < 4 || lt[1] != '/' || lt[2] != x || lt[3] != '>') return false;
    *text = std::string_view(p, static_cast<size_t>(lt - p));
    if (!isVerbatim(*text)) return false;
    p = lt + 4;
    return true;
  };

  while (p < end && isXmlSpace(*p)) ++p;
  if (end - p < 3 || p[0] != '<' || p[1] != 'c' || !nameEnd(p + 2)) return 0;
  p += 2;
  bool hasR = false, hasT = false, hasS = false, selfClosing = false;
  std::string_view r, t, s;
  bool ok = attributes(
      [&](std::string_view name, std::string_view value) {
        // Longer names such as "cm" or "vm" are read through and ignored.
        if (name.size() != 1) return true;
        if (name[0] == 'r' && !hasR)
          r = value, hasR = true;
        else if (name[0] == 't' && !hasT)
          t = value, hasT = true;
        else if (name[0] == 's' && !hasS)
          s = value, hasS = true;
        return true;
      },
      [](std::string_view local) { return local != "r" && local != "t" && local != "s"; }, &selfClosing);
  if (!ok || !hasR) return 0;
  std::optional<std::pair<int, int>> pos = cellRefOf(r);
  // Returning 0 here sends the cell to readCell, which throws for the bad reference.
  if (!pos) return 0;  // readCell reports it

  CellText ct;
  std::string_view fText, fType, fSi, fRef;
  bool fHasSi = false;
  // Only `<v>` and a first `<f>` are taken. `<is>`, a second `<f>` or any other child returns 0
  // and goes to the token path.
  while (!selfClosing) {
    while (p < end && isXmlSpace(*p)) ++p;
    if (end - p < 4 || p[0] != '<') return 0;
    if (p[1] == '/' && p[2] == 'c' && p[3] == '>') {
      p += 4;
      break;
    }
    if (p[1] == 'v' && p[2] == '>') {
      p += 3;
      if (!plainText('v', &ct.v)) return 0;
      ct.hasV = true;
      continue;
    }
    if (p[1] == 'f' && nameEnd(p + 2) && !ct.hasF) {
      p += 2;
      bool typed = false, fSelfClosing = false;
      ok = attributes(
          [&](std::string_view name, std::string_view value) {
            if (name == "t" && !typed)
              fType = value, typed = true;
            else if (name == "si" && !fHasSi)
              fSi = value, fHasSi = true;
            else if (name == "ref")
              fRef = value;
            return true;
          },
          [](std::string_view local) { return local != "t" && local != "si"; }, &fSelfClosing);
      if (!ok || (!fSelfClosing && !plainText('f', &fText))) return 0;
      ct.hasF = true;
      continue;
    }
    return 0;
  }
  if (ct.hasF) {
    // applyFormula reads these fields, and the views above point into the scanner's buffer.
    // Nothing has been changed before this point, so any earlier return of 0 leaves no partial
    // cell.
    fBuf_.assign(fText);
    fType_.assign(fType);
    fSi_.assign(fSi);
    fHasSi_ = fHasSi;
    fRef_.assign(fRef);
  }
  finishCell(*pos, hasS ? styleIdOf(s) : 0, t, hasT, ct);
  return static_cast<size_t>(p - base);
}

void SheetDataReader::readCell() {
  bool hasR = false, hasT = false, hasS = false;
  std::string_view r = sc_.attr("r", &hasR);
  std::string_view t = sc_.attr("t", &hasT);
  std::string_view s = sc_.attr("s", &hasS);
  std::optional<std::pair<int, int>> pos;
  // A cell without `r` is still read through to its end tag, so the scanner stays in step, and is
  // then left out.
  if (hasR) {
    pos = cellRefOf(r);
    if (!pos) {
      std::string text;
      appendDecoded(text, r);
      throw ReadError("Bad A1 ref: " + text);
    }
  }
  int styleId = hasS ? styleIdOf(s) : 0;

  CellText ct;
  // The usual value cell, <c ...><v>text</v></c>, is taken in one step.
  if (!sc_.selfClosing()) {
    // The whole `<v>text</v></c>` is matched at once; if it does not match, the children are read
    // one by one.
    if (size_t n = plainValueElement(sc_.buffered(), "</c>", &ct.v)) {
      sc_.skip(n);
      ct.hasV = true;
      if (pos) finishCell(*pos, styleId, t, hasT, ct);
      return;
    }
  }

  vBuf_.clear();
  isBuf_.clear();
  isXml_.clear();
  fBuf_.clear();
  bool vInBuf = false;
  while (true) {
    Token tok = sc_.next();
    if (tok == Token::End || tok == Token::EndTag) break;
    if (tok != Token::StartTag) continue;
    std::string_view child = sc_.name();
    if (child == "v") {
      ct.hasV = true;
      if (!sc_.selfClosing()) {
        // text</v> used in place, as above.
        std::string_view b = sc_.buffered();
        size_t lt = b.find('<');
        // Text up to `</v>` that needs no decoding is used from the buffer without a token.
        if (lt != std::string_view::npos && b.substr(lt, 4) == "</v>" && isVerbatim(b.substr(0, lt))) {
          ct.v = b.substr(0, lt);
          sc_.skip(lt + 4);
          continue;
        }
      }
      // Fast path: a single run of text without entities is used in place.
      Token inner = sc_.next();
      if (inner == Token::Text) {
        std::string_view raw = sc_.rawText();
        bool cdata = sc_.textIsCdata();
        Token after = sc_.next();
        // A single text run followed by `</v>` is used raw, either as CDATA content or as verbatim
        // text. Otherwise it is decoded into vBuf_, together with whatever follows up to `</v>`.
        if (after == Token::EndTag && (cdata || isVerbatim(raw))) {
          ct.v = raw;
        } else {
          if (cdata)
            vBuf_.append(raw);
          else
            appendDecoded(vBuf_, raw);
          vInBuf = true;
          // An element nested in `<v>` is skipped, and the text after it up to `</v>` is
          // collected.
          if (after == Token::StartTag) {
            skipElement(sc_);
            collectText(sc_, vBuf_);
          } else if (after == Token::Text) {
            sc_.appendText(vBuf_);
            collectText(sc_, vBuf_);
          }
        }
      } else if (inner == Token::StartTag) {
        skipElement(sc_);
        collectText(sc_, vBuf_);
        vInBuf = true;
      }
    } else if (child == "f") {
      ct.hasF = true;
      fType_.assign(sc_.attr("t"));
      fSi_.assign(sc_.attr("si", &fHasSi_));
      fRef_.assign(sc_.attr("ref"));
      collectText(sc_, fBuf_);
    } else if (child == "is") {
      ct.hasIs = true;
      bool rich = false;
      collectRichInline(sc_, isBuf_, isXml_, &rich);
      // A string without runs keeps only its plain text; no XML is stored for it.
      if (!rich) isXml_.clear();
    } else {
      skipElement(sc_);
    }
  }
  if (!pos) return;  // a cell without a reference is left out
  if (vInBuf) ct.v = vBuf_;
  finishCell(*pos, styleId, t, hasT, ct);
}

void SheetDataReader::finishCell(std::pair<int, int> pos, int styleId, std::string_view t, bool hasT,
                                 const CellText& ct) {
  Cell& cell = newCell(pos.first, pos.second);
  cell.styleId = styleId;
  cell.type = cellTypeOf(t, hasT);

  std::string_view v = trimView(ct.v);
  // An inline string wins over any `t` or `<v>`. Its run XML, when it has runs, is stored by
  // position so the string can be written back.
  if (ct.hasIs) {
    cell.value = Value::text(isBuf_);
    if (!isXml_.empty()) {
      if (!rich_) {
        rich_ = std::make_shared<std::map<std::pair<int, int>, RichInline>>();
        sheet_.richInline = rich_;
      }
      (*rich_)[{cell.row, cell.col}] = RichInline{isXml_, isBuf_};
    }
  } else if (hasT && t == "s") {
    if (ct.hasV) {
      double idx = 0;
      // For example, "3" gives index 3, which falls outside a table of 3 strings. An index that is
      // negative, fractional, unreadable or out of range leaves the value blank.
      if (!plainInteger(v, &idx)) idx = toNumber(v).value_or(-1);
      if (idx >= 0 && idx == std::floor(idx) && idx < static_cast<double>(sst_.size()))
        cell.value = sst_[static_cast<size_t>(idx)];
    }
  } else if (hasT && t == "str" && ct.hasV && v.empty() && !ct.v.empty()) {
    cell.value = Value::text(ct.v);  // a result of spaces only
  } else if (!v.empty()) {
    // Only "1" or "true", in any case, reads as true; any other text is false.
    if (hasT && t == "b")
      cell.value = Value::boolean(v == "1" || equalsIgnoreCase(v, "true"));
    else if (hasT && t == "e")
      cell.value = Value::error(v);
    else if (hasT && (t == "str" || t == "inlineStr"))
      cell.value = Value::text(ct.v);  // a formula's text result keeps its spaces
    else
      cell.value = numberOrText(v);
  }
  cell.cached = cell.value;

  // The formula fields were filled for this cell by plainCell or readCell just before.
  if (ct.hasF) applyFormula(cell, fType_, fHasSi_, fSi_);
  extend(cell);
}

void SheetDataReader::applyFormula(Cell& cell, const std::string& fType, bool hasSi, const std::string& si) {
  std::string_view raw = trimView(fBuf_);
  if (fType == "array" && !raw.empty()) {
    // An array formula: its result fills the rectangle `ref`.
    auto area = parseRangeText(fRef_.empty() ? cellKey(cell.row, cell.col) : fRef_);
    sheet_.arrayFormulas[{cell.row, cell.col}] =
        area ? *area : RangeRect{cell.row, cell.col, cell.row, cell.col};
  }
  // `formulaRaw` keeps the text as written. `formula` drops the leading spaces and '=', and shares
  // the same string when there is no '='.
  if (!raw.empty()) {
    // A moved copy of a formula has "[" only where the formula has.
    if (raw.find('[') != std::string_view::npos) context_.formulaBracket = true;
    cell.formulaRaw = SharedStr(raw);
    std::string_view f = raw;
    size_t k = 0;
    while (k < f.size() && std::isspace(static_cast<unsigned char>(f[k]))) ++k;
    if (k < f.size() && f[k] == '=')
      cell.formula = SharedStr(f.substr(k + 1));
    else
      cell.formula = cell.formulaRaw;
  }
  if (fType == "shared" && hasSi) {
    if (!raw.empty()) {
      // A new master with an si already in use replaces the old one completely, resetting its
      // template and tree state.
      SharedMaster& m = masters_[si];
      m = SharedMaster{};
      m.formula = cell.formula;
      m.row = cell.row;
      m.col = cell.col;
      if (board_) {
        // The master is published for the reader of the second half, under the board's lock.
        std::lock_guard lock(board_->mu);
        board_->bySi[si] = MasterBoard::Entry{m.formula, m.row, m.col};
      }
    } else if (auto m = masters_.find(si); m != masters_.end()) {
      // The master's text is moved by this cell's offset from it: a master at B2 read for B3 is
      // moved one row down.
      cell.formula = m->second.at(cell.row, cell.col, context_.workbook);
    } else if (SharedMaster* b = borrow(si)) {
      cell.formula = b->at(cell.row, cell.col, context_.workbook);
    } else {
      // No master is known yet for this si, so the cell waits and its formula stays unset until it
      // is resolved.
      pending_.push_back(PendingDependant{cell.row, cell.col, si});
    }
  }
}

void SheetDataReader::extend(const Cell& c) {
  if (c.hasFormula()) context_.formulaCells.emplace_back(c.row, c.col);
  // A cell with a style but no formula and no value does not widen the used area.
  if (c.hasFormula() || !c.cached.isBlank() || !c.value.isBlank()) {
    context_.lastRow = std::max(context_.lastRow, c.row);
    context_.lastCol = std::max(context_.lastCol, c.col);
  }
}

void SheetDataReader::resolvePending() {
  for (const PendingDependant& d : pending_) resolve(d);
  pending_.clear();
}

void SheetDataReader::resolve(const PendingDependant& d) {
  auto m = masters_.find(d.si);
  // A dependant whose master never appears keeps only its cached value.
  if (m == masters_.end()) return;  // keeps only its cached value
  if (Cell* c = sheet_.cells.findMut(d.row, d.col)) {
    c->formula = m->second.at(d.row, d.col, context_.workbook);
    // extend runs again now that the formula is set.
    extend(*c);
  }
}

SharedMaster* SheetDataReader::borrow(const std::string& si) {
  if (!borrowFrom_) return nullptr;
  MasterBoard::Entry e;
  {
    // The board's lock is held only for the lookup; the entry is copied out before the master is
    // built.
    std::lock_guard lock(borrowFrom_->mu);
    auto it = borrowFrom_->bySi.find(si);
    if (it == borrowFrom_->bySi.end()) return nullptr;
    e = it->second;
  }
  SharedMaster& m = masters_[si];
  m = SharedMaster{};
  m.formula = e.formula;
  m.row = e.row;
  m.col = e.col;
  // Marked as borrowed so that adoptTail checks it against the head's final master and does not
  // copy it back.
  m.borrowed = true;
  return &m;
}

// A style id that is missing or unreadable is 0.
int SheetDataReader::styleIdOf(std::string_view s) { return plainInt(s).value_or(0); }

}  // namespace ll::sheet_read
