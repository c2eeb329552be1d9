// Conditional formats as Excel shows them (see conditional_overlay.h).
#include "engine/formula/conditional_overlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "engine/format/conditional.h"
#include "engine/format/date_serial.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/numbers.h"
#include "engine/model/address.h"

namespace ll {

namespace {

// Only the calendar date is kept, so today is a whole serial in local time; the constructor uses
// this only when no today is passed.
double localToday() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  return serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Excel's order across types: numbers, then texts, then logical values.
int typeRank(const Value& v) { return v.isNumber() ? 0 : v.isText() ? 1 : 2; }

// What an empty value stands in for beside v; beside text or an error it becomes "".
Value zeroLike(const Value& v) {
  if (v.isNumber()) return Value::number(0);
  if (v.isBoolean()) return Value::boolean(false);
  return Value::text("");
}

// -1, 0 or 1 as Excel's comparison operators order two values (an empty
// value takes the other side's type: 0, "" or FALSE; texts ignore case);
// none when either is an error.
std::optional<int> excelCompare(Value a, Value b) {
  // Errors are checked first, so an error against an empty value still gives none rather than a
  // comparison.
  if (a.isError() || b.isError()) return std::nullopt;
  if (a.isEmpty() && b.isEmpty()) return 0;
  // An empty value takes the other side's type: empty against 5 compares 0 with 5 and gives -1,
  // and empty against "a" compares "" with "a".
  if (a.isEmpty()) a = zeroLike(b);
  if (b.isEmpty()) b = zeroLike(a);
  // Types are ordered before values, so the number 100 sorts below the text "1", and any text
  // sorts below FALSE.
  const int ra = typeRank(a), rb = typeRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.isNumber()) return a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
  if (a.isBoolean()) return a.boolean() == b.boolean() ? 0 : a.boolean() ? 1 : -1;
  // Both texts are lowered before comparing, so "Apple" and "apple" are equal.
  const std::string x = toLower(a.str()), y = toLower(b.str());
  return x < y ? -1 : x > y ? 1 : 0;
}

// What SEARCH, LEFT and RIGHT read from a value; none for an error.
std::optional<std::string> searchText(const Value& v) {
  // Numbers are written with numberText and logical values as TRUE or FALSE, so a search for "tr"
  // matches a TRUE cell.
  switch (v.type()) {
    case ValueType::Empty: return std::string();
    case ValueType::Number: return numberText(v.num());
    case ValueType::Text: return v.str();
    case ValueType::Boolean: return std::string(v.boolean() ? "TRUE" : "FALSE");
    case ValueType::Error: return std::nullopt;
  }
  return std::nullopt;
}

// A formula's result read as a condition: a non-zero number or TRUE.
bool truthy(const Value& v) {
  // Text never counts as true here, not even the text "TRUE".
  if (v.isNumber()) return v.num() != 0;
  if (v.isBoolean()) return v.boolean();
  return false;
}

// The key duplicate and unique rules count a value under: numbers by value,
// texts without regard to case, logical values apart; none for a blank or
// an error, which never count.
std::optional<std::string> duplicateKey(const Value& v) {
  // The prefixes n, t and b keep types apart, so 1, "1" and TRUE get three different keys; %.17g
  // writes every distinct double differently, so 0.1+0.2 and 0.3 do not count as duplicates.
  char buf[40];
  switch (v.type()) {
    case ValueType::Number:
      std::snprintf(buf, sizeof buf, "n%.17g", v.num());
      return std::string(buf);
    case ValueType::Text:
      if (v.str().empty()) return std::nullopt;
      return "t" + toLower(v.str());
    case ValueType::Boolean: return std::string(v.boolean() ? "bT" : "bF");
    default: return std::nullopt;
  }
}

// The value is clamped to 0..255 first, so 300 becomes "FF" and 200 becomes "C8".
std::string hex2(int v) {
  static const char* digits = "0123456789ABCDEF";
  v = std::clamp(v, 0, 255);
  return {digits[v >> 4], digits[v & 15]};
}

// A leading "#" is dropped, and an 8-digit colour loses its first two digits, so "#FF102030" and
// "102030" both give channel 1 = 0x20. Text shorter than 6 digits gives 0 for every channel.
int channelOf(const std::string& color, int i) {
  std::string h = color;
  if (!h.empty() && h[0] == '#') h.erase(0, 1);
  if (h.size() == 8) h.erase(0, 2);
  if (h.size() < 6) return 0;
  return static_cast<int>(std::strtol(h.substr(static_cast<size_t>(i) * 2, 2).c_str(), nullptr, 16));
}

// Each channel is interpolated linearly and rounded: halfway between "#000000" and "#FFFFFF" gives
// 127.5, which rounds to 128, so "#808080".
std::string mix(const std::string& a, const std::string& b, double t) {
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    const double x = channelOf(a, i), y = channelOf(b, i);
    out += hex2(static_cast<int>(std::lround(x + (y - x) * t)));
  }
  return out;
}

