#include "engine/formula/recalc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "engine/formula/evaluator.h"
#include "engine/formula/links.h"

namespace ll {

namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Truth of a value for comparing stored booleans: FALSE, 0 and empty are false.
bool truthy(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return false;
    case ValueType::Boolean: return v.boolean();
    case ValueType::Number: return v.num() != 0;
    case ValueType::Text: return !v.str().empty();
    case ValueType::Error: return true;
  }
  return false;
}

bool numbersClose(double a, double b) {
  if (!std::isfinite(a) && !std::isfinite(b)) return true;
  double d = std::fabs(a - b);
  return d < 1e-6 || d / std::max(1.0, std::fabs(b)) < 1e-8;
}

std::string plainText(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return {};
    case ValueType::Number: return numberText(v.num());
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Text: return v.str();
    case ValueType::Error: return v.errorCode();
  }
  return {};
}

bool isEmptyText(const Value& v) { return v.isText() && v.str().empty(); }

}  // namespace

bool valuesMatch(const Value& a, const Value& b) {
  if (a.isError() && b.isError()) return a.errorCode() == b.errorCode();
  if (a.isError() || b.isError()) return false;
  if ((a.isEmpty() && b.isBlank()) || (b.isEmpty() && a.isBlank())) return true;
  if (a.isBoolean() || b.isBoolean()) return truthy(a) == truthy(b) && !isEmptyText(a) && !isEmptyText(b);
  // No value against anything not blank: the texts differ (a number's text
  // is never empty). Decided here because a formula without a stored value
  // is the common case after an edit, and number texts are not cheap.
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a.isNumber() && b.isNumber()) return numbersClose(a.num(), b.num());
  double d = 0;
  if (a.isNumber() && b.isText() && !b.str().empty() && parseNumericText(b.str(), &d)) return numbersClose(a.num(), d);
  if (b.isNumber() && a.isText() && !a.str().empty() && parseNumericText(a.str(), &d)) return numbersClose(d, b.num());
  return plainText(a) == plainText(b);
}

std::string notRecalculatedNote(const Cell& cell) {
  // Kept values are the stored ones; a formula typed here has none and
  // shows "#NAME?" instead.
  if (!cell.hasFormula() || cell.cached.isBlank() || !valuesMatch(cell.value, cell.cached)) return {};
  std::string name;
  try {
    name = parseForEvaluation(cell.formula.str())->unknownFunction;
  } catch (const FormulaError&) {
    return {};
  }
  if (name.empty()) return {};
  for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws."})
    if (name.size() > prefix.size() && toUpper(name.substr(0, prefix.size())) == toUpper(prefix))
      name.erase(0, prefix.size());
  return "not recalculated: " + toUpper(name) + " is not supported";
}

std::string functionBucket(std::string_view f) {
  size_t i = 0;
  while (i < f.size() && std::isspace(static_cast<unsigned char>(f[i]))) ++i;
  size_t j = i;
  while (j < f.size() && (std::isalnum(static_cast<unsigned char>(f[j])) || f[j] == '.')) ++j;
  if (j > i && j < f.size() && f[j] == '(') return toUpper(f.substr(i, j - i));

  // A call anywhere: a name directly followed by "(".
  bool hasCall = false;
  for (size_t k = 1; k < f.size() && !hasCall; ++k)
    hasCall = f[k] == '(' && std::isalpha(static_cast<unsigned char>(f[k - 1]));
  if (hasCall) {
    std::string up = toUpper(f);
    for (const char* w : {"SUMIF", "COUNTIF", "IFERROR", "SUM", "COUNTA", "COLORFUNCTION", "CELL"}) {
      std::string_view word(w);
      for (size_t at = up.find(word); at != std::string::npos; at = up.find(word, at + 1)) {
        bool startOk = at == 0 || !isWordChar(up[at - 1]);
        bool endOk = at + word.size() >= up.size() || !isWordChar(up[at + word.size()]);
        if (startOk && endOk) return std::string(word);
      }
    }
    return "FUNC";
  }
  if (f.find_first_of("&+-*/") != std::string_view::npos) return "ARITH";
  return "REF";
}

MatchReport recalculate(Workbook& wb) {
  // Positions first: evaluation writes into the cell maps.
  FormulaCells formulas(wb.sheets.size());
  for (size_t si = 0; si < wb.sheets.size(); ++si) {
    wb.sheets[si].cells.forEach([&](int row, int col, const Cell& c) {
      if (c.hasFormula()) formulas[si].emplace_back(row, col);
    });
  }
  return recalculate(wb, std::move(formulas));
}

