#include "engine/xlsx/sheet_reader.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "engine/formula/evaluator.h"
#include "engine/model/address.h"
#include "engine/model/fast_decimal.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/styles_reader.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/xml_scanner.h"
#include "engine/xlsx/zip.h"

namespace ll {

using Token = XmlScanner::Token;
using xlsx_util::toInt;
using xlsx_util::toNumber;
using xlsx_util::trimView;

namespace {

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

// "B12" (the usual form) parsed directly; anything else through tryParseA1.
std::optional<std::pair<int, int>> cellRefOf(std::string_view r) {
  size_t i = 0;
  long col = 0, row = 0;
  while (i < r.size() && i < 3 && r[i] >= 'A' && r[i] <= 'Z') col = col * 26 + (r[i++] - 'A' + 1);
  size_t digits = i;
  while (i < r.size() && i - digits < 8 && r[i] >= '0' && r[i] <= '9') row = row * 10 + (r[i++] - '0');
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
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  if (i == t.size() || t.size() - i > 15) return false;
  uint64_t n = 0;
  for (size_t k = i; k < t.size(); ++k) {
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
  double d = 0;
  if (plainInteger(t, &d)) return Value::number(d);
  const char* last = t.data() + t.size();
  if (const char* end = nullptr; fastDecimal(t.data(), last, true, d, end) && end == last) return Value::number(d);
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
  for (char c : t)
    if (c == '&' || c == '\r') return false;
  return true;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

CellType cellTypeOf(std::string_view t, bool present) {
  if (!present) return CellType::None;
  if (t == "s") return CellType::S;
  if (t == "n") return CellType::N;
  return cellTypeFromName(t);
}

// Digits as an int, the usual form of row numbers and style ids; anything
// else the way toInt reads it.
std::optional<int> plainInt(std::string_view s) {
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

// ---- shared formulas ----

bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// A formula without its leading "=" (and the spaces before it).
std::string_view formulaBody(std::string_view formula) {
  size_t k = 0;
  while (k < formula.size() && std::isspace(static_cast<unsigned char>(formula[k]))) ++k;
  if (k < formula.size() && formula[k] == '=') return formula.substr(k + 1);
  return formula;
}

// A formula split once into its cell references and the text between them,
// so that every cell sharing it is written by concatenation, not a new scan.
struct ShiftTemplate {
  struct Piece {
    size_t from = 0, to = 0;  // the text [from, to) when not a reference
    bool isRef = false, absCol = false, absRow = false;
    long col = 0, row = 0;
  };
  std::string text;
  std::vector<Piece> pieces;
  void literal(size_t from, size_t to) {
    if (!pieces.empty() && !pieces.back().isRef && pieces.back().to == from)
      pieces.back().to = to;
    else
      pieces.push_back(Piece{from, to});
  }
};

ShiftTemplate makeShiftTemplate(std::string_view f) {
  ShiftTemplate t;
  t.text.assign(f);
  size_t i = 0, n = f.size();
  while (i < n) {
    char ch = f[i];
    if (ch == '"' || ch == '\'') {
      // Strings and quoted sheet names are copied whole; a doubled quote stays inside.
      size_t j = i + 1;
      while (j < n) {
        if (f[j] == ch) {
          if (j + 1 < n && f[j + 1] == ch) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      size_t end = std::min(j + 1, n);
      t.literal(i, end);
      i = end;
      continue;
    }
    bool startsRef = std::isalpha(static_cast<unsigned char>(ch)) || ch == '$';
    unsigned char before = i > 0 ? static_cast<unsigned char>(f[i - 1]) : 0;
    if (startsRef && !(i > 0 && (isWordChar(before) || before == '\''))) {
      size_t j = i;
      bool absCol = false, absRow = false;
      if (f[j] == '$') {
        absCol = true;
        ++j;
      }
      size_t l0 = j;
      while (j < n && j - l0 < 4 && std::isalpha(static_cast<unsigned char>(f[j]))) ++j;
      size_t l1 = j;
      if (j < n && f[j] == '$') {
        absRow = true;
        ++j;
      }
      size_t d0 = j;
      while (j < n && std::isdigit(static_cast<unsigned char>(f[j]))) ++j;
      size_t letters = l1 - l0;
      bool isRef = letters >= 1 && letters <= 3 && j > d0 && j - d0 <= 9 &&
                   !(j < n && isWordChar(static_cast<unsigned char>(f[j])));
      // A name followed by "(" is a function (LOG10, ATAN2), not a cell.
      if (isRef && j < n && f[j] == '(') isRef = false;
      if (isRef) {
        ShiftTemplate::Piece ref;
        ref.isRef = true;
        ref.absCol = absCol;
        ref.absRow = absRow;
        ref.col = lettersToCol(f.substr(l0, letters));
        std::from_chars(f.data() + d0, f.data() + j, ref.row);
        t.pieces.push_back(ref);
        i = j;
        continue;
      }
      // Not a reference: copy the whole word so that its tail is not mistaken for one.
      size_t w = i + (ch == '$' ? 1 : 0);
      while (w < n && isWordChar(static_cast<unsigned char>(f[w]))) ++w;
      if (w == i) w = i + 1;
      t.literal(i, w);
      i = w;
      continue;
    }
    t.literal(i, i + 1);
    ++i;
  }
  return t;
}

// The formula with its relative references moved by (dr, dc); references
// moved off the sheet become "#REF!". `onGrid`, when given, is cleared when
// any reference lies outside Excel's grid.
std::string renderShifted(const ShiftTemplate& t, long dr, long dc, bool* onGrid = nullptr) {
  std::string out;
  out.reserve(t.text.size() + 8);
  for (const ShiftTemplate::Piece& p : t.pieces) {
    if (!p.isRef) {
      out.append(t.text, p.from, p.to - p.from);
      continue;
    }
    long col = p.absCol ? p.col : p.col + dc;
    long row = p.absRow ? p.row : p.row + dr;
    if (onGrid && (col < 1 || row < 1 || col > kMaxCols || row > kMaxRows)) *onGrid = false;
    if (col < 1 || row < 1) {
      out += "#REF!";
      continue;
    }
    // Written into a small buffer and appended once: this runs for every
    // cell of a shared formula.
    char ref[40];
    char* w = ref;
    if (p.absCol) *w++ = '$';
    char letters[16];
    int k = 0;
    for (long n = col; n > 0 && k < 16; n = (n - 1) / 26) letters[k++] = static_cast<char>('A' + (n - 1) % 26);
    while (k > 0) *w++ = letters[--k];
    if (p.absRow) *w++ = '$';
    w = std::to_chars(w, ref + sizeof ref, row).ptr;
    out.append(ref, w);
  }
  return out;
}

// True when the references the template moves are exactly the reference
// and range corners of the parsed text, in reading order, all on the grid.
// Any move of the text that keeps them on the grid then reads as the same
// tree moved. The tree may have been read for another cell: (dr, dc) is how
// far the template's text lies from it.
bool templateMatchesTree(const ShiftTemplate& t, const ParsedFormula& pf, int dr, int dc) {
  size_t next = 0;
  auto corner = [&](int row, int col, bool absRow, bool absCol) {
    while (next < t.pieces.size() && !t.pieces[next].isRef) ++next;
    if (next == t.pieces.size()) return false;
    const ShiftTemplate::Piece& p = t.pieces[next++];
    long wantRow = absRow ? row : static_cast<long>(row) + dr;
    long wantCol = absCol ? col : static_cast<long>(col) + dc;
    return p.absRow == absRow && p.absCol == absCol && p.row == wantRow && p.col == wantCol && p.row >= 1 &&
           p.row <= kMaxRows && p.col >= 1 && p.col <= kMaxCols;
  };
  for (const FormulaNode* n : pf.refs) {
    bool ok = n->kind == NodeKind::Ref
                  ? corner(n->row, n->col, n->absRow, n->absCol)
                  : corner(n->r1, n->c1, n->absRow, n->absCol) && corner(n->r2, n->c2, n->absRow2, n->absCol2);
    if (!ok) return false;
  }
  while (next < t.pieces.size() && !t.pieces[next].isRef) ++next;
  return next == t.pieces.size();
}

struct SharedMaster {
  SharedStr formula;  // the master's formula, without "="
  int row = 0, col = 0;
  std::shared_ptr<const ShiftTemplate> shift;  // made when a first cell shares it
  // How the master's text reads, for dependants to read it moved without a
  // parse: settled on the first dependant, and only when a workbook is there
  // to keep the trees.
  enum class Tree : uint8_t { Unknown, Usable, Unusable } tree = Tree::Unknown;
  FormulaUse use;
  bool borrowed = false;  // read before the split, taken from the MasterBoard

  // The formula as it reads in the cell at (r, c).
  SharedStr at(int r, int c, Workbook* parses) {
    long dr = static_cast<long>(r) - row, dc = static_cast<long>(c) - col;
    std::string_view body = formulaBody(*formula);
    if (dr == 0 && dc == 0) return body.size() == formula->size() ? formula : SharedStr(body);
    if (!shift) shift = std::make_shared<const ShiftTemplate>(makeShiftTemplate(body));
    bool onGrid = true;
    SharedStr text(renderShifted(*shift, dr, dc, &onGrid));
    if (parses && tree == Tree::Unknown) settleTree(*parses);
    if (tree == Tree::Usable && onGrid)
      noteMovedFormula(*parses, text, use, static_cast<int>(dr), static_cast<int>(dc));
    return text;
  }

 private:
  void settleTree(Workbook& parses) {
    tree = Tree::Unusable;
    if (shift->text != *formula) return;  // moved from a text that is not the formula itself
    try {
      // A sheet may be read by two threads at once, each settling its own
      // masters in the one cache.
      static std::mutex cacheLock;
      std::lock_guard lock(cacheLock);
      use = cachedParse(parses, formula, row, col);
    } catch (const FormulaError&) {
      return;  // the dependants fail to parse on their own, when recalculated
    } catch (const std::exception&) {
      return;
    }
    if (templateMatchesTree(*shift, *use.parsed, use.dr, use.dc)) tree = Tree::Usable;
  }
};

// The shared-formula masters the first part of a sheet read in two has
// seen so far, for dependants in the second part whose master lies before
// the split.
struct MasterBoard {
  struct Entry {
    SharedStr formula;
    int row = 0, col = 0;
  };
  std::mutex mu;
  std::unordered_map<std::string, Entry> bySi;
};

struct PendingDependant {
  int row = 0, col = 0;
  std::string si;
};

// Most characters tested are above the space: one comparison rules them out.
bool isXmlSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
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
    if (colon && !prefixed(std::string_view(colon + 1, static_cast<size_t>(p - colon - 1)))) return false;
    while (p < end && isXmlSpace(*p)) ++p;
    if (p >= end || *p != '=') return false;
    ++p;
    while (p < end && isXmlSpace(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) return false;
    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
    if (!close) return false;
    if (!colon && !want(name, std::string_view(p + 1, static_cast<size_t>(close - p - 1)))) return false;
    p = close + 1;
  }
}

class SheetDataReader {
 public:
  SheetDataReader(XmlScanner& sc, Sheet& sheet, const std::vector<Value>& sst, WorksheetContext& context)
      : sc_(sc), sheet_(sheet), sst_(sst), context_(context) {}

  // Reads <sheetData> whose start tag was just read. A row without a height
  // of its own gets NaN, for the caller to give it the sheet's default;
  // `unsized` collects those records (a map's nodes stay where they are), so
  // the caller need not walk the whole map for them.
  void run(std::map<int, RowInfo>& rows, std::vector<RowInfo*>& unsized) {
    auto keep = [&](const RowInfo& info) {
      RowInfo& kept = rows.insert_or_assign(rows.end(), info.row, info)->second;
      if (std::isnan(kept.height)) unsized.push_back(&kept);
    };
    while (true) {
      sc_.release();
      if (!sc_.endPending()) {
        RowInfo info;
        bool selfClosing = false;
        if (size_t n = plainRowStart(sc_.buffered(), &info, &selfClosing)) {
          sc_.skip(n);
          keep(info);
          if (!selfClosing && !readRow()) cutShort_ = true;
          continue;
        }
      }
      Token tok = sc_.next();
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
    endRow();
    if (!holdPending_) resolvePending();
  }

  // For reading a sheet's rows in two parts at once: the first part ends
  // where its text is cut, the second starts at a <row> there. Dependants
  // of shared formulas whose master is not in their own part wait for
  // adoptTail().
  void holdPending() { holdPending_ = true; }
  // This reader reads the first part and posts its masters to `board`, or
  // the second part and borrows from it.
  void postMasters(MasterBoard* board) { board_ = board; }
  void borrowMasters(MasterBoard* board) { borrowFrom_ = board; }
  // Whether the text ended (rather than </sheetData>) between rows, with
  // every element before it complete: the state the second part starts in.
  bool endedBetweenRows() const { return endedAtEnd_ && !cutShort_ && !sc_.failed(); }
  // The part was read whole after all: resolves what holdPending() held.
  void resolveHeld() { resolvePending(); }

  // Takes the cells, rows and shared formulas `tail` (reading `tailSheet`)
  // read from the text after this reader's, as reading on from here would
  // have: a dependant takes the last master before it, else the last of
  // all. False, with nothing changed, when the parts share a row (their
  // order would matter).
  bool adoptTail(SheetDataReader& tail, Sheet& tailSheet, std::map<int, RowInfo>& rows,
                 std::map<int, RowInfo>& tailRows) {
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
    resolvePending();
    return true;
  }

 private:
  // A <row> start tag read by hand, as rowInfo() reads it; its length, else 0.
  size_t plainRowStart(std::string_view b, RowInfo* info, bool* selfClosing) {
    const char* const base = b.data();
    const char* p = base;
    const char* const end = base + b.size();
    while (p < end && isXmlSpace(*p)) ++p;
    if (end - p < 5 || p[0] != '<' || p[1] != 'r' || p[2] != 'o' || p[3] != 'w' ||
        !(isXmlSpace(p[4]) || p[4] == '>' || p[4] == '/'))
      return 0;
    p += 4;
    std::string_view r, ht, hidden, s, customHeight;
    bool hasR = false, hasHt = false, hasHidden = false, hasS = false, hasCustom = false;
    auto take = [](std::string_view value, std::string_view* into, bool* has) {
      if (!*has) *into = value, *has = true;
    };
    bool ok = tagAttributes(
        p, end,
        [&](std::string_view name, std::string_view value) {
          if (name == "r") take(value, &r, &hasR);
          else if (name == "ht") take(value, &ht, &hasHt);
          else if (name == "hidden") take(value, &hidden, &hasHidden);
          else if (name == "s") take(value, &s, &hasS);
          else if (name == "customHeight") take(value, &customHeight, &hasCustom);
          return true;
        },
        [](std::string_view local) {
          return local != "r" && local != "ht" && local != "hidden" && local != "s" && local != "customHeight";
        },
        selfClosing);
    if (!ok) return 0;
    info->row = plainInt(r).value_or(0);
    info->height = hasHt ? toNumber(ht).value_or(std::nan("")) : std::nan("");
    info->hidden = xlsx_util::isOneOrTrue(hidden);
    if (hasS) info->styleId = toInt(s);
    info->customHeight = xlsx_util::isOneOrTrue(customHeight);
    return static_cast<size_t>(p - base);
  }

  RowInfo rowInfo() {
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

  // False when the text ended inside the row.
  bool readRow() {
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
        if (b.substr(k, 6) == "</row>") {
          sc_.skip(k + 6);
          return true;
        }
      }
      Token tok = sc_.next();
      if (tok == Token::End) return false;
      if (tok == Token::EndTag) return true;
      if (tok != Token::StartTag) continue;
      if (sc_.name() != "c") {
        skipElement(sc_);
        continue;
      }
      readCell();
    }
  }

  // A cell made in place, replacing any earlier one at its address. A row
  // first written to gets room for as many cells as the row written before:
  // rows of a sheet tend to be alike. Room a row did not use is given back
  // once the next row starts, so unlike rows cannot pile up unused room.
  Cell& newCell(int row, int col) {
    if (row != lastRow_) {
      endRow();
      sheet_.cells.reserveRow(row, sheet_.cells.rowEntries(row).size() + lastRowCells_);
      lastRow_ = row;
    }
    auto [cell, inserted] = sheet_.cells.insert(row, col, Cell{});
    if (!inserted) *cell = Cell{};
    cell->row = row;
    cell->col = col;
    return *cell;
  }

  void endRow() {
    if (lastRow_ == 0) return;
    lastRowCells_ = std::max<size_t>(sheet_.cells.rowEntries(lastRow_).size(), 1);
    sheet_.cells.shrinkRow(lastRow_);
  }

  // "<v>text</v>" followed by `close` at the start of the unread text, with a
  // text used as written: its length, else 0 (the slow path then reads it).
  size_t plainValueElement(std::string_view b, std::string_view close, std::string_view* text) {
    if (b.size() < 7 || b[0] != '<' || b[1] != 'v' || b[2] != '>') return 0;
    size_t lt = b.find('<', 3);
    if (lt == std::string_view::npos || b.size() - lt < 4 + close.size() || b.substr(lt, 4) != "</v>" ||
        b.substr(lt + 4, close.size()) != close)
      return 0;
    std::string_view t = b.substr(3, lt - 3);
    if (!isVerbatim(t)) return 0;
    *text = t;
    return lt + 4 + close.size();
  }

  // The usual forms of a cell, read straight from the unread text `b`:
  // <c> with unprefixed attributes and nothing inside it but <v>text</v>
  // and <f>, their text used as written. Returns how much of `b` the cell
  // took, else 0 and nothing is done: readCell then reads it token by token,
  // to the same result. Written out by hand: this runs once per cell.
  size_t plainCell(std::string_view b) {
    const char* const base = b.data();
    const char* p = base;
    const char* const end = base + b.size();
    auto nameEnd = [&](const char* q) { return q < end && (isXmlSpace(*q) || *q == '>' || *q == '/'); };
    auto attributes = [&](auto&& want, auto&& prefixed, bool* selfClosing) {
      return tagAttributes(p, end, want, prefixed, selfClosing);
    };
    // The text up to `</x>` (x one letter), used as written; null if not so.
    auto plainText = [&](char x, std::string_view* text) -> bool {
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
          if (name.size() != 1) return true;
          if (name[0] == 'r' && !hasR) r = value, hasR = true;
          else if (name[0] == 't' && !hasT) t = value, hasT = true;
          else if (name[0] == 's' && !hasS) s = value, hasS = true;
          return true;
        },
        [](std::string_view local) { return local != "r" && local != "t" && local != "s"; }, &selfClosing);
    if (!ok || !hasR) return 0;
    std::optional<std::pair<int, int>> pos = cellRefOf(r);
    if (!pos) return 0;  // readCell reports it

    CellText ct;
    std::string_view fText, fType, fSi, fRef;
    bool fHasSi = false;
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
              if (name == "t" && !typed) fType = value, typed = true;
              else if (name == "si" && !fHasSi) fSi = value, fHasSi = true;
              else if (name == "ref") fRef = value;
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
      fBuf_.assign(fText);
      fType_.assign(fType);
      fSi_.assign(fSi);
      fHasSi_ = fHasSi;
      fRef_.assign(fRef);
    }
    finishCell(*pos, hasS ? styleIdOf(s) : 0, t, hasT, ct);
    return static_cast<size_t>(p - base);
  }

  static int styleIdOf(std::string_view s) { return plainInt(s).value_or(0); }

  void readCell() {
    bool hasR = false, hasT = false, hasS = false;
    std::string_view r = sc_.attr("r", &hasR);
    std::string_view t = sc_.attr("t", &hasT);
    std::string_view s = sc_.attr("s", &hasS);
    std::optional<std::pair<int, int>> pos;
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
          if (after == Token::EndTag && (cdata || isVerbatim(raw))) {
            ct.v = raw;
          } else {
            if (cdata)
              vBuf_.append(raw);
            else
              appendDecoded(vBuf_, raw);
            vInBuf = true;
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
        if (!rich) isXml_.clear();
      } else {
        skipElement(sc_);
      }
    }
    if (!pos) return;  // a cell without a reference is left out
    if (vInBuf) ct.v = vBuf_;
    finishCell(*pos, styleId, t, hasT, ct);
  }

  struct CellText {
    bool hasV = false, hasIs = false, hasF = false;
    std::string_view v;
  };

  void finishCell(std::pair<int, int> pos, int styleId, std::string_view t, bool hasT, const CellText& ct) {
    Cell& cell = newCell(pos.first, pos.second);
    cell.styleId = styleId;
    cell.type = cellTypeOf(t, hasT);

    std::string_view v = trimView(ct.v);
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
        if (!plainInteger(v, &idx)) idx = toNumber(v).value_or(-1);
        if (idx >= 0 && idx == std::floor(idx) && idx < static_cast<double>(sst_.size()))
          cell.value = sst_[static_cast<size_t>(idx)];
      }
    } else if (hasT && t == "str" && ct.hasV && v.empty() && !ct.v.empty()) {
      cell.value = Value::text(ct.v);  // a result of spaces only
    } else if (!v.empty()) {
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

    if (ct.hasF) applyFormula(cell, fType_, fHasSi_, fSi_);
    extend(cell);
  }

  void applyFormula(Cell& cell, const std::string& fType, bool hasSi, const std::string& si) {
    std::string_view raw = trimView(fBuf_);
    if (fType == "array" && !raw.empty()) {
      // An array formula: its result fills the rectangle `ref`.
      auto area = parseRangeText(fRef_.empty() ? cellKey(cell.row, cell.col) : fRef_);
      sheet_.arrayFormulas[{cell.row, cell.col}] = area ? *area : RangeRect{cell.row, cell.col, cell.row, cell.col};
    }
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
        SharedMaster& m = masters_[si];
        m = SharedMaster{};
        m.formula = cell.formula;
        m.row = cell.row;
        m.col = cell.col;
        if (board_) {
          std::lock_guard lock(board_->mu);
          board_->bySi[si] = MasterBoard::Entry{m.formula, m.row, m.col};
        }
      } else if (auto m = masters_.find(si); m != masters_.end()) {
        cell.formula = m->second.at(cell.row, cell.col, context_.workbook);
      } else if (SharedMaster* b = borrow(si)) {
        cell.formula = b->at(cell.row, cell.col, context_.workbook);
      } else {
        pending_.push_back(PendingDependant{cell.row, cell.col, si});
      }
    }
  }