// PERCENTILE.INC of ascending values.
double percentileOf(const std::vector<double>& sorted, double p) {
  // An empty list gives 0. With {1,2,3,4} and p = 0.5, pos is 1.5, so the result is 2 + (3 - 2) *
  // 0.5 = 2.5; hi is capped so p = 1 reads the last value.
  if (sorted.empty()) return 0;
  p = std::clamp(p, 0.0, 1.0);
  const double pos = p * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

// The day's serial counts from Sunday: serial 1 gives 1, 7 gives 7 and 8 gives 1 again; the extra
// + 7 keeps the remainder non-negative for serials below 1.
int weekday(double serial) {  // 1 = Sunday
  const long long d = static_cast<long long>(std::floor(serial));
  return static_cast<int>(((d - 1) % 7 + 7) % 7) + 1;
}

}  // namespace

int iconCount(const std::string& set) {
  // A set name starting with 3, 4 or 5 gives that many icons; any other name gives 3.
  if (!set.empty() && set[0] >= '3' && set[0] <= '5') return set[0] - '0';
  return 3;
}

// Per-rule data built lazily by state() and kept for the life of the overlay, so range statistics
// are gathered once however many cells are asked for.
struct ConditionalOverlay::RuleState {
  const ConditionalRule* rule = nullptr;
  // The top-left cell of the rule's first range; formula results for other cells are shifted by
  // their distance from it.
  int anchorRow = 1, anchorCol = 1;
  // Numbers of the range (ascending), for top/bottom, averages and scales.
  bool statsReady = false;
  // Finite numbers of the rule's ranges, sorted ascending, with each cell counted once.
  std::vector<double> nums;
  double mean = 0, sd = 0;
  // None when the range has no numbers or the rank gives no whole item.
  std::optional<double> topThreshold;
  // How many cells of the range share each duplicateKey.
  std::unordered_map<std::string, int> counts;
  // Scale, bar and icon thresholds resolved to numbers.
  bool pointsReady = false;
  // One resolved value per threshold of the rule; none where a threshold cannot be resolved to a
  // number.
  std::vector<std::optional<double>> points;
  // The rule's formulas, parsed once; a text that does not parse compares
  // as literal text.
  struct Formula {
    // Set on the first attempt, even a failed one, so a formula that does not parse is not parsed
    // again.
    bool ready = false;
    std::shared_ptr<const ParsedFormula> parsed;
    std::optional<std::string> literal;
  } formulas[2];
};

// pass is declared before evaluator, so it is already constructed when the evaluator's constructor
// receives it.
struct ConditionalOverlay::EvalState {
  PassState pass;
  Evaluator evaluator;
  explicit EvalState(Workbook& wb) : evaluator(wb, pass) { pass.settled = true; }
};

// sheets.at throws for a sheet index out of range. When no today is passed the local date is used,
// which makes date rules depend on the clock.
ConditionalOverlay::ConditionalOverlay(const Workbook& wb, size_t sheetIndex, std::optional<double> today)
    : wb_(wb), sheetIndex_(sheetIndex), sheet_(wb.sheets.at(sheetIndex)), today_(today ? *today : localToday()) {
  // states_ is sized to match order_ and left empty; state() fills each slot on first use.
  order_ = rulesByPrecedence(sheet_);
  states_.resize(order_.size());
}

ConditionalOverlay::~ConditionalOverlay() = default;

// True when any range of any rule contains the cell, whether or not that rule would match it.
bool ConditionalOverlay::covers(int row, int col) const {
  for (const ConditionalRule* r : order_)
    for (const RangeRect& x : r->ranges)
      if (x.contains(row, col)) return true;
  return false;
}

