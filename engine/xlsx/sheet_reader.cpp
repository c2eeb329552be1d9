#include "engine/xlsx/sheet_reader.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/styles_reader.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll {

using Token = XmlScanner::Token;
using xlsx_util::toInt;
using xlsx_util::toNumber;
using xlsx_util::trimView;

namespace {

// Consumes the rest of the element whose start tag was just read.
void skipElement(XmlScanner& sc) {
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
        return;
    }
  }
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

struct RowRecord {
  int r = 0;
  std::optional<double> ht;
  bool hidden = false;
  std::optional<int> s;
  bool customHeight = false;
};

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
// moved off the sheet become "#REF!".
std::string renderShifted(const ShiftTemplate& t, long dr, long dc) {
  std::string out;
  out.reserve(t.text.size() + 8);
  for (const ShiftTemplate::Piece& p : t.pieces) {
    if (!p.isRef) {
      out.append(t.text, p.from, p.to - p.from);
      continue;
    }
    long col = p.absCol ? p.col : p.col + dc;
    long row = p.absRow ? p.row : p.row + dr;
    if (col < 1 || row < 1) {
      out += "#REF!";
      continue;
    }
    if (p.absCol) out += '$';
    out += colToLetters(static_cast<int>(col));
    if (p.absRow) out += '$';
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, row);
    out.append(digits, end);
  }
  return out;
}

struct SharedMaster {
  std::string formula;
  int row = 0, col = 0;
  std::shared_ptr<const ShiftTemplate> shift;  // made when a first cell shares it

  // The formula as it reads in the cell at (r, c).
  std::string at(int r, int c) {
    long dr = static_cast<long>(r) - row, dc = static_cast<long>(c) - col;
    if (dr == 0 && dc == 0) return std::string(formulaBody(formula));
    if (!shift) shift = std::make_shared<const ShiftTemplate>(makeShiftTemplate(formulaBody(formula)));
    return renderShifted(*shift, dr, dc);
  }
};

struct PendingDependant {
  int row = 0, col = 0;
  std::string si;
};

class SheetDataReader {
 public:
  SheetDataReader(XmlScanner& sc, Sheet& sheet, const std::vector<Value>& sst)
      : sc_(sc), sheet_(sheet), sst_(sst) {}

  // Reads <sheetData> whose start tag was just read.
  void run(std::vector<RowRecord>& rows) {
    while (true) {
      sc_.release();
      Token tok = sc_.next();
      if (tok == Token::End || tok == Token::EndTag) break;
      if (tok != Token::StartTag) continue;
      if (sc_.name() != "row") {
        skipElement(sc_);
        continue;
      }
      rows.push_back(rowRecord());
      readRow();
    }
    resolvePending();
  }

 private:
  RowRecord rowRecord() {
    RowRecord rec;
    rec.r = toInt(sc_.attr("r")).value_or(0);
    bool found = false;
    std::string_view ht = sc_.attr("ht", &found);
    if (found) rec.ht = toNumber(ht);
    rec.hidden = xlsx_util::isOneOrTrue(sc_.attr("hidden"));
    std::string_view s = sc_.attr("s", &found);
    if (found) rec.s = toInt(s);
    rec.customHeight = xlsx_util::isOneOrTrue(sc_.attr("customHeight"));
    return rec;
  }

  void readRow() {
    rowCells_.clear();
    while (true) {
      sc_.release();
      Token tok = sc_.next();
      if (tok == Token::End || tok == Token::EndTag) break;
      if (tok != Token::StartTag) continue;
      if (sc_.name() != "c") {
        skipElement(sc_);
        continue;
      }
      readCell();
    }
    if (rowCells_.empty()) return;
    if (rowCells_.front().row == rowCells_.back().row) {
      int r = rowCells_.front().row;
      sheet_.cells.reserveRow(r, sheet_.cells.rowEntries(r).size() + rowCells_.size());
    }
    for (Cell& c : rowCells_) {
      int r = c.row, col = c.col;
      auto [p, inserted] = sheet_.cells.insert(r, col, std::move(c));
      if (!inserted) *p = std::move(c);
    }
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
    int styleId = hasS ? toInt(s).value_or(0) : 0;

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
        collectText(sc_, fBuf_);
      } else if (child == "is") {
        ct.hasIs = true;
        collectRichText(sc_, isBuf_);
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
    Cell& cell = rowCells_.emplace_back();
    cell.row = pos.first;
    cell.col = pos.second;
    cell.styleId = styleId;
    cell.type = cellTypeOf(t, hasT);

    std::string_view v = trimView(ct.v);
    if (ct.hasIs) {
      cell.value = Value::text(isBuf_);
    } else if (hasT && t == "s") {
      if (ct.hasV) {
        double idx = 0;
        if (!plainInteger(v, &idx)) idx = toNumber(v).value_or(-1);
        if (idx >= 0 && idx == std::floor(idx) && idx < static_cast<double>(sst_.size()))
          cell.value = sst_[static_cast<size_t>(idx)];
      }
    } else if (!v.empty()) {
      if (hasT && t == "b")
        cell.value = Value::boolean(v == "1" || equalsIgnoreCase(v, "true"));
      else if (hasT && t == "e")
        cell.value = Value::error(v);
      else if (hasT && (t == "str" || t == "inlineStr"))
        cell.value = Value::text(v);
      else
        cell.value = numberOrText(v);
    }
    cell.cached = cell.value;

    if (ct.hasF) applyFormula(cell, fType_, fHasSi_, fSi_);
  }