MatchReport recalculate(Workbook& wb, FormulaCells formulas) {
  if (formulas.size() != wb.sheets.size()) return recalculate(wb);
  size_t count = 0;
  for (auto& cells : formulas) {
    // Evaluated, and indexed, in row-major order, each cell once.
    auto notAfter = [](const auto& a, const auto& b) { return !(a < b); };
    if (std::adjacent_find(cells.begin(), cells.end(), notAfter) != cells.end()) {
      std::sort(cells.begin(), cells.end());
      cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    }
    count += cells.size();
  }
  // The cache is shared with the copies this workbook came from and keeps
  // every shape it has seen; once most of them are gone from the workbook,
  // start a new one (the copies keep the old).
  if (!wb.parseCache || wb.parseCache->byShape.size() > 2 * count + 4096)
    wb.parseCache = std::make_shared<ParseCache>();
  // Rows copied to take new values (the workbook shares them with its undo
  // snapshots) are laid out together when there are many.
  std::optional<GridMap<Cell>::Batch> batch;
  if (count >= 1024) batch.emplace();
  auto pass = std::make_unique<PassState>();
  auto ev = std::make_unique<Evaluator>(wb, *pass);
  auto startPass = [&] {
    ev.reset();
    pass = std::make_unique<PassState>();
    pass->iterate = wb.calc.iterate;
    for (size_t si = 0; si < wb.sheets.size(); ++si) pass->index(si, formulas[si]);
    ev = std::make_unique<Evaluator>(wb, *pass);
  };
  startPass();
  if (wb.calc.iterate) {
    // Circles are computed by repeating the pass: each starts from the
    // values the last one left (the file's, on opening), until no number
    // moves by the set change or the set count of passes is reached.
    auto evaluateAll = [&] {
      for (size_t si = 0; si < wb.sheets.size(); ++si)
        for (auto [row, col] : formulas[si]) ev->evaluateCell(si, row, col);
    };
    evaluateAll();
    std::vector<Value> last;
    for (int n = 1; pass->sawCycle && n < wb.calc.iterateCount; ++n) {
      last.clear();
      for (size_t si = 0; si < wb.sheets.size(); ++si)
        for (auto [row, col] : formulas[si]) {
          const Cell* c = wb.sheets[si].cell(row, col);
          last.push_back(c ? c->value : Value());
        }
      startPass();
      evaluateAll();
      double moved = 0;
      size_t at = 0;
      for (size_t si = 0; si < wb.sheets.size(); ++si)
        for (auto [row, col] : formulas[si]) {
          const Cell* c = wb.sheets[si].cell(row, col);
          const Value now = c ? c->value : Value();
          const Value& was = last[at++];
          if (now.isNumber() && was.isNumber()) moved = std::max(moved, std::fabs(now.num() - was.num()));
          else if (!now.identical(was)) moved = HUGE_VAL;
        }
      if (moved < wb.calc.iterateDelta) break;
    }
  }
  MatchReport report;
  // Counts per bucket, gathered by the cache's interned bucket name (one
  // object per name) and merged into the report's map at the end.
  // Neighbouring formulas mostly share a bucket.
  std::unordered_map<const std::string*, FunctionMatch> buckets;
  const std::string* lastName = nullptr;
  FunctionMatch* last = nullptr;
  for (size_t si = 0; si < wb.sheets.size(); ++si) {
    for (auto [row, col] : formulas[si]) {
      // A cell without a formula only answers its value.
      Value v = ev->evaluateCell(si, row, col);
      const Cell* c = wb.sheets[si].cell(row, col);
      if (!c || !c->hasFormula()) continue;  // a formula written over
      const std::string* bucketName = nullptr;
      try {
        bucketName = cachedParse(wb, c->formula, row, col).bucket;
      } catch (const FormulaError&) {
      } catch (const std::exception&) {
      }
      if (!bucketName) {
        // Not parsed, so not in the cache.
        last = &report.byFunction[functionBucket(c->formula.str())];
        lastName = nullptr;
      } else if (bucketName != lastName) {
        last = &buckets[bucketName];
        lastName = bucketName;
      }
      FunctionMatch& bucket = *last;
      ++report.total;
      ++bucket.total;
      if (pass->get(si, row, col) & PassState::Skipped) {
        // Kept the file's value: not computed, so never counted as agreeing.
        ++report.skipped;
      } else if (valuesMatch(v, c->cached)) {
        ++report.matched;
        ++bucket.matched;
      } else if (v.isError() && !c->cached.isError()) {
        ++report.errors;
      } else {
        ++report.mismatched;
      }
    }
  }
  wb.circular = pass->sawCycle;
  for (const auto& [name, m] : buckets) {
    FunctionMatch& into = report.byFunction[*name];
    into.total += m.total;
    into.matched += m.matched;
  }
  report.percent =
      report.total == 0 ? 100.0 : std::floor(static_cast<double>(report.matched) / report.total * 10000 + 0.5) / 100;
  wb.match = report;
  return report;
}

}  // namespace ll