// The state is created on first use and its statistics are gathered once; at() and matches() both
// rely on it being filled for the rule's type.
ConditionalOverlay::RuleState& ConditionalOverlay::state(size_t i) {
  if (!states_[i]) {
    auto st = std::make_unique<RuleState>();
    st->rule = order_[i];
    if (!st->rule->ranges.empty()) {
      const RangeRect first = st->rule->ranges.front().normalized();
      st->anchorRow = first.r1;
      st->anchorCol = first.c1;
    }
    states_[i] = std::move(st);
  }
  RuleState& st = *states_[i];
  if (!st.statsReady) {
    st.statsReady = true;
    const ConditionalRule& rule = *st.rule;
    // Only duplicate/unique rules need counts and only the ranking and scale rules need numbers;
    // other types skip the range walk entirely.
    const bool needsCounts = rule.type == "duplicateValues" || rule.type == "uniqueValues";
    const bool needsNums = !needsCounts && (rule.type == "top10" || rule.type == "aboveAverage" ||
                                            rule.type == "colorScale" || rule.type == "dataBar" ||
                                            rule.type == "iconSet");
    if (needsCounts || needsNums) {
      // A cell inside two of the rule's ranges counts once.
      std::unordered_set<CellAddr> seen;
      // Repeats are only possible across ranges, so a one-range rule skips the seen set.
      const bool several = rule.ranges.size() > 1;
      auto take = [&](int row, int col, const Cell& c) {
        if (several && !seen.insert(packAddr(row, col)).second) return;
        if (needsCounts) {
          if (auto k = duplicateKey(c.value)) ++st.counts[*k];
        } else if (c.value.isNumber() && std::isfinite(c.value.num())) {
          st.nums.push_back(c.value.num());
        }
      };
      for (const RangeRect& raw : rule.ranges) {
        const RangeRect r = raw.normalized();
        // Rules often cover whole columns: walk whichever is smaller, the
        // range's positions or the sheet's cells.
        const double area = (static_cast<double>(r.r2) - r.r1 + 1) * (static_cast<double>(r.c2) - r.c1 + 1);
        // The area is computed in double so a huge range cannot overflow int. For a whole column
        // (1,048,576 positions) on a sheet of 500 cells, the stored cells are walked row by row
        // instead.
        if (area <= static_cast<double>(sheet_.cells.size())) {
          for (int row = r.r1; row <= r.r2; ++row)
            for (int col = r.c1; col <= r.c2; ++col)
              if (const Cell* c = sheet_.cell(row, col)) take(row, col, *c);
        } else {
          sheet_.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell& c) {
            if (col >= r.c1 && col <= r.c2) take(row, col, c);
          });
        }
      }
      // Ascending order is what the top/bottom pick, percentileOf and the min/max thresholds all
      // rely on.
      std::sort(st.nums.begin(), st.nums.end());
      if (!st.nums.empty()) {
        double sum = 0;
        for (double x : st.nums) sum += x;
        st.mean = sum / static_cast<double>(st.nums.size());
        double sq = 0;
        for (double x : st.nums) sq += (x - st.mean) * (x - st.mean);
        // The population standard deviation (STDEV.P) of the range.
        st.sd = std::sqrt(sq / static_cast<double>(st.nums.size()));
      }
      // k is the whole rank, or for a percent rule ceil(n * rank / 100) but at least 1: 10 numbers
      // at 10% give k = 1, and the threshold is the largest number. k is capped at n, so top 3 of
      // 2 numbers takes the smallest and every number matches.
      if (rule.type == "top10" && !st.nums.empty()) {
        const double n = static_cast<double>(st.nums.size());
        const double rank = rule.rank.value_or(10);
        double k = std::floor(rank);
        if (rule.percent) k = std::max(1.0, std::ceil(n * rank / 100.0));
        if (k >= 1) {
          const size_t pos = static_cast<size_t>(std::min(k, n));
          // The k-th value from the top or the bottom; matches() uses >= or <=, so ties at the
          // threshold also match and more than k cells can be marked.
          st.topThreshold = rule.bottom ? st.nums[pos - 1] : st.nums[st.nums.size() - pos];
        }
      }
    }
  }
  return st;
}