  void extend(const Cell& c) {
    if (c.hasFormula()) context_.formulaCells.emplace_back(c.row, c.col);
    if (c.hasFormula() || !c.cached.isBlank() || !c.value.isBlank()) {
      context_.lastRow = std::max(context_.lastRow, c.row);
      context_.lastCol = std::max(context_.lastCol, c.col);
    }
  }

  // Dependants read before their master (some writers order cells so).
  void resolvePending() {
    for (const PendingDependant& d : pending_) resolve(d);
    pending_.clear();
  }
  void resolve(const PendingDependant& d) {
    auto m = masters_.find(d.si);
    if (m == masters_.end()) return;  // keeps only its cached value
    if (Cell* c = sheet_.cells.findMut(d.row, d.col)) {
      c->formula = m->second.at(d.row, d.col, context_.workbook);
      extend(*c);
    }
  }

  XmlScanner& sc_;
  Sheet& sheet_;
  const std::vector<Value>& sst_;
  WorksheetContext& context_;
  int lastRow_ = 0;
  size_t lastRowCells_ = 1;
  std::string vBuf_, isBuf_, isXml_, fBuf_, fType_, fSi_, fRef_;
  std::shared_ptr<std::map<std::pair<int, int>, RichInline>> rich_;  // the sheet's rich inline strings
  bool fHasSi_ = false;
  // The master the first part has for `si` so far, copied in as borrowed;
  // null without one (or when this reader reads no second part).
  SharedMaster* borrow(const std::string& si) {
    if (!borrowFrom_) return nullptr;
    MasterBoard::Entry e;
    {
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
    m.borrowed = true;
    return &m;
  }

  std::unordered_map<std::string, SharedMaster> masters_;
  std::vector<PendingDependant> pending_;
  bool holdPending_ = false, endedAtEnd_ = false, cutShort_ = false;
  MasterBoard* board_ = nullptr;       // where this first part posts its masters
  MasterBoard* borrowFrom_ = nullptr;  // where this second part finds masters before it
};

void readMerges(Sheet& sheet, XmlNode root) {
  long long covered = 0;
  for (XmlNode m : xmlChildren(xmlChild(root, "mergeCells"), "mergeCell")) {
    std::string ref = xmlAttrOr(m, "ref");
    size_t colon = ref.find(':');
    auto a = tryParseA1(std::string_view(ref).substr(0, colon));
    if (!a || a->row > kMaxRows || a->col > kMaxCols) continue;
    std::optional<CellRef> b;
    if (colon != std::string::npos) b = tryParseA1(std::string_view(ref).substr(colon + 1));
    if (!b || b->row > kMaxRows || b->col > kMaxCols) b = a;
    RangeRect rect{a->row, a->col, b->row, b->col};
    RangeRect n = rect.normalized();
    long long area = static_cast<long long>(n.r2 - n.r1 + 1) * (n.c2 - n.c1 + 1);
    if (covered + area > kMaxMergedCells) continue;
    covered += area;
    sheet.merges.push_back(rect);
    for (int r = n.r1; r <= n.r2; ++r)
      for (int c = n.c1; c <= n.c2; ++c) sheet.mergeMaster.set(r, c, MergeRef{a->row, a->col});
  }
}

// The print settings: paper, orientation and scaling (pageSetup with the
// sheet properties' fitToPage), margins, gridlines, header and footer.
void readPageSetup(Sheet& sheet, XmlNode root) {
  XmlNode setup = xmlChild(root, "pageSetup"), margins = xmlChild(root, "pageMargins"),
          options = xmlChild(root, "printOptions"), hf = xmlChild(root, "headerFooter");
  if (!setup && !margins && !options && !hf) return;
  PageSetup p;
  if (setup) {
    p.orientation = xmlAttrOr(setup, "orientation") == "landscape" ? "landscape" : "portrait";
    const int paper = toInt(xmlAttrOr(setup, "paperSize", "1")).value_or(1);
    p.size = paper == 1 ? "letter" : paper == 5 ? "legal" : paper == 9 ? "a4" : "paper-" + std::to_string(paper);
  }
  const bool fitToPage = xlsx_util::isOneOrTrue(xmlAttrOr(xmlChild(xmlChild(root, "sheetPr"), "pageSetUpPr"), "fitToPage"));
  if (!fitToPage) {
    p.fit = "actual";
  } else {
    const int wide = setup ? toInt(xmlAttrOr(setup, "fitToWidth", "1")).value_or(1) : 1;
    const int tall = setup ? toInt(xmlAttrOr(setup, "fitToHeight", "1")).value_or(1) : 1;
    p.fit = wide == 1 && tall == 1 ? "page" : "width";
  }
  if (margins) {
    PageMargins& m = p.margins;
    for (auto [name, field] : {std::pair{"top", &m.top}, std::pair{"bottom", &m.bottom}, std::pair{"left", &m.left},
                               std::pair{"right", &m.right}, std::pair{"header", &m.header},
                               std::pair{"footer", &m.footer}})
      if (auto v = toNumber(xmlAttrOr(margins, name)); v && *v >= 0) *field = *v;
  }
  p.printGridlines = xlsx_util::isOneOrTrue(xmlAttrOr(options, "gridLines"));
  if (hf) {
    p.header = xmlText(xmlChild(hf, "oddHeader"));
    p.footer = xmlText(xmlChild(hf, "oddFooter"));
  }
  sheet.pageSetup = std::make_shared<const PageSetup>(std::move(p));
}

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

// The rows of a sheet from a split on, read on the thread that inflated the
// part while this one reads the rows before (see readWorksheet below).
struct TailPart {
  explicit TailPart(WorksheetContext start) : context(std::move(start)) {}

