/*
 * Rewrites the sheet references in formula text when a sheet is renamed or deleted, and applies
 * that rewrite everywhere a workbook keeps formulas. rewriteSheetQualifiers scans the text, copies
 * string literals untouched, and finds quoted and bare qualifiers, including First:Last spans. For
 * each qualifier it asks a callback for replacement text; renameSheetInFormula and
 * dropSheetFromFormula supply the two callbacks. renameSheetEverywhere and deleteSheetEverywhere
 * first call renameSheet or deleteSheet and detect a refusal by comparing the name or the sheet
 * count afterwards. Only then do they run fixSheetFormulas over cells, conditional rules,
 * validations and chart series, and after that over the defined names.
 */
#include "engine/formula/sheet_rename.h"

#include <cctype>
#include <functional>
#include <optional>

#include "engine/formula/collation.h"

namespace ll {

namespace {

// Compares lower-cased text, so data! matches a sheet named Data.
bool sameSheet(std::string_view a, const std::string& b) { return lowerText(a) == lowerText(b); }

// True when the bare name would not read back as a sheet name. That is the case when it is empty
// or starts with anything but a letter, '_' or a byte of 0x80 or more. It is also the case when it
// holds anything else than letters, digits, '_', '.' and such bytes, looks like a cell or R1C1
// reference, or is TRUE or FALSE.
bool needsQuotes(const std::string& name) {
  if (name.empty()) return true;
  unsigned char c0 = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(c0) || c0 == '_' || c0 >= 0x80)) return true;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return true;
  }
  // Letters then digits read as a cell (AB12); R1C1-looking names too.
  size_t i = 0;
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) ++i;
  // One to three letters followed only by digits read as a cell, such as AB12 or XFD9; ABCD1 is
  // not caught by this test.
  if (i > 0 && i <= 3 && i < name.size()) {
    bool digits = true;
    for (size_t k = i; k < name.size(); ++k) digits = digits && std::isdigit(static_cast<unsigned char>(name[k]));
    if (digits) return true;
  }
  // An R or C followed by a digit is quoted whatever comes after it, as in R2 or C3x.
  if ((name[0] == 'R' || name[0] == 'r' || name[0] == 'C' || name[0] == 'c') && name.size() > 1 &&
      std::isdigit(static_cast<unsigned char>(name[1])))
    return true;
  std::string low = lowerText(name);
  return low == "true" || low == "false";
}

std::string quoted(const std::string& name) {
  std::string q = "'";
  // Embedded quotes are doubled, so Bob's becomes 'Bob''s'.
  for (char ch : name) q += ch == '\'' ? std::string("''") : std::string(1, ch);
  return q + "'";
}

}  // namespace

std::string sheetPrefixText(const std::string& name) { return needsQuotes(name) ? quoted(name) : name; }