// which 0 reads formula and 1 reads formula2; a missing formula gives an empty value, which
// excelCompare treats as 0, "" or FALSE.
Value ConditionalOverlay::evaluate(RuleState& st, int which, int row, int col) {
  const std::optional<std::string>& text = which == 0 ? st.rule->formula : st.rule->formula2;
  if (!text) return Value();
  RuleState::Formula& f = st.formulas[which];
  if (!f.ready) {
    f.ready = true;
    try {
      f.parsed = parseForEvaluation(*text);
    } catch (const FormulaError&) {
      // A text that does not parse is kept as literal text: "5" then acts as the number 5 and
      // "abc" as text.
      f.literal = *text;
    }
  }
  if (f.literal) {
    double d = 0;
    if (parseNumericText(*f.literal, &d)) return Value::number(d);
    return Value::text(*f.literal);
  }
  // One evaluator is made on first need and shared by every rule and by thresholdValue.
  if (!eval_) eval_ = std::make_unique<EvalState>(const_cast<Workbook&>(wb_));
  // The cell's distance from the rule's anchor shifts the formula's relative references: anchored
  // at B2, the cell B5 evaluates with offsets 3 and 0.
  Value v = eval_->evaluator.evaluateFormulaAt(*f.parsed, sheet_.name, row, col, row - st.anchorRow,
                                                col - st.anchorCol);
  return v;
}

// Every type needs the range's numbers, so an empty range gives none. min and max are the sorted
// ends, and autoMin and autoMax also reach 0, e.g. 5..9 gives 0 and 9.
std::optional<double> ConditionalOverlay::thresholdValue(RuleState& st, const CfThreshold& t) {
  const std::vector<double>& nums = st.nums;
  if (nums.empty()) return std::nullopt;
  const double lo = nums.front(), hi = nums.back();
  if (t.type == "min") return lo;
  if (t.type == "max") return hi;
  if (t.type == "autoMin") return std::min(0.0, lo);
  if (t.type == "autoMax") return std::max(0.0, hi);
  std::optional<double> v;
  if (t.val) {
    double d = 0;
    if (parseNumericText(*t.val, &d)) {
      v = d;
    } else {
      // A threshold formula is absolute: evaluated for the range's first cell.
      try {
        // Offsets of 0 evaluate the formula as written, at the range's anchor, whatever cell is
        // asked for.
        auto parsed = parseForEvaluation(*t.val);
        if (!eval_) eval_ = std::make_unique<EvalState>(const_cast<Workbook&>(wb_));
        Value r = eval_->evaluator.evaluateFormulaAt(*parsed, sheet_.name, st.anchorRow, st.anchorCol, 0, 0);
        if (r.isNumber()) v = r.num();
      } catch (const FormulaError&) {
      }
    }
  }
  // A value that is neither numeric text nor a formula yielding a number leaves the threshold as
  // none, and scales skip that stop.
  if (!v) return std::nullopt;
  // With lo 10, hi 50 and 25, percent gives 10 + 40 * 0.25 = 20.
  if (t.type == "percent") return lo + (hi - lo) * *v / 100.0;
  if (t.type == "percentile") return percentileOf(nums, *v / 100.0);
  return v;  // num, formula
}

