#include "engine/formula/criteria.h"

#include <cmath>
#include <vector>

#include "engine/formula/collation.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/unicode.h"

namespace ll {

namespace {

std::optional<double> numberOfRest(const std::string& rest) {
  if (rest.empty()) return std::nullopt;
  double d = 0;
  if (parseNumericText(rest, &d) && std::isfinite(d)) return d;
  return std::nullopt;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

Criterion parseCriterion(const Value& v) {
  Criterion c;
  switch (v.type()) {
    case ValueType::Error:
      throw v.asError();
    case ValueType::Number:
      c.raw = numberText(v.num());
      c.number = v.num();
      return c;
    case ValueType::Boolean:
      c.raw = v.boolean() ? "TRUE" : "FALSE";
      c.number = v.boolean() ? 1 : 0;
      return c;
    case ValueType::Empty:
      c.matchNone = true;
      return c;
    case ValueType::Text:
      break;
  }
  const std::string& s = v.str();
  static const char* const ops[] = {"<=", ">=", "<>", "<", ">", "="};
  for (const char* op : ops) {
    std::string_view o(op);
    if (s.compare(0, o.size(), o) == 0) {
      c.op = op;
      c.raw = s.substr(o.size());
      c.number = numberOfRest(c.raw);
      if (c.op == "=" && hasWildcard(c.raw)) c.wildcard = c.raw;
      return c;
    }
  }
  c.raw = s;
  c.number = numberOfRest(s);
  if (hasWildcard(s)) c.wildcard = s;
  return c;
}

bool wildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point per "*": linear in practice and
  // quadratic at worst, never recursive.
  std::u16string p = toUtf16(lowerText(pattern));
  std::u16string t = toUtf16(lowerText(text));
  size_t pi = 0, ti = 0;
  size_t starP = std::u16string::npos, starT = 0;
  auto isBreak = [](char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; };
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starT = ti;
      continue;
    }
    if (pi < p.size() && ((p[pi] == u'?' && !isBreak(t[ti])) || (p[pi] != u'?' && p[pi] == t[ti]))) {
      ++pi;
      ++ti;
      continue;
    }
    // Let the last "*" swallow one more character, unless that is a line break.
    if (starP != std::u16string::npos && !isBreak(t[starT])) {
      pi = starP + 1;
      ti = ++starT;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

bool matchesCriterion(const Value& v, const Criterion& c) {
  if (c.matchNone || v.isError()) return false;
  if (c.op == "=" && c.wildcard) return wildcardMatch(*c.wildcard, toText(v));
  if (c.number) {
    if (auto n = toNumber(v)) {
      double a = *n, b = *c.number;
      if (c.op == "=") return a == b;
      if (c.op == "<>") return a != b;
      if (c.op == "<") return a < b;
      if (c.op == ">") return a > b;
      if (c.op == "<=") return a <= b;
      return a >= b;
    }
  }
  // An ordering compares like with like: a number criterion never ranks a
  // text or a blank, a text criterion never ranks a number, a logical value
  // or a blank (">5" counts no "abc", "<10" no empty cell).
  bool ordering = c.op != "=" && c.op != "<>";
  if (ordering && (c.number || !v.isText())) return false;
  std::string t = toText(v);
  if (c.op == "=") return lowerText(t) == lowerText(c.raw);
  if (c.op == "<>") return lowerText(t) != lowerText(c.raw);
  int cmp = collateCompare(t, c.raw);
  if (c.op == "<") return cmp < 0;
  if (c.op == ">") return cmp > 0;
  if (c.op == "<=") return cmp <= 0;
  return cmp >= 0;
}

}  // namespace ll
