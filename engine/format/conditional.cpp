// Conditional-format evaluation (display overlay; never changes styleId).
#include "engine/format/conditional.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ll {

// Text goes through parseNumericText, so padded numerals such as " 11 " count; NaN, infinities,
// errors and empty values give none.
std::optional<double> ruleNumber(const Value& v) {
  switch (v.type()) {
    case ValueType::Number:
      if (std::isfinite(v.num())) return v.num();
      return std::nullopt;
    case ValueType::Boolean:
      return v.boolean() ? 1.0 : 0.0;
    case ValueType::Text: {
      double d = 0;
      if (parseNumericText(v.str(), &d)) return d;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

bool cellIsMatches(const Value& value, const std::optional<std::string>& op,
                   const std::optional<std::string>& formula) {
  if (!formula) return false;
  // A missing operator is treated as equality.
  const std::string oper = op.value_or("equal");
  // A text constant ("abc") compares as its text.
  if (formula->size() >= 2 && formula->front() == '"' && formula->back() == '"') {
    // Strips the outer quotes and turns each doubled quote into one before testing again: the
    // formula "a""b" (quotes included) becomes a"b.
    std::string inner;
    for (size_t i = 1; i + 1 < formula->size(); ++i) {
      inner += (*formula)[i];
      if ((*formula)[i] == '"' && i + 2 < formula->size() && (*formula)[i + 1] == '"') ++i;
    }
    return cellIsMatches(value, op, inner);
  }
  // A formula that is not a number, such as the reference A1, leaves b empty, so every ordering
  // test below fails.
  std::optional<double> a = ruleNumber(value);
  double bv = 0;
  std::optional<double> b;
  if (parseNumericText(*formula, &bv)) b = bv;
  if (oper == "equal") {
    // Numeric when both sides read as numbers: 5 equals "5.0", and the text "5" equals the formula
    // 5.
    if (a && b) return *a == *b;
    // Text comparison: the value's own text, so "abc" matches but "ABC" does not.
    std::string text;
    switch (value.type()) {
      case ValueType::Text: text = value.str(); break;
      case ValueType::Empty: break;
      case ValueType::Boolean: text = value.boolean() ? "TRUE" : "FALSE"; break;
      case ValueType::Error: text = value.errorCode(); break;
      case ValueType::Number: return false;  // a number against non-numeric text
    }
    // An empty value has empty text, so it matches only an empty formula.
    return text == *formula;
  }
  // Ordering operators need numbers on both sides; an operator not listed here, such as between,
  // never matches.
  if (!a || !b) return false;
  if (oper == "notEqual") return *a != *b;
  if (oper == "lessThan") return *a < *b;
  if (oper == "lessThanOrEqual") return *a <= *b;
  if (oper == "greaterThan") return *a > *b;
  if (oper == "greaterThanOrEqual") return *a >= *b;
  return false;
}

std::set<CellAddr> topRankSet(const Sheet& sheet, const ConditionalRule& rule) {
  struct Item {
    double num;
    CellAddr addr;
  };
  std::vector<Item> items;
  for (const RangeRect& raw : rule.ranges) {
    const RangeRect r = raw.normalized();
    // Every numeric cell of every range is collected, in walk order.
    auto take = [&](int row, int col, const Cell& c) {
      if (auto n = ruleNumber(c.value)) items.push_back({*n, packAddr(row, col)});
    };
    // Rules often cover whole columns: walk whichever is smaller, the range's
    // positions or the sheet's cells. Both go row by row.
    const double area = (static_cast<double>(r.r2) - r.r1 + 1) * (static_cast<double>(r.c2) - r.c1 + 1);
    if (area <= static_cast<double>(sheet.cells.size())) {
      for (int row = r.r1; row <= r.r2; ++row)
        for (int col = r.c1; col <= r.c2; ++col)
          if (const Cell* c = sheet.cell(row, col)) take(row, col, *c);
    } else {
      sheet.cells.forEach([&](int row, int col, const Cell& c) {
        if (row >= r.r1 && row <= r.r2 && col >= r.c1 && col <= r.c2) take(row, col, c);
      });
    }
  }
  std::set<CellAddr> out;
  if (items.empty()) return out;
  // Stable sorts keep walk order among equal values; top ranks sort descending, bottom ranks
  // ascending.
  if (rule.bottom)
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.num < y.num; });
  else
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.num > y.num; });
  const double rank = rule.rank.value_or(1);
  double k = rank;
  // A percent rank counts cells: 10 percent of 15 items is ceil(1.5) = 2, and the result is never
  // fewer than one cell.
  if (rule.percent) k = std::max(1.0, std::ceil(static_cast<double>(items.size()) * rank / 100.0));
  // A count rank of zero or below selects nothing.
  if (k <= 0) return out;
  // A fractional rank counts whole cells only.
  size_t pos = static_cast<size_t>(std::min(std::floor(k), static_cast<double>(items.size())));
  if (pos == 0) return out;
  // Every item at least as good as the pos-th one is included, so ties widen the set: with 9, 9,
  // 7, 5, rank 1 selects both nines.
  const double threshold = items[pos - 1].num;
  for (const Item& it : items)
    if (rule.bottom ? it.num <= threshold : it.num >= threshold) out.insert(it.addr);
  return out;
}