  MasterBoard board;  // the first part's masters
  Sheet sheet;
  WorksheetContext context;
  std::vector<RowInfo*> unsized;
  std::unique_ptr<XmlScanner> sc;
  std::unique_ptr<SheetDataReader> reader;
  std::string rest;     // the part after </sheetData>
  bool failed = false;  // the scan stopped at a fault
  std::exception_ptr error;

  void read(std::string_view text, const std::vector<Value>& sharedStrings) {
    try {
      sc = std::make_unique<XmlScanner>(text);
      reader = std::make_unique<SheetDataReader>(*sc, sheet, sharedStrings, context);
      reader->holdPending();
      reader->borrowMasters(&board);
      reader->run(sheet.rows.mut(), unsized);
      failed = sc->failed();
      if (!failed) sc->takeRest(rest);
    } catch (...) {
      error = std::current_exception();
    }
  }
};

// Where the rows of a part held whole may be split between two threads: the
// first <row> start tag, right after another tag, past the middle of what
// is left to read; npos when too little is left to be worth it. The first
// part's reader confirms the place (SheetDataReader::endedBetweenRows).
size_t chooseRowSplit(std::string_view text, size_t handed) {
  constexpr size_t kLeastPart = 256 * 1024;
  if (handed > text.size() || text.size() - handed < 2 * kLeastPart) return std::string_view::npos;
  size_t at = handed + (text.size() - handed) / 2;
  while ((at = text.find("<row", at)) != std::string_view::npos) {
    size_t after = at + 4;
    if (after < text.size() && (isXmlSpace(text[after]) || text[after] == '>' || text[after] == '/')) {
      size_t k = at;
      while (k > handed && isXmlSpace(text[k - 1])) --k;
      if (k > handed && text[k - 1] == '>') return at;
    }
    at = after;
  }
  return std::string_view::npos;
}

// What readWorksheetFrom needs to finish a part read in two: the part, and
// the rows the second thread read past its split.
struct SplitRead {
  TailPart& tail;
  // Waits for the second part; where the text was split, npos when it was not.
  std::function<size_t()> wait;
  bool redo = false;  // set when the parts do not fit: read the part again whole
};

Sheet readWorksheetFrom(XmlScanner& sc, const std::vector<Value>& sharedStrings,
                        const std::vector<StylePatch>& dxfs, WorksheetContext* context,
                        SplitRead* split = nullptr) {
  WorksheetContext unused;
  Sheet sheet;
  sheet.viewMaxRow = sheet.viewMaxCol = 1;

  // Stream the cell data; the rest of the part, without it, goes to the tree
  // parser. Nothing is released before <sheetData>, so the window then holds
  // the part from its start.
  std::string rest;
  std::vector<RowInfo*> unsized;  // row records still without a height
  bool found = false;
  int depth = 0;
  while (true) {
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::EndTag) {
      --depth;
      continue;
    }
    if (tok != Token::StartTag) continue;
    ++depth;
    if (depth == 2 && sc.name() == "sheetData") {
      found = true;
      rest.append(sc.window().substr(0, sc.tagBegin()));
      SheetDataReader reader(sc, sheet, sharedStrings, context ? *context : unused);
      if (split) {
        reader.holdPending();
        reader.postMasters(&split->tail.board);
      }
      reader.run(sheet.rows.mut(), unsized);
      if (split) {
        if (split->wait() != std::string_view::npos) {
          TailPart& tail = split->tail;
          if (!reader.endedBetweenRows() || (!tail.error && !tail.reader)) {
            split->redo = true;
            return sheet;
          }
          // An error past the split is the first one: everything before it was read.
          if (tail.error) std::rethrow_exception(tail.error);
          if (!reader.adoptTail(*tail.reader, tail.sheet, sheet.rows.mut(), tail.sheet.rows.mut())) {
            split->redo = true;
            return sheet;
          }
          unsized.insert(unsized.end(), tail.unsized.begin(), tail.unsized.end());
          // After a fault in the cell data the remainder is left out.
          if (!tail.failed) rest += tail.rest;
          break;
        }
        reader.resolveHeld();
      }
      // After a fault in the cell data the remainder is left out.
      if (!sc.failed()) sc.takeRest(rest);
      break;
    }
  }
  if (!found) {
    // A split before the cell data (or without any) cannot be read on from.
    if (split && split->wait() != std::string_view::npos) {
      split->redo = true;
      return sheet;
    }
    rest.assign(sc.window());
    sc.takeRest(rest);
  }