bool ConditionalOverlay::matches(size_t i, int row, int col, const Value& value) {
  RuleState& st = state(i);
  const ConditionalRule& rule = *st.rule;
  const std::string& type = rule.type;
  if (type == "cellIs") {
    // A rule with no operator tests for equality.
    const std::string op = rule.op.value_or("equal");
    if (value.isError()) return false;
    auto c1 = excelCompare(value, evaluate(st, 0, row, col));
    if (op == "between" || op == "notBetween") {
      auto c2 = excelCompare(value, evaluate(st, 1, row, col));
      if (!c1 || !c2) return false;
      // Bounds in either order, as Excel takes them.
      const Value a = evaluate(st, 0, row, col), b = evaluate(st, 1, row, col);
      auto ab = excelCompare(a, b);
      const bool swapped = ab && *ab > 0;
      const int lowCmp = swapped ? *c2 : *c1, highCmp = swapped ? *c1 : *c2;
      const bool inside = lowCmp >= 0 && highCmp <= 0;
      return op == "between" ? inside : !inside;
    }
    if (!c1) return false;
    if (op == "equal") return *c1 == 0;
    if (op == "notEqual") return *c1 != 0;
    if (op == "greaterThan") return *c1 > 0;
    if (op == "greaterThanOrEqual") return *c1 >= 0;
    if (op == "lessThan") return *c1 < 0;
    if (op == "lessThanOrEqual") return *c1 <= 0;
    return false;
  }
  if (type == "expression") return truthy(evaluate(st, 0, row, col));
  if (type == "containsText" || type == "notContainsText" || type == "beginsWith" || type == "endsWith") {
    // A rule without search text falls back to its formula as a plain condition.
    if (!rule.text) return truthy(evaluate(st, 0, row, col));
    const std::optional<std::string> cell = searchText(value);
    const std::string needle = toLower(*rule.text);
    if (!cell) return type == "notContainsText";  // SEARCH of an error is an error
    const std::string hay = toLower(*cell);
    if (type == "containsText") return hay.find(needle) != std::string::npos;
    if (type == "notContainsText") return hay.find(needle) == std::string::npos;
    // Both tests ignore case, since the cell text and the needle are both lowered.
    if (type == "beginsWith") return hay.compare(0, needle.size(), needle) == 0 && hay.size() >= needle.size();
    return hay.size() >= needle.size() && hay.compare(hay.size() - needle.size(), needle.size(), needle) == 0;
  }
  if (type == "containsBlanks" || type == "notContainsBlanks") {
    if (value.isError()) return false;
    // Text of only spaces counts as blank; numbers and logical values never do.
    const std::string t = trim(searchText(value).value_or(""));
    return type == "containsBlanks" ? t.empty() : !t.empty();
  }
  if (type == "containsErrors") return value.isError();
  if (type == "notContainsErrors") return !value.isError();
  if (type == "duplicateValues" || type == "uniqueValues") {
    auto k = duplicateKey(value);
    if (!k) return false;
    auto it = st.counts.find(*k);
    // Counts cover the whole range, so a value met twice anywhere in it is a duplicate in both
    // cells.
    const int n = it == st.counts.end() ? 0 : it->second;
    return type == "duplicateValues" ? n > 1 : n == 1;
  }
  if (type == "top10") {
    if (!value.isNumber() || !st.topThreshold) return false;
    return rule.bottom ? value.num() <= *st.topThreshold : value.num() >= *st.topThreshold;
  }
  if (type == "aboveAverage") {
    if (!value.isNumber() || st.nums.empty()) return false;
    const double x = value.num();
    // With mean 10, standard deviation 2 and stdDev 1, "above" needs x > 12, or x >= 12 when
    // equalAverage is set.
    const double dev = rule.stdDev ? *rule.stdDev * st.sd : 0;
    if (rule.aboveAverage) {
      const double limit = st.mean + dev;
      return rule.equalAverage ? x >= limit : x > limit;
    }
    const double limit = st.mean - dev;
    return rule.equalAverage ? x <= limit : x < limit;
  }
  if (type == "timePeriod") {
    if (!value.isNumber() || !rule.timePeriod) return false;
    // Dates compared in the 1900 system whatever the workbook's.
    const double d = std::floor(value.num() + (wb_.date1904 ? 1462 : 0));
    const double t = std::floor(today_);
    const std::string& p = *rule.timePeriod;
    if (p == "today") return d == t;
    if (p == "yesterday") return d == t - 1;
    if (p == "tomorrow") return d == t + 1;
    if (p == "last7Days") return d >= t - 6 && d <= t;
    // Weeks start on Sunday: on a Wednesday weekday() is 4, so the week began three days before
    // today.
    const double weekStart = t - (weekday(t) - 1);
    if (p == "thisWeek") return d >= weekStart && d <= weekStart + 6;
    if (p == "lastWeek") return d >= weekStart - 7 && d <= weekStart - 1;
    if (p == "nextWeek") return d >= weekStart + 7 && d <= weekStart + 13;
    auto dd = dateFromSerial(d), td = dateFromSerial(t);
    if (!dd || !td) return false;
    // Months are counted as year * 12 + month, so January follows December across a year and
    // lastMonth still works in January.
    const long long dm = dd->year * 12 + dd->month, tm = td->year * 12 + td->month;
    if (p == "thisMonth") return dm == tm;
    if (p == "lastMonth") return dm == tm - 1;
    if (p == "nextMonth") return dm == tm + 1;
    return false;
  }
  // Any number matches while the range holds numbers; the colour, bar or icon is worked out in
  // at().
  if (type == "colorScale" || type == "dataBar" || type == "iconSet") return value.isNumber() && !st.nums.empty();
  return false;
}

// The base style comes from the cell, otherwise from its column's style, otherwise style 0.
CfDisplay ConditionalOverlay::at(int row, int col) {
  const Cell* c = sheet_.cell(row, col);
  int id = 0;
  if (c)
    id = c->styleId;
  else if (auto cs = columnStyleAt(sheet_, col))
    id = *cs;
  return at(row, col, c ? c->value : Value(), styleAt(wb_, id));
}