CellStyle mergeDifferentialFormat(const CellStyle& style, const StylePatch& dxf) {
  CellStyle s = style;
  // Fields absent from the patch keep the base value; a fill that is present but empty clears the
  // fill.
  if (dxf.fontColor) s.fontColor = *dxf.fontColor;
  if (dxf.bold) s.bold = *dxf.bold;
  if (dxf.italic) s.italic = *dxf.italic;
  if (dxf.strike) s.strike = *dxf.strike;
  if (dxf.fontSize) s.fontSize = *dxf.fontSize;
  if (dxf.fill) s.fill = *dxf.fill;
  if (dxf.border)
    for (const auto& [side, line] : *dxf.border) s.border[side] = line;
  return s;
}

std::vector<const ConditionalRule*> rulesByPrecedence(const Sheet& sheet) {
  std::vector<const ConditionalRule*> out;
  // The pointers point into sheet.cf and stay valid only while that vector is not resized or
  // reordered.
  out.reserve(sheet.cf.size());
  for (const ConditionalRule& r : sheet.cf) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(),
                   [](const ConditionalRule* a, const ConditionalRule* b) { return a->priority < b->priority; });
  return out;
}

CellStyle layerDifferentialFormats(const CellStyle& style, const std::vector<const StylePatch*>& dxfs) {
  // Laid from the lowest precedence up, so a higher rule overwrites what a
  // lower one set; border sides the higher rule leaves out stay.
  CellStyle s = style;
  // Walks from the last entry to the first, so the first, highest-precedence patch is merged last
  // and decides.
  for (size_t i = dxfs.size(); i-- > 0;) s = mergeDifferentialFormat(s, *dxfs[i]);
  return s;
}

CellStyle applyConditionalFormats(const Sheet& sheet, int row, int col, const Value& value,
                                  const CellStyle& baseStyle) {
  std::vector<const StylePatch*> matched;
  // A rule takes part when any of its ranges contains the position; only cellIs and top10 rules
  // can match, and other types are skipped.
  for (const ConditionalRule* rule : rulesByPrecedence(sheet)) {
    bool concerned = false;
    for (const RangeRect& r : rule->ranges)
      if (r.contains(row, col)) {
        concerned = true;
        break;
      }
    if (!concerned) continue;
    bool match = false;
    if (rule->type == "cellIs") {
      match = cellIsMatches(value, rule->op, rule->formula);
    } else if (rule->type == "top10") {
      // The whole ranked set is rebuilt for each position queried.
      match = topRankSet(sheet, *rule).count(packAddr(row, col)) > 0;
    }
    if (!match) continue;
    matched.push_back(&rule->dxf);
    // stopIfTrue ends the walk only after its own rule has matched; lower rules then add nothing.
    if (rule->stopIfTrue) break;
  }
  return layerDifferentialFormats(baseStyle, matched);
}

std::optional<std::string> effectiveFill(const Workbook& wb, const Sheet& sheet, int row, int col) {
  const Cell* c = sheet.cell(row, col);
  // The style id comes from the cell, else from the column style, else it is 0.
  int id = 0;
  if (c)
    id = c->styleId;
  else if (auto cs = columnStyleAt(sheet, col))
    id = *cs;
  // Without a cell the value is empty, so rules such as equal "" still apply to blank positions.
  const Value value = c ? c->value : Value();
  return applyConditionalFormats(sheet, row, col, value, styleAt(wb, id)).fill;
}

namespace {

// "#RRGGBB", "RRGGBB" or ARGB "AARRGGBB" → "RRGGBB" in upper case.
std::string normalizeHex(const std::string& in) {
  // "#ff0000" and "FFFF0000" both become "FF0000"; an eight-digit value loses its first two
  // (alpha) digits.
  std::string s = trim(in);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() == 8) s.erase(0, 2);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Reads two upper-case hex digits at offset at; gives none when the text is too short or a digit
// is not hex, which is why normalizeHex upper-cases first.
std::optional<int> channel(const std::string& hex, size_t at) {
  if (hex.size() < at + 2) return std::nullopt;
  int v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    char ch = hex[i];
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

bool colorsClose(const std::optional<std::string>& a, const std::optional<std::string>& b, int tolerance) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  const std::string x = normalizeHex(*a), y = normalizeHex(*b);
  // The tolerance is inclusive per channel: FF against F7 differs by 8 and passes at tolerance 8,
  // while F6 differs by 9 and fails.
  for (size_t at : {0u, 2u, 4u}) {
    auto cx = channel(x, at), cy = channel(y, at);
    // A colour that is not hex text is close to nothing.
    if (!cx || !cy || std::abs(*cx - *cy) > tolerance) return false;
  }
  return true;
}

}  // namespace ll