  pugi::xml_document doc;
  parseXml(doc, rest);
  XmlNode root = xmlRoot(doc);

  XmlNode format = xmlChild(root, "sheetFormatPr");
  sheet.defaultColWidth = toNumber(xmlAttrOr(format, "defaultColWidth")).value_or(8.43);
  sheet.defaultRowHeight = toNumber(xmlAttrOr(format, "defaultRowHeight")).value_or(15);

  if (XmlNode tab = xmlChild(xmlChild(root, "sheetPr"), "tabColor")) {
    const ThemeColors theme = context && context->workbook ? context->workbook->theme : ThemeColors{};
    sheet.tabColor = resolveColor(tab, theme, std::nullopt);
  }
  if (XmlNode view = xmlChild(xmlChild(root, "sheetViews"), "sheetView")) {
    sheet.showGridLines = !xlsx_util::isZeroOrFalse(xmlAttrOr(view, "showGridLines"));
    sheet.zoom = toNumber(xmlAttrOr(view, "zoomScale")).value_or(100);
    if (XmlNode pane = xmlChild(view, "pane")) {
      std::string state = xmlAttrOr(pane, "state");
      if (state == "frozen" || state == "frozenSplit") {
        sheet.freezeRow = std::max(0, toInt(xmlAttrOr(pane, "ySplit")).value_or(0));
        sheet.freezeCol = std::max(0, toInt(xmlAttrOr(pane, "xSplit")).value_or(0));
      }
    }
  }

