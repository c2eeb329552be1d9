/*
 * Implements the free functions over the workbook model: name lookups, numeric-text parsing, cell
 * and style edits, sheet management, merges, column and row records, conditional rules,
 * validations and the view extent. setCellFromText goes through getOrCreateCell and records the
 * cell in dirtyCells. The other sheet, column, row, view and rule edits set the matching dirty
 * flag on the Sheet or Workbook. Styles live in one workbook-wide vector that internStyle
 * deduplicates, and entry 0 is the fallback for any bad id. Any change to the sheets vector or to
 * a sheet name is followed by rebuildSheetByName, since sheet(name) reads only that map.
 */
#include "engine/model/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ll {

// ---- records ----

std::string& ThemeColors::at(int i) {
  // Delegates to the const overload and casts the constness back off; *this is non-const here, so
  // the field it names may be written.
  return const_cast<std::string&>(static_cast<const ThemeColors&>(*this).at(i));
}

const std::string& ThemeColors::at(int i) const {
  // Maps an index to its field in theme order; any index outside 0..11, negative ones included,
  // falls back to dk1 instead of failing.
  switch (i) {
    case 0: return dk1;
    case 1: return lt1;
    case 2: return dk2;
    case 3: return lt2;
    case 4: return accent1;
    case 5: return accent2;
    case 6: return accent3;
    case 7: return accent4;
    case 8: return accent5;
    case 9: return accent6;
    case 10: return hlink;
    case 11: return folHlink;
    default: return dk1;
  }
}

const char* cellTypeName(CellType t) {
  switch (t) {
    case CellType::None: return "";
    case CellType::S: return "s";
    case CellType::B: return "b";
    case CellType::E: return "e";
    case CellType::Str: return "str";
    case CellType::InlineStr: return "inlineStr";
    case CellType::N: return "n";
    case CellType::D: return "d";
  }
  // Reached only for a value outside the enumerators, such as one cast from an arbitrary byte.
  return "";
}

CellType cellTypeFromName(std::string_view s) {
  // Matching is exact and case-sensitive, and any unknown name gives None, so this and
  // cellTypeName round-trip every type.
  if (s == "s") return CellType::S;
  if (s == "b") return CellType::B;
  if (s == "e") return CellType::E;
  if (s == "str") return CellType::Str;
  if (s == "inlineStr") return CellType::InlineStr;
  if (s == "n") return CellType::N;
  if (s == "d") return CellType::D;
  return CellType::None;
}

const Cell* Sheet::cell(const std::string& key) const {
  // A key that does not parse gives null rather than an error.
  auto rc = parseCellKey(key);
  return rc ? cells.find(rc->first, rc->second) : nullptr;
}

Sheet* Workbook::sheet(const std::string& name) {
  auto it = sheetByName.find(name);
  // The bounds check keeps a map left stale by an edit of sheets from yielding a dangling pointer.
  return it != sheetByName.end() && it->second < sheets.size() ? &sheets[it->second] : nullptr;
}

const Sheet* Workbook::sheet(const std::string& name) const {
  auto it = sheetByName.find(name);
  return it != sheetByName.end() && it->second < sheets.size() ? &sheets[it->second] : nullptr;
}

// ---- numeric text ----

namespace {

bool isDigitOf(char c, int base) {
  // Base 16 accepts either letter case; other bases accept digits below the base, so base 2 allows
  // 0-1 and base 8 allows 0-7.
  if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return c >= '0' && c < '0' + base;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Only called after isDigitOf has passed, so a character reaching this line is an upper-case hex
  // letter.
  return c - 'A' + 10;
}

// The decimal literal `t` (already validated) overflowed or underflowed a
// double; true when it is too large rather than too small.
bool decimalOverflows(std::string_view t) {
  // Computes the decimal exponent of the first significant digit, so the value is 0.d1d2... times
  // 10^exp10, and exp10 > 0 means a magnitude of at least 1. For 12.5e400, two integer digits give
  // 2, plus 400 is 402, which is overflow. For 0.00123e-400, two zeros after the point give -2,
  // minus 400, which is underflow.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  long exp10 = 0;
  bool seenNonZero = false, afterPoint = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      afterPoint = true;
      continue;
    }
    // Leading zeros before the point don't count; after the point each one pushes the first
    // significant digit one place lower.
    if (!seenNonZero) {
      if (t[i] != '0') {
        seenNonZero = true;
        if (!afterPoint) ++exp10;
      } else if (afterPoint) {
        --exp10;
      }
    } else if (!afterPoint) {
      ++exp10;
    }
  }
  if (i < t.size()) {
    long e = 0;
    bool neg = false;
    size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    // The exponent is capped at 100000 so a very long exponent cannot overflow the long; the cap
    // still leaves the sign of exp10 right.
    for (; k < t.size(); ++k) e = std::min(e * 10 + (t[k] - '0'), 100000L);
    exp10 += neg ? -e : e;
  }
  return exp10 > 0;
}

}  // namespace