  void applyFormula(Cell& cell, const std::string& fType, bool hasSi, const std::string& si) {
    std::string_view raw = trimView(fBuf_);
    if (!raw.empty()) {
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
        masters_[si] = SharedMaster{*cell.formula, cell.row, cell.col, nullptr};
      } else if (auto m = masters_.find(si); m != masters_.end()) {
        cell.formula = SharedStr(m->second.at(cell.row, cell.col));
      } else {
        pending_.push_back(PendingDependant{cell.row, cell.col, si});
      }
    }
  }

  // Dependants read before their master (some writers order cells so).
  void resolvePending() {
    for (const PendingDependant& d : pending_) {
      auto m = masters_.find(d.si);
      if (m == masters_.end()) continue;  // keeps only its cached value
      if (Cell* c = sheet_.cells.findMut(d.row, d.col)) c->formula = SharedStr(m->second.at(d.row, d.col));
    }
  }

  XmlScanner& sc_;
  Sheet& sheet_;
  const std::vector<Value>& sst_;
  std::vector<Cell> rowCells_;
  std::string vBuf_, isBuf_, fBuf_, fType_, fSi_;
  bool fHasSi_ = false;
  std::unordered_map<std::string, SharedMaster> masters_;
  std::vector<PendingDependant> pending_;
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

Sheet readWorksheetFrom(XmlScanner& sc, const std::vector<Value>& sharedStrings,
                        const std::vector<StylePatch>& dxfs) {
  Sheet sheet;
  sheet.viewMaxRow = sheet.viewMaxCol = 1;
  std::vector<RowRecord> rowRecords;

  // Stream the cell data; the rest of the part, without it, goes to the tree
  // parser. Nothing is released before <sheetData>, so the window then holds
  // the part from its start.
  std::string rest;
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
      SheetDataReader(sc, sheet, sharedStrings).run(rowRecords);
      // After a fault in the cell data the remainder is left out.
      if (!sc.failed()) sc.takeRest(rest);
      break;
    }
  }
  if (!found) {
    rest.assign(sc.window());
    sc.takeRest(rest);
  }

  pugi::xml_document doc;
  parseXml(doc, rest);
  XmlNode root = xmlRoot(doc);

  XmlNode format = xmlChild(root, "sheetFormatPr");
  sheet.defaultColWidth = toNumber(xmlAttrOr(format, "defaultColWidth")).value_or(8.43);
  sheet.defaultRowHeight = toNumber(xmlAttrOr(format, "defaultRowHeight")).value_or(15);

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
    sheet.columns.push_back(span);
  }

  if (!rowRecords.empty()) {
    auto& rows = sheet.rows.mut();
    // Rows come in ascending order: each goes in at the end in constant time.
    for (const RowRecord& rec : rowRecords)
      rows.insert_or_assign(
          rows.end(), rec.r,
          RowInfo{rec.r, rec.ht.value_or(sheet.defaultRowHeight), rec.hidden, rec.s, rec.customHeight});
  }

  readMerges(sheet, root);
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
                    const std::vector<StylePatch>& dxfs) {
  XmlScanner sc(xml);
  return readWorksheetFrom(sc, sharedStrings, dxfs);
}

Sheet readWorksheet(const XmlScanner::Source& source, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs) {
  XmlScanner sc(source);
  return readWorksheetFrom(sc, sharedStrings, dxfs);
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
    if (after >= xml.size() || !(std::isspace(static_cast<unsigned char>(xml[after])) || xml[after] == '>'))
      continue;
    size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    std::string_view attrs = xml.substr(after, gt - after);
    if (!attrs.empty() && attrs.back() == '/') continue;  // no closing tag
    size_t end = xml.find(close, gt);
    if (end == std::string_view::npos) break;
    std::string_view body = xml.substr(gt + 1, end - gt - 1);
    pos = end + close.size();

    auto type = rawAttr(attrs, "type");
    auto sqref = rawAttr(attrs, "sqref");
    if (!type || *type != "list" || !sqref) continue;
    size_t colon = sqref->find(':');
    auto a = tryParseA1(sqref->substr(0, colon));
    auto b = colon == std::string_view::npos ? a : tryParseA1(sqref->substr(colon + 1));
    if (!a || !b) continue;

    ListValidation v;
    v.r1 = a->row;
    v.c1 = a->col;
    v.r2 = b->row;
    v.c2 = b->col;
    v.allowBlank = !xlsx_util::isZeroOrFalse(rawAttr(attrs, "allowBlank").value_or(""));
    size_t f1 = body.find("<formula1>");
    if (f1 != std::string_view::npos) {
      size_t f1End = body.find("</formula1>", f1);
      if (f1End != std::string_view::npos) {
        std::string decoded;
        appendDecoded(decoded, body.substr(f1 + 10, f1End - f1 - 10));
        std::string src = trim(decoded);
        if (src.size() >= 2 && src.front() == '"' && src.back() == '"') src = src.substr(1, src.size() - 2);
        v.source = std::move(src);
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace ll