  for (XmlNode col : xmlChildren(xmlChild(root, "cols"), "col")) {
    ColumnSpan span;
    span.min = toInt(xmlAttrOr(col, "min")).value_or(1);
    span.max = toInt(xmlAttrOr(col, "max")).value_or(1);
    span.width = toNumber(xmlAttrOr(col, "width")).value_or(sheet.defaultColWidth);
    span.hidden = xlsx_util::isOneOrTrue(xmlAttrOr(col, "hidden"));
    if (auto style = xmlAttr(col, "style")) span.styleId = toInt(*style);
    for (pugi::xml_attribute a = col.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "min" || name == "max" || name == "width" || name == "hidden" || name == "style" ||
          name == "customWidth")
        continue;
      span.otherAttrs.emplace_back(a.name(), a.value());
    }
    sheet.columns.push_back(span);
  }

  // A record read twice keeps its node, perhaps with a height by now.
  for (RowInfo* info : unsized)
    if (std::isnan(info->height)) info->height = sheet.defaultRowHeight;

  readMerges(sheet, root);
  if (XmlNode af = xmlChild(root, "autoFilter"))
    if (auto ref = parseRangeText(xmlAttrOr(af, "ref"))) sheet.autoFilter = ref->normalized();
  readPageSetup(sheet, root);
  sheet.cf = readConditionalFormats(root, dxfs);
  sheet.validations = std::make_shared<std::vector<ListValidation>>(readListValidations(rest));
  return sheet;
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