bool parseNumericText(std::string_view text, double* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  // Prefixed integers 0x, 0b and 0o need at least one digit after the prefix; | 0x20 lower-cases
  // the letter so 0X works too. A bare "0x" falls through to the decimal path and fails there, and
  // a sign before the prefix is not taken here.
  if (t.size() > 2 && t[0] == '0') {
    char p = static_cast<char>(t[1] | 0x20);
    int base = p == 'x' ? 16 : p == 'b' ? 2 : p == 'o' ? 8 : 0;
    if (base) {
      double v = 0;
      for (size_t i = 2; i < t.size(); ++i) {
        if (!isDigitOf(t[i], base)) return false;
        // Digits accumulate in a double, so "0x1F" gives 1*16 + 15 = 31; a very long string can
        // reach infinity, which the isfinite check below refuses.
        v = v * base + digitValue(t[i]);
      }
      if (!std::isfinite(v)) return false;
      if (out) *out = v;
      return true;
    }
  }
  // Decimal: [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++intDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++fracDigits;
  }
  // Refuses a lone sign or point, such as "+" or ".", before any exponent is looked at.
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over, such as a trailing letter or a second point, makes the whole text
  // non-numeric.
  if (i != t.size()) return false;
  // from_chars takes no leading '+' and is independent of the C locale.
  size_t start = t[0] == '+' ? 1 : 0;
  double v = 0;
  auto res = std::from_chars(t.data() + start, t.data() + t.size(), v);
  // Out of range covers both directions; decimalOverflows tells them apart, so an overflow is
  // refused while an underflow becomes a zero carrying the text's sign.
  if (res.ec == std::errc::result_out_of_range) {
    if (decimalOverflows(t)) return false;
    v = t[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  if (out) *out = v;
  return true;
}

// ---- workbook and sheets ----

Sheet newSheet(const std::string& name, int index) {
  Sheet s;
  s.name = name;
  s.index = index;
  return s;
}

Workbook newWorkbook(const std::string& name) {
  Workbook wb;
  wb.name = name;
  wb.filenameFromFile = false;
  wb.filenameName = name;
  // A new workbook starts with one sheet and one default style, so style id 0 and activeIndex 0
  // are valid from the outset.
  wb.sheets.push_back(newSheet("Sheet1", 0));
  wb.styles.push_back(CellStyle{});
  wb.activeIndex = 0;
  wb.dirty = true;
  // Runs after sheets is filled, since sheet(name) reads only this map.
  rebuildSheetByName(wb);
  return wb;
}

std::string filenameForCell(const Workbook& wb, const std::string& sheetName) {
  // A workbook read from a file reports a fixed bracketed file name plus the sheet name; a new one
  // ignores sheetName.
  if (wb.filenameFromFile) return "/[workbook.xlsm]" + sheetName;
  return wb.filenameName;
}

void rebuildSheetByName(Workbook& wb) {
  wb.sheetByName.clear();
  // emplace keeps the first position when two sheets share a name, so sheet(name) then finds the
  // earlier one.
  for (size_t i = 0; i < wb.sheets.size(); ++i) wb.sheetByName.emplace(wb.sheets[i].name, i);
}

// ---- cells ----

Cell& getOrCreateCell(Sheet& sheet, int row, int col, int styleId) {
  // An existing cell is returned untouched, its style included; styleId only seeds a new cell.
  if (Cell* c = sheet.cells.findMut(row, col)) return *c;
  Cell c;
  c.row = row;
  c.col = col;
  c.styleId = styleId;
  return *sheet.cells.insert(row, col, std::move(c)).first;
}

void markCellDirty(Sheet& sheet, int row, int col) {
  if (!sheet.dirtyCells.contains(row, col)) sheet.dirtyCells.insert(row, col, 1);
}

Cell& setCellFromText(Sheet& sheet, int row, int col, const std::string& text, std::optional<int> styleId) {
  Cell& c = getOrCreateCell(sheet, row, col, styleId.value_or(0));
  // An explicit style overrides even an existing cell's style; with none, an existing cell keeps
  // its own.
  if (styleId) c.styleId = *styleId;
  double num = 0;
  // Text starting with '=' becomes a formula without the '='; value and cached are left as they
  // were here.
  if (!text.empty() && text[0] == '=') {
    SharedStr f(std::string_view(text).substr(1));
    c.formula = f;
    c.formulaRaw = f;
  } else {
    c.formula.reset();
    c.formulaRaw.reset();
    if (text.empty()) {
      c.value = Value();
    } else if (parseNumericText(text, &num)) {
      c.value = Value::number(num);
    } else {
      c.value = Value::text(text);
    }
    // For a constant cell the cached result is its own value, so cached agrees with the edit at
    // once.
    c.cached = c.value;
  }
  // Formula and constant edits are both marked.
  markCellDirty(sheet, row, col);
  return c;
}

bool hasContent(const Sheet& sheet, int row, int col) {
  if (const MergeRef* m = sheet.mergeMaster.find(row, col)) {
    // A cell covered by a merge but not its master counts as content even when no Cell exists for
    // it.
    if (m->row != row || m->col != col) return true;
  }
  const Cell* c = sheet.cells.find(row, col);
  if (!c) return false;
  return c->hasFormula() || !c->value.isBlank();
}

double columnWidthAt(const Sheet& sheet, int col) {
  // The first span covering the column wins; a hidden span reports width 0.
  for (const ColumnSpan& s : sheet.columns)
    if (col >= s.min && col <= s.max) return s.hidden ? 0 : s.width;
  return sheet.defaultColWidth;
}

double defaultWidthFromBase(double base) {
  // With base 8: 8*7+5 = 61 px, rounded up to 64 px; 64/7*256 = 2340.57, floored to 2340, and
  // 2340/256 = 9.140625 characters.
  const double px = std::ceil((std::max(0.0, base) * 7 + 5) / 8) * 8;
  return std::floor(px / 7 * 256) / 256;
}

int cellWidthChars(const Sheet& sheet, int col) {
  bool isDefault = true;
  // This loop only decides whether a span covers the column: a hidden span gives 0, and any other
  // span marks the width as explicit.
  for (const ColumnSpan& s : sheet.columns)
    if (col >= s.min && col <= s.max) {
      if (s.hidden) return 0;
      isDefault = false;
      break;
    }
  int px = colWidthToPx(columnWidthAt(sheet, col));
  // Only a column without a span is rounded up to a multiple of 8 px: 61 px becomes 64, which
  // gives (64-5)/7 = 8 characters.
  if (isDefault) px = (px + 7) / 8 * 8;
  // The max keeps a column narrower than its padding at 0 rather than negative.
  return std::max(0, (px - 5) / 7);
}

double rowHeightAt(const Sheet& sheet, int row) {
  auto it = sheet.rows->find(row);
  // A row without a record has the sheet's default height; a hidden one reports 0.
  if (it == sheet.rows->end()) return sheet.defaultRowHeight;
  return it->second.hidden ? 0 : it->second.height;
}

std::optional<int> columnStyleAt(const Sheet& sheet, int col) {
  for (const ColumnSpan& s : sheet.columns)
    if (col >= s.min && col <= s.max) return s.styleId;
  return std::nullopt;
}

// ---- styles ----

namespace {

void appendText(std::string& out, const std::string& s) {
  // Quotes the text and backslash-escapes quotes and backslashes, so a field holding a comma or
  // quote cannot run into its neighbour in the key.
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendNumber(std::string& out, double d) {
  // -0 compares equal to 0, so the assignment makes both print as 0 and give one key.
  if (d == 0) d = 0;  // -0 and 0 are the same size or angle
  char buf[32];
  // %.17g prints enough digits to round-trip a double, so distinct sizes or angles never share a
  // key.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  out += buf;
}

void appendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

std::string styleKey(const CellStyle& s) {
  std::string k;
  k.reserve(160);
  // Lists every field in declaration order inside brackets, with the border as an object of side:
  // [style, color], so equal styles give equal keys.
  k += '[';
  appendText(k, s.fontName);
  k += ',';
  appendNumber(k, s.fontSize);
  k += ',';
  appendBool(k, s.bold);
  k += ',';
  appendBool(k, s.italic);
  k += ',';
  appendBool(k, s.underline);
  k += ',';
  appendBool(k, s.strike);
  k += ',';
  appendText(k, s.fontColor);
  k += ',';
  if (s.fill) appendText(k, *s.fill);
  else k += "null";
  k += ',';
  appendText(k, s.hAlign);
  k += ',';
  appendText(k, s.vAlign);
  k += ',';
  appendBool(k, s.wrap);
  k += ',';
  appendNumber(k, s.textRotation);
  k += ",{";
  bool first = true;
  // Border is a std::map, so sides come out sorted by name and the key does not depend on the
  // order they were set in.
  for (const auto& [side, line] : s.border) {
    if (!first) k += ',';
    first = false;
    appendText(k, side);
    k += ":[";
    appendText(k, line.style);
    k += ',';
    appendText(k, line.color);
    k += ']';
  }
  k += "},";
  appendNumber(k, s.numFmtId);
  k += ',';
  appendText(k, s.numFmt);
  k += ',';
  appendBool(k, s.hidden);
  k += ']';
  return k;
}

int internStyle(Workbook& wb, const CellStyle& s) {
  // Field-wise equality is equality of styleKey, without building the texts.
  const std::vector<CellStyle>& styles = wb.styles;
  // A style already present returns its index and leaves stylesDirty as it was; only an append
  // sets it, and the new id is the last index.
  for (size_t i = 0; i < styles.size(); ++i)
    if (styles[i] == s) return static_cast<int>(i);
  wb.styles.push_back(s);
  wb.stylesDirty = true;
  return static_cast<int>(wb.styles.size() - 1);
}

const CellStyle& styleAt(const Workbook& wb, int styleId) {
  static const CellStyle kDefault;
  // Out-of-range ids, negative ones included, fall back to entry 0, or to a static default when
  // the vector is empty, so the reference stays valid.
  if (styleId >= 0 && static_cast<size_t>(styleId) < wb.styles.size()) return wb.styles[styleId];
  return wb.styles.empty() ? kDefault : wb.styles[0];
}

const CellStyle& baseStyleOfCell(const Workbook& wb, const Sheet& sheet, int row, int col) {
  const Cell* c = sheet.cells.find(row, col);
  // A position with no cell reads as style id 0.
  return styleAt(wb, c ? c->styleId : 0);
}

CellStyle applyPatch(const CellStyle& base, const StylePatch& p, bool replaceBorder) {
  CellStyle s = base;
  if (p.fontName) s.fontName = *p.fontName;
  if (p.fontSize) s.fontSize = *p.fontSize;
  if (p.bold) s.bold = *p.bold;
  if (p.italic) s.italic = *p.italic;
  if (p.underline) s.underline = *p.underline;
  if (p.strike) s.strike = *p.strike;
  if (p.fontColor) s.fontColor = *p.fontColor;
  // fill is an optional inside an optional: an outer value holding an empty inner one removes the
  // fill, while an outer nullopt leaves it alone.
  if (p.fill) s.fill = *p.fill;
  if (p.hAlign) s.hAlign = *p.hAlign;
  if (p.vAlign) s.vAlign = *p.vAlign;
  if (p.wrap) s.wrap = *p.wrap;
  if (p.textRotation) s.textRotation = *p.textRotation;
  if (p.border) {
    // replaceBorder keeps only the patch's sides; otherwise each patched side overwrites that side
    // alone, so patching top onto left+bottom gives left+bottom+top.
    if (replaceBorder) {
      s.border = *p.border;
    } else {
      for (const auto& [side, line] : *p.border) s.border[side] = line;
    }
  }
  if (p.numFmtId) s.numFmtId = *p.numFmtId;
  if (p.numFmt) s.numFmt = *p.numFmt;
  if (p.hidden) s.hidden = *p.hidden;
  return s;
}

// ---- copies ----

// Every per-cell map and the row records are copy-on-write, and the other
// containers are held by value, so a plain copy is a deep copy as far as any
// operation can tell, while unchanged blocks of cells stay shared.
Sheet cloneSheet(const Sheet& s) { return s; }

Workbook cloneWorkbook(const Workbook& wb) {
  // The parse cache is shared: parsed trees depend only on the formula text.
  Workbook c = wb;
  // The copied map is rebuilt from the copy's own sheets so it matches their positions.
  rebuildSheetByName(c);
  return c;
}

// ---- sheet operations ----

namespace {

bool hasSheetNamed(const Workbook& wb, const std::string& name) {
  for (const Sheet& s : wb.sheets)
    if (s.name == name) return true;
  return false;
}

void clampActive(Workbook& wb) {
  // With no sheets this ends at 0 rather than -1, because the second check runs after the first.
  int n = static_cast<int>(wb.sheets.size());
  if (wb.activeIndex >= n) wb.activeIndex = n - 1;
  if (wb.activeIndex < 0) wb.activeIndex = 0;
}

}  // namespace

void renameSheet(Workbook& wb, size_t pos, const std::string& newName) {
  if (pos >= wb.sheets.size()) return;
  // Names are trimmed; an empty result or an out-of-range position leaves everything unchanged.
  std::string name = trim(newName);
  if (name.empty()) return;
  std::string folded = toLower(name);
  // The clash check folds case and skips the sheet itself: renaming "Data" to "DATA" works, but
  // naming another sheet "sheet1" while "Sheet1" exists is refused silently.
  for (size_t i = 0; i < wb.sheets.size(); ++i)
    if (i != pos && toLower(wb.sheets[i].name) == folded) return;
  wb.sheets[pos].name = name;
  rebuildSheetByName(wb);
  wb.dirty = true;
}

void duplicateSheet(Workbook& wb, size_t pos) {
  if (pos >= wb.sheets.size()) return;
  // The copy keeps every field of the source, sourcePart and dirty cells included.
  Sheet copy = cloneSheet(wb.sheets[pos]);
  // Tries "Name (2)", "Name (3)" and so on until no sheet has that exact name.
  for (int k = 2;; ++k) {
    std::string name = wb.sheets[pos].name + " (" + std::to_string(k) + ")";
    if (!hasSheetNamed(wb, name)) {
      copy.name = name;
      break;
    }
  }
  copy.index = static_cast<int>(pos + 1);
  copy.dirtyStructure = true;
  // The copy goes right after its source, so later sheets shift one position and the name map is
  // rebuilt.
  wb.sheets.insert(wb.sheets.begin() + static_cast<long>(pos + 1), std::move(copy));
  rebuildSheetByName(wb);
  wb.dirty = true;
}

void insertSheet(Workbook& wb, size_t pos) {
  if (wb.sheets.empty()) return;
  // Clamps pos to the last sheet, so a position past the end appends after the last one.
  pos = std::min(pos, wb.sheets.size() - 1);
  // Starts from a clone of the neighbour and clears the content listed below, so column spans,
  // default sizes, view settings, tab colour, validations and page setup carry over.
  Sheet s = cloneSheet(wb.sheets[pos]);
  s.cells.clear();
  s.rows = Cow<std::map<int, RowInfo>>();
  s.merges.clear();
  s.mergeMaster.clear();
  s.charts.clear();
  s.cf.clear();
  s.autoFilter.reset();
  s.tables.clear();
  s.arrayFormulas.clear();
  s.richInline.reset();
  s.movesSinceSave.clear();
  // The neighbour's edited cells are not this sheet's; the whole sheet is
  // written anyway.
  s.dirtyCells.clear();
  s.sourcePart.clear();
  // Numbering starts at the sheet count plus one: with three sheets it tries "Sheet4", then
  // "Sheet5" and upward.
  for (size_t k = wb.sheets.size() + 1;; ++k) {
    std::string name = "Sheet" + std::to_string(k);
    if (!hasSheetNamed(wb, name)) {
      s.name = name;
      break;
    }
  }
  s.index = static_cast<int>(pos + 1);
  s.dirtyStructure = true;
  wb.sheets.insert(wb.sheets.begin() + static_cast<long>(pos + 1), std::move(s));
  rebuildSheetByName(wb);
  wb.dirty = true;
}

void deleteSheet(Workbook& wb, size_t pos) {
  // The last remaining sheet cannot be deleted, so this keeps at least one sheet.
  if (wb.sheets.size() <= 1 || pos >= wb.sheets.size()) return;
  wb.sheets.erase(wb.sheets.begin() + static_cast<long>(pos));
  // activeIndex keeps its number and is only pulled back into range when it now points past the
  // end.
  clampActive(wb);
  rebuildSheetByName(wb);
  wb.dirty = true;
}

void setTabColor(Workbook& wb, size_t pos, const std::optional<std::string>& color) {
  if (pos >= wb.sheets.size()) return;
  Sheet& s = wb.sheets[pos];
  // nullopt removes the tab colour; the change counts as both structure and view.
  s.tabColor = color;
  s.dirtyStructure = true;
  s.dirtyView = true;
  wb.dirty = true;
}

void setFreezePanes(Sheet& sheet, int rows, int cols) {
  // Negative counts become 0, meaning no frozen rows or columns.
  sheet.freezeRow = std::max(0, rows);
  sheet.freezeCol = std::max(0, cols);
  sheet.dirtyView = true;
}

void setZoom(Sheet& sheet, double percent) {
  // NaN or infinity leaves the zoom unchanged; otherwise it is rounded and then clamped, so 55.4
  // gives 55 and 1000 gives 400.
  if (!std::isfinite(percent)) return;
  sheet.zoom = std::clamp(std::round(percent), 10.0, 400.0);
  sheet.dirtyView = true;
}

void setShowGridLines(Sheet& sheet, bool show) {
  sheet.showGridLines = show;
  sheet.dirtyView = true;
}

// ---- merges ----

namespace {

void mapMerge(Sheet& sheet, const RangeRect& m) {
  // Every covered cell, the master included, points to the top-left corner.
  for (int r = m.r1; r <= m.r2; ++r)
    for (int c = m.c1; c <= m.c2; ++c) sheet.mergeMaster.set(r, c, MergeRef{m.r1, m.c1});
}

}  // namespace

void mergeCells(Sheet& sheet, RangeRect rect) {
  RangeRect n = rect.normalized();
  // A one-cell rectangle is not a merge and leaves everything unchanged.
  if (n.r1 == n.r2 && n.c1 == n.c2) return;
  // Any existing merge that overlaps the new one even partly is removed whole, mapping included,
  // so merging B2:C3 over A1:B2 drops A1:B2; the index advances only when nothing was erased.
  for (size_t i = 0; i < sheet.merges.size();) {
    RangeRect m = sheet.merges[i].normalized();
    if (m.intersects(n)) {
      for (int r = m.r1; r <= m.r2; ++r)
        for (int c = m.c1; c <= m.c2; ++c) sheet.mergeMaster.erase(r, c);
      sheet.merges.erase(sheet.merges.begin() + static_cast<long>(i));
      sheet.dirtyMerges = true;
    } else {
      ++i;
    }
  }
  // Stored normalized, so r1 <= r2 and c1 <= c2 hold for later lookups.
  sheet.merges.push_back(n);
  mapMerge(sheet, n);
  sheet.dirtyMerges = true;
}

void rebuildMergeMaster(Sheet& sheet) {
  // Clearing first drops the entries of merges no longer in the list.
  sheet.mergeMaster.clear();
  for (const RangeRect& m : sheet.merges) mapMerge(sheet, m.normalized());
}

// ---- columns and rows ----

namespace {

// Splits the span holding `col` so that the column has a span of its own,
// then lets `change` set its fields; appends `fresh` when no span held it.
template <class F>
void editColumn(Sheet& sheet, int col, F change, const ColumnSpan& fresh) {
  // A span already covering exactly this column is edited in place without rebuilding the vector.
  for (ColumnSpan& s : sheet.columns) {
    if (s.min == col && s.max == col) {
      change(s);
      return;
    }
  }
  std::vector<ColumnSpan> out;
  out.reserve(sheet.columns.size() + 2);
  bool found = false;
  // Span 2..6 with col 4 gives 2..3, then 4..4 after change, then 5..6, in the original order;
  // each piece copies width, style and other attributes.
  for (const ColumnSpan& s : sheet.columns) {
    if (col < s.min || col > s.max) {
      out.push_back(s);
      continue;
    }
    found = true;
    if (s.min < col) {
      ColumnSpan left = s;
      left.max = col - 1;
      out.push_back(left);
    }
    ColumnSpan mid = s;
    mid.min = mid.max = col;
    change(mid);
    out.push_back(mid);
    if (s.max > col) {
      ColumnSpan right = s;
      right.min = col + 1;
      out.push_back(right);
    }
  }
  // fresh is used only when no span covered the column, and it is appended at the end rather than
  // in column order.
  if (!found) out.push_back(fresh);
  sheet.columns = std::move(out);
}

}  // namespace

void setColumnWidth(Sheet& sheet, int col, double width) {
  sheet.dirtyCols = true;
  ColumnSpan fresh;
  fresh.min = fresh.max = col;
  fresh.width = width;
  // A width of zero or less hides the column, and any positive width shows it again.
  fresh.hidden = width <= 0;
  editColumn(
      sheet, col,
      [&](ColumnSpan& s) {
        s.width = width;
        s.hidden = width <= 0;
      },
      fresh);
}

void setColumnHidden(Sheet& sheet, int col, bool hidden) {
  sheet.dirtyCols = true;
  ColumnSpan fresh;
  fresh.min = fresh.max = col;
  // A column without a span gets width 10 whether hidden or shown; an existing span keeps its
  // width.
  fresh.width = 10;
  fresh.hidden = hidden;
  editColumn(sheet, col, [&](ColumnSpan& s) { s.hidden = hidden; }, fresh);
}

void setRowHeight(Sheet& sheet, int row, double height) {
  sheet.dirtyRows = true;
  // mut() takes write access to the copy-on-write map before any change.
  auto& rows = sheet.rows.mut();
  RowInfo info;
  auto it = rows.find(row);
  // Only the style of an existing record survives; hidden follows the new height, and customHeight
  // is set on every call.
  if (it != rows.end()) info.styleId = it->second.styleId;
  info.row = row;
  info.height = height;
  info.hidden = height <= 0;
  info.customHeight = true;
  rows[row] = info;
}

void setRowsHidden(Sheet& sheet, const std::vector<int>& rowList, bool hidden) {
  sheet.dirtyRows = true;
  auto& rows = sheet.rows.mut();
  for (int row : rowList) {
    RowInfo info;
    auto it = rows.find(row);
    info.row = row;
    // Unlike setRowHeight, this keeps the row's height, style and customHeight and changes only
    // hidden; a row without a record gets the default height.
    info.height = it != rows.end() ? it->second.height : sheet.defaultRowHeight;
    info.hidden = hidden;
    if (it != rows.end()) {
      info.styleId = it->second.styleId;
      info.customHeight = it->second.customHeight;
    }
    rows[row] = info;
  }
}

void toggleAutoFilter(Sheet& sheet, RangeRect rect) {
  // Toggling with the same rectangle removes the filter; a different rectangle replaces it.
  if (sheet.autoFilter && *sheet.autoFilter == rect) sheet.autoFilter.reset();
  else sheet.autoFilter = rect;
  sheet.dirtyStructure = true;
  sheet.dirtyAutoFilter = true;
}

void setPageSetup(Sheet& sheet, const PageSetup& setup) {
  // An equal setup changes nothing and sets no dirty flag.
  if (sheet.pageSetup && *sheet.pageSetup == setup) return;
  // A new immutable object is made instead of editing the old one, so copies still sharing the old
  // pointer keep their settings.
  sheet.pageSetup = std::make_shared<const PageSetup>(setup);
  sheet.dirtyPageSetup = true;
}

// ---- conditional rules and validations ----

void addConditionalRule(Sheet& sheet, const ConditionalRule& rule) {
  // A new rule comes first, as in Excel: priority 1, every other one step down.
  for (ConditionalRule& r : sheet.cf) r.priority += 1;
  sheet.cf.push_back(rule);
  // Overrides whatever priority the rule came with, so earlier rules at 1 and 2 become 2 and 3.
  sheet.cf.back().priority = 1;
  sheet.dirtyCf = true;
}

void clearConditionalRules(Sheet& sheet, RangeRect rect) {
  // A rule goes as a whole when any of its ranges touches rect, even if its other ranges lie
  // elsewhere; dirtyCf is set even when nothing was removed.
  std::erase_if(sheet.cf.mut(), [&](const ConditionalRule& r) {
    return std::any_of(r.ranges.begin(), r.ranges.end(), [&](const RangeRect& x) { return x.intersects(rect); });
  });
  sheet.dirtyCf = true;
}

std::optional<ListValidation> validationAt(const Sheet& sheet, int row, int col) {
  if (!sheet.validations) return std::nullopt;
  // The first validation whose rectangle holds the cell is returned, as a copy.
  for (const ListValidation& v : *sheet.validations)
    if (RangeRect{v.r1, v.c1, v.r2, v.c2}.contains(row, col)) return v;
  return std::nullopt;
}

void setListValidation(Sheet& sheet, const ListValidation& v) {
  // Builds a new vector rather than editing the shared one, so clones keep the old list.
  auto next = std::make_shared<std::vector<ListValidation>>();
  RangeRect nr{v.r1, v.c1, v.r2, v.c2};
  if (sheet.validations)
    for (const ListValidation& old : *sheet.validations)
      if (!RangeRect{old.r1, old.c1, old.r2, old.c2}.intersects(nr)) next->push_back(old);
  next->push_back(v);
  sheet.validations = std::move(next);
  sheet.dirtyValidations = true;
}

// ---- view extent ----

// The lower bounds keep a sparse sheet comfortable to work in; there is no
// upper bound, so content anywhere in a file can be seen and reached.
void computeViewExtent(Sheet& sheet) {
  int maxRow = 1, maxCol = 1;
  sheet.cells.forEach([&](int r, int c, const Cell& cell) {
    // A cell counts when it has a formula, a cached result or a value; a cell holding only a style
    // does not.
    if (cell.hasFormula() || !cell.cached.isBlank() || !cell.value.isBlank()) {
      maxRow = std::max(maxRow, r);
      maxCol = std::max(maxCol, c);
    }
  });
  computeViewExtent(sheet, maxRow, maxCol);
}

void computeViewExtent(Sheet& sheet, int cellsMaxRow, int cellsMaxCol) {
  int maxRow = std::max(cellsMaxRow, 1), maxCol = std::max(cellsMaxCol, 1);
  auto extend = [&](const RangeRect& rect) {
    RangeRect n = rect.normalized();
    // Merges and rule ranges widen the extent only when they start within two columns of the right
    // edge found so far, so a far-off range alone does not stretch the view; as maxCol grows,
    // later ranges can qualify.
    if (n.c1 <= maxCol + 2) {
      maxRow = std::max(maxRow, n.r2);
      maxCol = std::max(maxCol, n.c2);
    }
  };
  for (const RangeRect& m : sheet.merges) extend(m);
  for (const ConditionalRule& rule : sheet.cf)
    for (const RangeRect& r : rule.ranges) extend(r);
  for (const ChartModel& ch : sheet.charts) {
    // Chart anchors are 0-based, so +1 turns the end anchor into a 1-based row and column.
    maxRow = std::max(maxRow, ch.to.row + 1);
    maxCol = std::max(maxCol, ch.to.col + 1);
  }
  // Adds one spare column and two spare rows, with floors of 8 columns and 20 rows: content to row
  // 5, column 3 gives 20 rows and 8 columns; content to row 100, column 12 gives 102 and 13.
  sheet.viewMaxCol = std::max(maxCol + 1, 8);
  sheet.viewMaxRow = std::max(maxRow + 2, 20);
}

}  // namespace ll