CfDisplay ConditionalOverlay::at(int row, int col, const Value& value, const CellStyle& base) {
  CfDisplay out;
  out.style = base;
  std::vector<const StylePatch*> dxfs;
  std::vector<StylePatch> scaleFills;  // colour-scale colours, kept alive for dxfs
  // At most one colour-scale patch is added per rule, so this capacity means push_back never
  // reallocates and the pointers kept in dxfs stay valid.
  scaleFills.reserve(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) {
    const ConditionalRule& rule = *order_[i];
    bool concerned = false;
    for (const RangeRect& r : rule.ranges)
      if (r.contains(row, col)) {
        concerned = true;
        break;
      }
    // Testing the ranges first means a rule's statistics are gathered only for cells it covers.
    if (!concerned || !matches(i, row, col, value)) continue;
    RuleState& st = state(i);
    out.applied = true;
    if (rule.type == "colorScale" || rule.type == "dataBar" || rule.type == "iconSet") {
      // Thresholds are resolved once per rule and reused for every later cell.
      if (!st.pointsReady) {
        st.pointsReady = true;
        for (const CfThreshold& t : rule.thresholds) st.points.push_back(thresholdValue(st, t));
      }
      const double x = value.num();
      if (rule.type == "colorScale") {
        // Stops in order; below the first or above the last take its colour.
        const size_t n = std::min(st.points.size(), rule.colors.size());
        if (n < 2) continue;
        std::string color = rule.colors[0];
        if (st.points[n - 1] && x >= *st.points[n - 1]) color = rule.colors[n - 1];
        for (size_t k = 0; k + 1 < n; ++k) {
          if (!st.points[k] || !st.points[k + 1]) continue;
          const double a = *st.points[k], b = *st.points[k + 1];
          if (x >= a && x <= b) {
            color = b > a ? mix(rule.colors[k], rule.colors[k + 1], (x - a) / (b - a)) : rule.colors[k];
            break;
          }
        }
        StylePatch p;
        p.fill = std::optional<std::string>(color);
        scaleFills.push_back(p);
        dxfs.push_back(&scaleFills.back());
      } else if (rule.type == "dataBar") {
        // Only the first matching data bar is drawn. Lengths default to 10% and 90%, so with lo 0,
        // hi 100 and x 50 the bar fills 0.1 + 0.8 * 0.5 = 0.5.
        if (out.bar || st.points.size() < 2 || !st.points[0] || !st.points[1]) continue;
        const double lo = *st.points[0], hi = *st.points[1];
        const double minLen = rule.minLength.value_or(10) / 100.0, maxLen = rule.maxLength.value_or(90) / 100.0;
        // When hi equals lo, a value at or above it gets a full bar and one below it the shortest.
        double t = hi > lo ? (x - lo) / (hi - lo) : (x >= hi ? 1.0 : 0.0);
        t = std::clamp(t, 0.0, 1.0);
        out.bar = CfDataBar{minLen + (maxLen - minLen) * t, rule.colors.empty() ? "#638EC6" : rule.colors[0],
                            rule.gradient};
        if (!rule.showValue) out.showValue = false;
      } else {
        // Only the first matching icon rule is shown. The index is the highest threshold from the
        // second one on that x reaches: points 0, 33, 67 with x = 50 give 1, and x = 80 gives 2,
        // or 0 when reversed.
        if (out.icon) continue;
        const int n = iconCount(rule.iconSet);
        int index = 0;
        for (int k = 1; k < n && k < static_cast<int>(st.points.size()); ++k) {
          const auto& p = st.points[static_cast<size_t>(k)];
          if (!p) continue;
          const bool gte = rule.thresholds[static_cast<size_t>(k)].gte;
          if (gte ? x >= *p : x > *p) index = k;
        }
        if (rule.reverse) index = n - 1 - index;
        out.icon = CfIcon{rule.iconSet, index};
        if (!rule.showValue) out.showValue = false;
      }
    } else {
      // The rule's own format is pointed to; it belongs to the sheet's rule, which outlives this
      // call.
      dxfs.push_back(&rule.dxf);
    }
    // stopIfTrue keeps every lower-precedence rule, scales included, from touching this cell.
    if (rule.stopIfTrue) break;
  }
  // Formats are layered over the base in precedence order once, after all matching rules are
  // known.
  out.style = layerDifferentialFormats(base, dxfs);
  return out;
}

}  // namespace ll