Sheet readWorksheet(std::string_view xml, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  XmlScanner sc(xml);
  return readWorksheetFrom(sc, sharedStrings, dxfs, context);
}

Sheet readWorksheet(const XmlScanner::Source& source, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  XmlScanner sc(source);
  return readWorksheetFrom(sc, sharedStrings, dxfs, context);
}

namespace {

// The context both parts start from. The trees the shared formulas note go
// into the workbook's cache, made here so that neither thread replaces it.
WorksheetContext prepareTwoParts(WorksheetContext* context) {
  WorksheetContext start = context ? *context : WorksheetContext{};
  if (start.workbook && !start.workbook->parseCache)
    start.workbook->parseCache = std::make_shared<ParseCache>();
  return start;
}

// The parts did not fit together (a row in both, an odd place to split):
// the text is all here, read it again in one.
Sheet readAgainWhole(std::string_view xml, const WorksheetContext& start,
                     const std::vector<Value>& sharedStrings, const std::vector<StylePatch>& dxfs,
                     WorksheetContext* context) {
  if (context) *context = start;
  XmlScanner whole(xml);
  return readWorksheetFrom(whole, sharedStrings, dxfs, context);
}

}  // namespace

Sheet readWorksheet(const ZipReader& zip, const ZipEntryInfo& entry, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  auto readInPlace = [&] {
    return parseEntry(zip, entry, [&](const XmlScanner::Source& in) {
      return readWorksheet(in, sharedStrings, dxfs, context);
    });
  };
  if (!ZipEntryWhole::available() || entry.uncompressedSize < kReadAheadFrom) return readInPlace();

  WorksheetContext start = prepareTwoParts(context);
  TailPart tail(start);  // outlives the thread, which the stream below waits for
  std::optional<ZipEntryWhole> in;
  try {
    in.emplace(zip.open(entry), entry.uncompressedSize, chooseRowSplit,
               [&](std::string_view text, size_t at) { tail.read(text.substr(at), sharedStrings); });
  } catch (const std::system_error&) {
    return readInPlace();  // no thread to be had
  } catch (const std::bad_alloc&) {
    return readInPlace();
  }
  SplitRead split{tail, [&] {
                    in->finish();
                    return in->splitAt();
                  }};
  Sheet sheet = parseStream(*in, [&](const XmlScanner::Source& source) {
    XmlScanner sc(source);
    return readWorksheetFrom(sc, sharedStrings, dxfs, context, &split);
  });
  if (!split.redo) return sheet;
  return readAgainWhole(in->text(), start, sharedStrings, dxfs, context);
}