namespace {

// `f` with each sheet qualifier ("Name!", "'Name'!", "First:Last!") for
// which `replace(first, last)` answers a text put in its place (the "!"
// stays); an empty answer keeps the qualifier as written.
std::string rewriteSheetQualifiers(
    std::string_view f,
    const std::function<std::string(std::string_view first, std::optional<std::string_view> last)>& replace) {
  std::string out;
  out.reserve(f.size() + 8);
  size_t i = 0;
  auto renamed = [&](std::string_view first, std::optional<std::string_view> last, bool) {
    return replace(first, last);
  };
  while (i < f.size()) {
    char c = f[i];
    // String literals, doubled quotes included, are copied as written, so text such as "Data!A1"
    // is never rewritten. An unterminated literal is copied to the end.
    if (c == '"') {
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '"') {
          if (j + 1 < f.size() && f[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(f.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '\'') {
      // 'Sheet name'! or 'First:Last'!
      size_t j = i + 1;
      std::string name;
      while (j < f.size()) {
        if (f[j] == '\'') {
          if (j + 1 < f.size() && f[j + 1] == '\'') {
            name.push_back('\'');
            j += 2;
            continue;
          }
          break;
        }
        name.push_back(f[j++]);
      }
      // A quoted name counts as a qualifier only when '!' follows the closing quote and the name
      // holds no '['. A ':' inside it splits it into the two ends of a span.
      if (j < f.size() && j + 1 < f.size() && f[j + 1] == '!' && name.find('[') == std::string::npos) {
        size_t colon = name.find(':');
        std::string r = colon == std::string::npos
                            ? renamed(name, std::nullopt, true)
                            : renamed(std::string_view(name).substr(0, colon),
                                      std::string_view(name).substr(colon + 1), true);
        if (!r.empty()) {
          out += r;
          i = j + 1;
          continue;
        }
      }
      // Otherwise the quoted text is copied through its closing quote unchanged.
      size_t end = std::min(f.size(), j + 1);
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    bool startsName = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    // A start right after a letter, digit, '_', '.' or ']' is not a new word, so no qualifier is
    // found inside a longer token.
    bool afterWord = i > 0 && (std::isalnum(static_cast<unsigned char>(f[i - 1])) || f[i - 1] == '_' ||
                               f[i - 1] == '.' || f[i - 1] == ']');
    if (startsName && !afterWord) {
      size_t j = i;
      auto wordEnd = [&](size_t k) {
        while (k < f.size() && (std::isalnum(static_cast<unsigned char>(f[k])) || f[k] == '_' || f[k] == '.' ||
                                static_cast<unsigned char>(f[k]) >= 0x80))
          ++k;
        return k;
      };
      j = wordEnd(i);
      std::string_view first = f.substr(i, j - i);
      std::optional<std::string_view> last;
      size_t k = j;
      // A ':' makes a span only when the following word ends in '!'. In Data:Other!A1 the first
      // end is Data and the last is Other, while in A1:B2 no '!' follows, so the range stays as it
      // is.
      if (k < f.size() && f[k] == ':' && k + 1 < f.size() &&
          (std::isalpha(static_cast<unsigned char>(f[k + 1])) || f[k + 1] == '_')) {
        size_t e = wordEnd(k + 1);
        if (e < f.size() && f[e] == '!') {
          last = f.substr(k + 1, e - k - 1);
          k = e;
        }
      }
      if (k < f.size() && f[k] == '!') {
        std::string r = renamed(first, last, false);
        if (!r.empty()) {
          out += r;
          // i stops on the '!', which the next pass copies as a plain character.
          i = k;
          continue;
        }
      }
      // Only the word is copied; a ':' that did not form a span is handled by the next pass.
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

std::string renameSheetInFormula(std::string_view f, const std::string& oldName, const std::string& newName) {
  return rewriteSheetQualifiers(f, [&](std::string_view first, std::optional<std::string_view> last) -> std::string {
    std::string a(first), b = last ? std::string(*last) : std::string();
    bool hit = false;
    if (sameSheet(a, oldName)) a = newName, hit = true;
    // Either end of a span may be the renamed sheet.
    if (last && sameSheet(b, oldName)) b = newName, hit = true;
    // An empty answer keeps the qualifier exactly as written, quotes included.
    if (!hit) return {};
    std::string whole = last ? a + ":" + b : a;
    // The span is quoted as a whole when either end needs it: Data:Other, with Data renamed to New
    // data, gives 'New data:Other'.
    bool quote = needsQuotes(a) || (last && needsQuotes(b));
    return quote ? quoted(whole) : whole;
  });
}

std::string dropSheetFromFormula(std::string_view f, const std::vector<std::string>& order, size_t deleted) {
  // order lists the sheet names before the deletion, and deleted indexes into it; an index past
  // the end returns the text unchanged.
  if (deleted >= order.size()) return std::string(f);
  const std::string& gone = order[deleted];
  auto position = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t k = 0; k < order.size(); ++k)
      if (sameSheet(name, order[k])) return k;
    return std::nullopt;
  };
  return rewriteSheetQualifiers(f, [&](std::string_view first, std::optional<std::string_view> last) -> std::string {
    // A single-sheet qualifier becomes #REF, and the kept '!' makes it #REF!A1.
    if (!last) return sameSheet(first, gone) ? "#REF" : "";
    // A span of sheets loses the deleted end: the next sheet inward takes
    // its place; a span of that one sheet alone is gone.
    auto a = position(first), b = position(*last);
    // A span with an unknown end, or one that holds the deleted sheet only in its interior, is
    // left alone.
    if (!a || !b || (*a != deleted && *b != deleted)) return {};
    size_t lo = std::min(*a, *b), hi = std::max(*a, *b);
    if (lo == hi) return "#REF";
    // Worked, with order First, Data, My data, Last: deleting 3 from First:Last gives lo 0 and hi
    // 3, which becomes 2, so the span is First:My data, quoted for its space. lo and hi come from
    // min and max, so a reversed span works the same way.
    if (lo == deleted) ++lo;
    else --hi;
    std::string x = order[lo], y = order[hi];
    std::string whole = lo == hi ? x : x + ":" + y;
    bool quote = needsQuotes(x) || (lo != hi && needsQuotes(y));
    return quote ? quoted(whole) : whole;
  });
}

namespace {

// Runs every formula of the workbook's sheets (cells, conditional formats,
// validations, chart series) through `fix`, marking what changed.
void fixSheetFormulas(Workbook& wb, const std::function<std::string(const std::string&)>& fix) {
  for (Sheet& s : wb.sheets) {
    std::vector<std::pair<int, int>> changed;
    s.cells.forEach([&](int row, int col, const Cell& c) {
      // Changes are gathered during the walk, which hands out const cells, and are written through
      // cellMut afterwards; fix runs again for each changed cell.
      if (c.hasFormula() && fix(c.formula.str()) != c.formula.str()) changed.emplace_back(row, col);
    });
    for (auto [row, col] : changed) {
      Cell* c = s.cellMut(row, col);
      SharedStr f(fix(c->formula.str()));
      c->formula = f;
      c->formulaRaw = f;
      // The formula and its raw text are both replaced, and the cell is marked dirty so the next
      // recalc reads the new formula.
      markCellDirty(s, row, col);
    }
    bool cfChanged = false;
    auto fixRuleFormula = [&](std::optional<std::string>& f) {
      if (!f) return;
      std::string g = fix(*f);
      cfChanged = cfChanged || g != *f;
      f = g;
    };
    for (ConditionalRule& r : s.cf) {
      fixRuleFormula(r.formula);
      fixRuleFormula(r.formula2);
      for (CfThreshold& t : r.thresholds)
        if (t.type == "formula") fixRuleFormula(t.val);
    }
    s.dirtyCf = s.dirtyCf || cfChanged;
    if (s.validations) {
      // The validation list is copied and the copy edited; it is installed only if some source
      // changed, so an unchanged sheet keeps its shared vector.
      auto v = std::make_shared<std::vector<ListValidation>>(*s.validations);
      bool any = false;
      for (ListValidation& lv : *v) {
        std::string g = fix(lv.source);
        any = any || g != lv.source;
        lv.source = g;
      }
      if (any) {
        s.validations = v;
        s.dirtyValidations = true;
      }
    }
    bool chartChanged = false;
    for (ChartModel& ch : s.charts)
      for (ChartSeries& se : ch.series)
        for (std::optional<std::string>* ref : {&se.titleRef, &se.catRef, &se.valRef})
          if (*ref) {
            std::string g = fix(**ref);
            chartChanged = chartChanged || g != **ref;
            *ref = g;
          }
    s.dirtyDrawings = s.dirtyDrawings || chartChanged;
  }
}

}  // namespace

void renameSheetEverywhere(Workbook& wb, size_t pos, const std::string& newName) {
  if (pos >= wb.sheets.size()) return;
  const std::string oldName = wb.sheets[pos].name;
  renameSheet(wb, pos, newName);
  // Formulas get the name the sheet actually holds after renameSheet; an unchanged name means the
  // rename was refused.
  const std::string now = wb.sheets[pos].name;
  if (now == oldName) return;  // refused (empty or taken name)
  auto fix = [&](const std::string& f) { return renameSheetInFormula(f, oldName, now); };
  fixSheetFormulas(wb, fix);
  for (DefinedName& d : wb.definedNames) {
    d.formula = fix(d.formula);
    // A scope equal to the old name follows the sheet to the new one.
    if (d.scope && *d.scope == oldName) d.scope = now;
  }
  wb.dirty = true;
}

void deleteSheetEverywhere(Workbook& wb, size_t pos) {
  // A lone sheet or an index past the end is left alone.
  if (wb.sheets.size() <= 1 || pos >= wb.sheets.size()) return;
  // The names are captured before the deletion, since dropSheetFromFormula needs the deleted
  // sheet's position among its neighbours to shrink spans.
  std::vector<std::string> order;
  for (const Sheet& s : wb.sheets) order.push_back(s.name);
  const std::string gone = order[pos];
  deleteSheet(wb, pos);
  if (wb.sheets.size() == order.size()) return;  // refused
  auto fix = [&](const std::string& f) { return dropSheetFromFormula(f, order, pos); };
  fixSheetFormulas(wb, fix);
  // Names that belong to the sheet go with it; the others lose their cells
  // on it.
  std::vector<DefinedName> names;
  for (DefinedName& d : wb.definedNames) {
    // Names scoped to the deleted sheet are dropped; the rest have their formulas rewritten and
    // keep their order.
    if (d.scope && sameSheet(*d.scope, gone)) continue;
    d.formula = fix(d.formula);
    names.push_back(std::move(d));
  }
  wb.definedNames = std::move(names);
  wb.dirty = true;
}

}  // namespace ll