Sheet readWorksheetInTwo(std::string_view xml, size_t at, bool tailFirst,
                         const std::vector<Value>& sharedStrings, const std::vector<StylePatch>& dxfs,
                         WorksheetContext* context, bool* readAgain) {
  at = std::min(at, xml.size());
  WorksheetContext start = prepareTwoParts(context);
  TailPart tail(start);
  if (tailFirst) tail.read(xml.substr(at), sharedStrings);
  SplitRead split{tail, [&] {
                    if (!tailFirst) tail.read(xml.substr(at), sharedStrings);
                    return at;
                  }};
  size_t pos = 0;
  XmlScanner sc([&](char* out, size_t max) {
    size_t n = std::min(max, at - pos);
    std::memcpy(out, xml.data() + pos, n);
    pos += n;
    return n;
  });
  Sheet sheet = readWorksheetFrom(sc, sharedStrings, dxfs, context, &split);
  if (readAgain) *readAgain = split.redo;
  if (!split.redo) return sheet;
  return readAgainWhole(xml, start, sharedStrings, dxfs, context);
}

// ---- shared formulas ----

std::string shiftFormulaReferences(std::string_view formula, int fromRow, int fromCol, int toRow, int toCol) {
  std::string_view f = formulaBody(formula);
  long dr = static_cast<long>(toRow) - fromRow, dc = static_cast<long>(toCol) - fromCol;
  if (dr == 0 && dc == 0) return std::string(f);
  return renderShifted(makeShiftTemplate(f), dr, dc);
}

// ---- list validations ----

namespace {

// Value of attribute `name` inside an opening tag's attribute text.
std::optional<std::string_view> rawAttr(std::string_view attrs, std::string_view name) {
  size_t pos = 0;
  while ((pos = attrs.find(name, pos)) != std::string_view::npos) {
    size_t after = pos + name.size();
    bool boundary = pos == 0 || std::isspace(static_cast<unsigned char>(attrs[pos - 1]));
    size_t eq = after;
    while (eq < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[eq]))) ++eq;
    if (boundary && eq < attrs.size() && attrs[eq] == '=') {
      size_t q = eq + 1;
      while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
      if (q < attrs.size() && (attrs[q] == '"' || attrs[q] == '\'')) {
        size_t close = attrs.find(attrs[q], q + 1);
        if (close != std::string_view::npos) return attrs.substr(q + 1, close - q - 1);
      }
    }
    pos = after;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ListValidation> readListValidations(std::string_view xml) {
  std::vector<ListValidation> out;
  static constexpr std::string_view open = "<dataValidation", close = "</dataValidation>";
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    size_t after = pos + open.size();
    pos = after;
    if (after >= xml.size() || !(std::isspace(static_cast<unsigned char>(xml[after])) || xml[after] == '>' ||
                                 xml[after] == '/'))
      continue;
    size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    std::string_view attrs = xml.substr(after, gt - after);
    std::string_view body;
    if (!attrs.empty() && attrs.back() == '/') {
      attrs.remove_suffix(1);
      pos = gt + 1;
    } else {
      size_t end = xml.find(close, gt);
      if (end == std::string_view::npos) break;
      body = xml.substr(gt + 1, end - gt - 1);
      pos = end + close.size();
    }

    // A validation without a type allows anything but keeps its messages.
    std::string type(rawAttr(attrs, "type").value_or("none"));
    auto sqref = rawAttr(attrs, "sqref");
    if (!sqref) continue;
    auto formulaText = [&](std::string_view tag) -> std::optional<std::string> {
      std::string openTag = "<" + std::string(tag) + ">", closeTag = "</" + std::string(tag) + ">";
      size_t f = body.find(openTag);
      if (f == std::string_view::npos) return std::nullopt;
      size_t fEnd = body.find(closeTag, f);
      if (fEnd == std::string_view::npos) return std::nullopt;
      std::string decoded;
      appendDecoded(decoded, body.substr(f + openTag.size(), fEnd - f - openTag.size()));
      return trim(decoded);
    };
    ListValidation v;
    v.type = type;
    // A list without the attribute has always been read as allowing blanks;
    // for the other kinds the file's default (no) holds.
    const std::string_view blank = rawAttr(attrs, "allowBlank").value_or("");
    v.allowBlank = type == "list" ? !xlsx_util::isZeroOrFalse(blank) : xlsx_util::isOneOrTrue(blank);
    if (auto op = rawAttr(attrs, "operator")) v.op = std::string(*op);
    if (auto f1 = formulaText("formula1")) {
      std::string src = *f1;
      if (type == "list" && src.size() >= 2 && src.front() == '"' && src.back() == '"')
        src = src.substr(1, src.size() - 2);
      v.source = std::move(src);
    }
    if (type != "list") v.formula2 = formulaText("formula2");  // a list has one formula
    // The other attributes, in the order written.
    {
      size_t p = 0;
      while (p < attrs.size()) {
        while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p]))) ++p;
        size_t eq = attrs.find('=', p);
        if (eq == std::string_view::npos) break;
        std::string name(trim(std::string(attrs.substr(p, eq - p))));
        size_t q = eq + 1;
        while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
        if (q >= attrs.size() || (attrs[q] != '"' && attrs[q] != '\'')) break;
        size_t closeQ = attrs.find(attrs[q], q + 1);
        if (closeQ == std::string_view::npos) break;
        if (name != "type" && name != "sqref" && name != "allowBlank" && name != "operator" &&
            !(type == "list" && name == "showDropDown")) {
          std::string value;
          appendDecoded(value, attrs.substr(q + 1, closeQ - q - 1));
          v.otherAttrs.emplace_back(name, value);
        }
        p = closeQ + 1;
      }
    }
    // One validation per range of the reference list.
    std::string_view refs = *sqref;
    size_t rp = 0;
    while (rp < refs.size()) {
      while (rp < refs.size() && refs[rp] == ' ') ++rp;
      size_t sp = refs.find(' ', rp);
      std::string_view one = refs.substr(rp, sp == std::string_view::npos ? std::string_view::npos : sp - rp);
      rp = sp == std::string_view::npos ? refs.size() : sp + 1;
      if (one.empty()) continue;
      size_t colon = one.find(':');
      auto a = tryParseA1(one.substr(0, colon));
      auto b = colon == std::string_view::npos ? a : tryParseA1(one.substr(colon + 1));
      if (!a || !b) continue;
      ListValidation piece = v;
      piece.r1 = a->row;
      piece.c1 = a->col;
      piece.r2 = b->row;
      piece.c2 = b->col;
      out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace ll
