/*
 * Evaluates spreadsheet formulas over a workbook. Formulas are parsed once per shape through a
 * cache on the workbook, and each parse records which references lie in branches that are read
 * only on a condition. A cell is evaluated depth-first with an explicit stack of frames: each
 * frame first collects the formula cells its references name, starts those, and evaluates its own
 * tree only once they have values. PassState flags (in progress, done, cycle closed, skipped) are
 * shared by every evaluation of a pass and decide what is recomputed and where a cycle is closed.
 * The file also holds the coercion, comparison and operator rules that the evaluation uses.
 */
#include "engine/formula/evaluator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/formula/collation.h"
#include "engine/formula/functions.h"
#include "engine/formula/links.h"
#include "engine/formula/recalc.h"
#include "engine/formula/unicode.h"

namespace ll {

// ---- parsing through the cache ----

std::shared_ptr<const ParsedFormula> parseForEvaluation(std::string_view formula) {
  // Builds the tree and then walks it once. The walk fills three things: the refs list with a
  // parallel conditional flag per entry, hasExternal, and the first unknown function name met in
  // pre-order.
  auto pf = std::make_shared<ParsedFormula>();
  pf->tree = parseFormula(formula);
  // Pre-order, arguments left to right (walkTree's order), noting whether
  // each node lies in a branch that is evaluated only on a condition.
  std::vector<std::pair<const FormulaNode*, bool>> stack{{pf->tree.get(), false}};
  while (!stack.empty()) {
    auto [np, cond] = stack.back();
    stack.pop_back();
    const FormulaNode& n = *np;
    // refs and conditional are pushed together, so they stay the same length. collectTargets reads
    // conditional[i] for refs[i].
    if (n.kind == NodeKind::Ref || n.kind == NodeKind::Range) {
      pf->refs.push_back(&n);
      pf->conditional.push_back(cond ? 1 : 0);
      if (n.external) pf->hasExternal = true;
    }
    // Only the first unknown name is kept. finish then tests only whether the field is non-empty.
    if (n.kind == NodeKind::Call && pf->unknownFunction.empty() && !isKnownFunction(n.text))
      pf->unknownFunction = n.text;
    switch (n.kind) {
      case NodeKind::Unary:
      case NodeKind::Percent:
        if (n.expr) stack.push_back({n.expr.get(), cond});
        break;
      case NodeKind::Binary:
        // The right child is pushed before the left so that the left is popped, and recorded,
        // first.
        if (n.right) stack.push_back({n.right.get(), cond});
        if (n.left) stack.push_back({n.left.get(), cond});
        break;
      case NodeKind::Call: {
        // Arguments after the first of these are read only when chosen.
        static const char* const kBranching[] = {"IF", "IFERROR", "IFNA", "IFS", "SWITCH", "CHOOSE"};
        bool branching = false;
        if (n.kind == NodeKind::Call)
          for (const char* b : kBranching) branching = branching || n.text == b;
        // Arguments are pushed last to first so that the first pops first. Any argument after the
        // first of a branching call is conditional, and the flag is passed down to everything
        // beneath it. For IF(A1,B1,C1), A1 is read for sure, while B1, C1 and any reference nested
        // inside them are conditional.
        for (size_t i = n.args.size(); i-- > 0;) stack.push_back({n.args[i].get(), cond || (branching && i > 0)});
        break;
      }
      case NodeKind::Array:
      case NodeKind::Union:
        for (auto it = n.args.rbegin(); it != n.args.rend(); ++it) stack.push_back({it->get(), cond});
        break;
      default:
        break;
    }
  }
  return pf;
}

std::string formulaShape(const FormulaNode& tree, int row, int col) {
  // Pre-order, every field of every node, lengths before texts, so that two
  // keys are equal only for trees that differ by nothing but a move of
  // their relative references.
  std::string k;
  // Writes the raw eight bytes of the value. The keys are only compared with other keys built the
  // same way, so byte order does not matter.
  auto putInt = [&](int64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    k.append(b, 8);
  };
  auto putStr = [&](const std::string& t) {
    putInt(static_cast<int64_t>(t.size()));
    k += t;
  };
  // An absolute coordinate keeps its value, and a relative one stores its offset from the
  // formula's own cell. For =A1 in B1 the key holds row 1-1=0 and column 1-2=-1, and =A2 in B2
  // gives 2-2=0 and 1-2=-1, so the two keys are equal.
  auto coord = [&](int v, bool abs, int base) {
    k += abs ? 'a' : 'r';
    putInt(abs ? v : static_cast<int64_t>(v) - base);
  };
  std::vector<const FormulaNode*> stack{&tree};
  while (!stack.empty()) {
    const FormulaNode* n = stack.back();
    stack.pop_back();
    // A missing child writes a marker of its own, so a tree with an empty operand cannot match one
    // that has an operand there.
    if (!n) {
      k += '0';
      continue;
    }
    // Each node starts with a letter derived from its kind, so nodes of different kinds never
    // share a key.
    k += static_cast<char>('A' + static_cast<int>(n->kind));
    switch (n->kind) {
      case NodeKind::Number: {
        int64_t bits = 0;
        // The bit pattern of the double is stored, not its printed text, so two numbers count as
        // equal only when their bits match.
        std::memcpy(&bits, &n->number, 8);
        putInt(bits);
        break;
      }
      case NodeKind::String:
      case NodeKind::Error: putStr(n->text); break;
      case NodeKind::Boolean: k += n->boolean ? '1' : '0'; break;
      case NodeKind::Ref:
      case NodeKind::Range:
        if (n->sheet) {
          k += 's';
          putStr(*n->sheet);
        } else {
          k += '-';
        }
        if (n->sheet2) {
          k += 't';
          putStr(*n->sheet2);
        }
        if (n->external) {
          k += 'x';
          putStr(n->external->file);
          k += n->external->path ? 'p' : '-';
          if (n->external->path) putStr(*n->external->path);
          k += n->external->index ? 'i' : '-';
          if (n->external->index) putInt(*n->external->index);
        } else {
          k += '-';
        }
        if (n->kind == NodeKind::Ref) {
          coord(n->row, n->absRow, row);
          coord(n->col, n->absCol, col);
        } else {
          coord(n->r1, n->absRow, row);
          coord(n->c1, n->absCol, col);
          coord(n->r2, n->absRow2, row);
          coord(n->c2, n->absCol2, col);
        }
        break;
      case NodeKind::Unary:
        putStr(n->op);
        stack.push_back(n->expr.get());
        break;
      case NodeKind::Percent: stack.push_back(n->expr.get()); break;
      case NodeKind::Binary:
        putStr(n->op);
        stack.push_back(n->right.get());
        stack.push_back(n->left.get());
        break;
      case NodeKind::Call:
      case NodeKind::Union:
        putStr(n->text);
        putInt(static_cast<int64_t>(n->args.size()));
        for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) stack.push_back(it->get());
        break;
      case NodeKind::Array:
        // An array literal's row and col are written as they stand, not relative to the cell.
        putInt(n->row);
        putInt(n->col);
        for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) stack.push_back(it->get());
        break;
      case NodeKind::Name:
        putStr(n->sheet ? *n->sheet : std::string("\x01"));
        putStr(n->text);
        break;
      case NodeKind::StructRef:
        putStr(n->text);
        putStr(n->op);
        putInt(static_cast<int64_t>(n->names.size()));
        for (const auto& c : n->names) putStr(c);
        break;
      case NodeKind::Missing: break;
    }
  }
  return k;
}

ParseCache::ParseCache() {
  // A process-wide counter starting at 1 gives each cache its own id. A memo whose owner equals
  // the id was filled by this cache, and relaxed ordering is enough because only uniqueness is
  // needed.
  static std::atomic<uint64_t> next{1};
  id = next.fetch_add(1, std::memory_order_relaxed);
}

// Tries the memo on the string first. Otherwise it parses, computes the shape relative to (row,
// col) and reuses any parse stored under an equal shape, along with the offset from the cell that
// stored it. Example: =A1+1 is first stored from B1 (1,2). The same text in B5 finds that shape,
// giving dr=4 and dc=0, so its relative A1 is read as A5.
FormulaUse cachedParse(Workbook& wb, const SharedStr& formula, int row, int col) {
  if (!wb.parseCache) wb.parseCache = std::make_shared<ParseCache>();
  ParseCache& cache = *wb.parseCache;
  SharedStr::Memo& memo = formula.memo();
  // The memo belongs to the string object and holds its offsets, so a hit returns them without
  // looking at row and col. noteMovedFormula keeps them current when a formula moves.
  if (memo.owner == cache.id)
    return FormulaUse{static_cast<const ParsedFormula*>(memo.first), memo.x, memo.y,
                      static_cast<const std::string*>(memo.second)};
  // A parse that throws leaves neither a memo nor a cache entry, so the next call parses again.
  auto pf = parseForEvaluation(formula.str());  // throws: failures are not kept
  std::string key = formulaShape(*pf->tree, row, col);
  FormulaUse use;
  auto it = cache.byShape.find(key);
  if (it != cache.byShape.end()) {
    use.parsed = it->second.parsed.get();
    use.dr = row - it->second.row;
    use.dc = col - it->second.col;
  } else {
    // A new shape is stored with the cell it came from, and its own offset is zero.
    use.parsed = pf.get();
    cache.byShape.emplace(std::move(key), ParseCache::Shape{std::move(pf), row, col});
  }
  // The pointer goes to the element held in the cache's buckets set, so formulas whose
  // functionBucket text is equal share one pointer.
  use.bucket = &*cache.buckets.insert(functionBucket(formula.str())).first;
  memo = SharedStr::Memo{cache.id, use.parsed, use.bucket, use.dr, use.dc};
  return use;
}

void noteMovedFormula(Workbook& wb, const SharedStr& moved, const FormulaUse& from, int dr, int dc) {
  if (!wb.parseCache || !from.parsed) return;
  // The moved string gets the same parse with its offset shifted by the move, so it is not parsed
  // again. An offset of dr=4 moved down 2 rows becomes 6.
  moved.memo() = SharedStr::Memo{wb.parseCache->id, from.parsed, from.bucket, from.dr + dr, from.dc + dc};
}

// ---- pass state ----

void PassState::index(size_t sheet, const std::vector<std::pair<int, int>>& cells) {
  // Builds a row-indexed table of the given cells, which must be sorted by row and then by column:
  // the first and last entries fix the row span, and slot searches each row's columns in order.
  // For (3,1),(3,4),(5,2), firstRow is 3 and the row counts [0,2,0,1] sum up to rowStart
  // [0,2,2,3], so row 5's columns are cols[2..3).
  if (sheet >= dense_.size()) dense_.resize(sheet + 1);
  Dense& d = dense_[sheet];
  // Resets the entry so that an empty list leaves no rows from an earlier index.
  d = Dense{};
  if (cells.empty()) return;
  d.firstRow = cells.front().first;
  int rows = cells.back().first - d.firstRow + 1;
  d.rowStart.assign(static_cast<size_t>(rows) + 1, 0);
  d.cols.reserve(cells.size());
  for (auto [row, col] : cells) {
    ++d.rowStart[static_cast<size_t>(row - d.firstRow) + 1];
    d.cols.push_back(col);
  }
  for (size_t r = 1; r < d.rowStart.size(); ++r) d.rowStart[r] += d.rowStart[r - 1];
  // Every indexed cell starts with flags 0, meaning not started.
  d.flags.assign(cells.size(), 0);
}

// Returns the index into cols and flags, or -1 for a row outside the span or a column not in the
// row. A row of up to 16 entries is scanned; a longer row is searched by binary search.
ptrdiff_t PassState::Dense::slot(int row, int col) const {
  if (row < firstRow || static_cast<size_t>(row - firstRow) + 1 >= rowStart.size()) return -1;
  const int32_t* b = cols.data() + rowStart[row - firstRow];
  const int32_t* e = cols.data() + rowStart[row - firstRow + 1];
  const int32_t* p = e - b <= 16 ? std::find(b, e, col) : std::lower_bound(b, e, col);
  return p != e && *p == col ? p - cols.data() : -1;
}

uint8_t PassState::get(size_t sheet, int row, int col) const {
  // Once the pass is settled, every cell reads as done without any lookup.
  if (settled) return Done;
  if (sheet < dense_.size())
    if (ptrdiff_t i = dense_[sheet].slot(row, col); i >= 0) return dense_[sheet].flags[i];
  const uint8_t* f = sheet < other_.size() ? other_[sheet].find(packAddr(row, col)) : nullptr;
  if (f) return *f;
  // A cell that is neither indexed nor recorded counts as done when only indexed cells take part,
  // and as not started otherwise.
  return onlyIndexed ? Done : 0;
}

// Returns a writable flag, creating an entry in the per-sheet map for a cell outside the index.
// Callers set flags through this reference.
uint8_t& PassState::at(size_t sheet, int row, int col) {
  if (sheet < dense_.size())
    if (ptrdiff_t i = dense_[sheet].slot(row, col); i >= 0) return dense_[sheet].flags[i];
  if (sheet >= other_.size()) other_.resize(sheet + 1);
  return other_[sheet][packAddr(row, col)];
}

// ---- coercions ----

bool isFormulaError(const Value& v) { return v.isError(); }

Value finiteNumber(double d) {
  if (!std::isfinite(d)) throw FormulaError(errc::NUM, "The result is not a finite number");
  return Value::number(d);
}

// Empty and error values give no number. operate treats an empty cell as 0 itself, before it calls
// this.
std::optional<double> toNumber(const Value& v) {
  switch (v.type()) {
    case ValueType::Number:
      if (std::isfinite(v.num())) return v.num();
      return std::nullopt;
    case ValueType::Boolean:
      return v.boolean() ? 1.0 : 0.0;
    case ValueType::Text: {
      double d = 0;
      if (parseNumericText(v.str(), &d) && std::isfinite(d)) return d;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// An error operand is thrown rather than turned into text, so "&" with an error operand leaves
// through the exception.
std::string toText(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return {};
    case ValueType::Error: throw v.asError();
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Number: return numberText(v.num());
    case ValueType::Text: return v.str();
  }
  return {};
}

// Text is read case-insensitively as TRUE or FALSE. Blank text is false, and numeric text is true
// when it is not zero, so "0" is false. Any other text, such as "abc", is true.
bool toBool(const Value& v) {
  switch (v.type()) {
    case ValueType::Error: throw v.asError();
    case ValueType::Boolean: return v.boolean();
    case ValueType::Number: return v.num() != 0;
    case ValueType::Empty: return false;
    case ValueType::Text: {
      const std::string& s = v.str();
      std::string low = lowerText(s);
      if (low == "true") return true;
      if (low == "false") return false;
      if (isAllWhitespace(s)) return false;
      double d = 0;
      if (parseNumericText(s, &d) && std::isfinite(d)) return d != 0;
      return true;
    }
  }
  return false;
}

int compareValues(const Value& a0, const Value& b0) {
  // Excel's order: an empty cell reads as the other side's kind of nothing
  // (0, the empty text, FALSE); then numbers before texts before booleans,
  // so the text "5" is not the number 5 and TRUE is not 1.
  auto nothingLike = [](const Value& other) {
    if (other.isNumber()) return Value::number(0);
    if (other.isBoolean()) return Value::boolean(false);
    return Value::text("");
  };
  // An empty side takes the other side's kind of nothing. So empty against 5 compares 0 with 5 and
  // gives -1, and empty against "a" compares "" with "a".
  const Value a = a0.isEmpty() ? nothingLike(b0) : a0;
  const Value b = b0.isEmpty() ? nothingLike(a0) : b0;
  auto rank = [](const Value& v) { return v.isNumber() ? 0 : v.isText() ? 1 : 2; };
  // The text "5" against the number 5 has rank 1 against 0, so the text is greater.
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (a.isNumber()) return a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
  if (a.isBoolean()) return a.boolean() == b.boolean() ? 0 : a.boolean() ? 1 : -1;
  // Character code order of the lower-cased texts; UTF-8 byte order is code
  // point order, which is what such a comparison means.
  std::string ta = lowerText(toText(a)), tb = lowerText(toText(b));
  int c = ta.compare(tb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Value operate(const std::string& op, const Value& a, const Value& b) {
  // "&" is handled before the error checks; toText throws for an error operand.
  if (op == "&") {
    std::string s = toText(a);
    s += toText(b);
    return Value::text(std::move(s));
  }
  if (a.isError()) return a;
  if (b.isError()) return b;
  char c0 = op[0];
  // Every comparison operator starts with '=', '<' or '>'. After the five tests, the only one left
  // is ">=".
  if (c0 == '=' || c0 == '<' || c0 == '>') {
    int c = compareValues(a, b);
    if (op == "=") return Value::boolean(c == 0);
    if (op == "<>") return Value::boolean(c != 0);
    if (op == "<") return Value::boolean(c < 0);
    if (op == ">") return Value::boolean(c > 0);
    if (op == "<=") return Value::boolean(c <= 0);
    return Value::boolean(c >= 0);
  }
  // An empty cell counts as 0; an empty text is a text like any other.
  auto operand = [](const Value& v) -> std::optional<double> { return v.isEmpty() ? 0.0 : toNumber(v); };
  std::optional<double> x = operand(a), y = operand(b);
  if (!x) return Value::error(errc::VALUE, "Not a number: " + toText(a));
  if (!y) return Value::error(errc::VALUE, "Not a number: " + toText(b));
  auto finite = [](double d) {
    return std::isfinite(d) ? Value::number(d) : Value::error(errc::NUM, "The result is not a finite number");
  };
  switch (c0) {
    case '+': return finite(*x + *y);
    case '-': return finite(*x - *y);
    case '*': return finite(*x * *y);
    // Division by zero is tested before dividing, so it gives #DIV/0! rather than an infinite
    // result.
    case '/': return *y == 0 ? Value::error(errc::DIV0) : finite(*x / *y);
    // A power that overflows, or one with no real result, is not finite and becomes #NUM!.
    case '^': return finite(std::pow(*x, *y));
  }
  return Value::error(errc::VALUE, "Unknown operator " + op);
}

// The throwing form of operate, used inside evaluation, where errors travel as exceptions.
Value applyOperator(const std::string& op, const Value& a, const Value& b) {
  Value v = operate(op, a, b);
  if (v.isError()) throw v.asError();
  return v;
}

// ---- positions of a rectangle ----

std::pair<int, int> masterOf(const Sheet& sheet, int row, int col) {
  // A position inside a merged area maps to that area's master cell, and any other position maps
  // to itself.
  if (const MergeRef* m = sheet.mergeMaster.find(row, col)) return {m->row, m->col};
  return {row, col};
}

// Calls f once for each position in the rectangle that holds a cell or is covered by a merge, in
// ascending row order. Positions of a merge inside the rectangle are visited even where no cell is
// stored.
void forEachOccupied(const Sheet& sheet, const RangeRect& rect, const std::function<void(int, int)>& f) {
  RangeRect r = rect.normalized();
  // A rectangle that ends before row 1 or column 1 holds nothing.
  if (r.r2 < 1 || r.c2 < 1) return;
  std::vector<RangeRect> covered;
  for (const RangeRect& m0 : sheet.merges) {
    RangeRect m = m0.normalized();
    // x is the part of the merge inside the rectangle. Only merges that overlap it are kept.
    RangeRect x{std::max(m.r1, r.r1), std::max(m.c1, r.c1), std::min(m.r2, r.r2), std::min(m.c2, r.c2)};
    if (x.r1 <= x.r2 && x.c1 <= x.c2) covered.push_back(x);
  }
  if (covered.empty()) {
    sheet.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell&) {
      if (col >= r.c1 && col <= r.c2) f(row, col);
    });
    return;
  }
  // Rows that hold cells or merged positions, then per row the union of both.
  std::vector<int> rows;
  sheet.cells.forEachInRows(r.r1, r.r2, [&](int row, int col, const Cell&) {
    // Checking only the last row pushed works when a row's cells come together. The sort and
    // unique calls that follow remove any repeats left over.
    if (col >= r.c1 && col <= r.c2 && (rows.empty() || rows.back() != row)) rows.push_back(row);
  });
  for (const RangeRect& x : covered)
    for (int row = x.r1; row <= x.r2; ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<int> cols;
  for (int row : rows) {
    cols.clear();
    for (const auto& e : sheet.cells.rowEntries(row))
      if (e.col >= r.c1 && e.col <= r.c2) cols.push_back(e.col);
    for (const RangeRect& x : covered)
      if (row >= x.r1 && row <= x.r2)
        for (int col = x.c1; col <= x.c2; ++col) cols.push_back(col);
    // Columns from cells and from merges can repeat, so they are sorted and made unique before f
    // is called.
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int col : cols) f(row, col);
  }
}

// ---- the evaluator ----

Value EvalContext::eval(const FormulaNode& node) const { return evaluator.evaluateNode(node, currentSheet); }
Value EvalContext::eval(const FormulaNode& node, const std::string& sheet) const {
  return evaluator.evaluateNode(node, sheet);
}
Value EvalContext::getComputed(const std::string& sheet, int row, int col,
                               const std::optional<ExternalBookRef>& external) const {
  return evaluator.getComputed(sheet, row, col, external);
}

Evaluator::Evaluator(Workbook& wb, PassState& pass) : wb_(wb), pass_(pass) {}

std::optional<size_t> Evaluator::findSheet(const std::string& name) {
  // A one-entry cache serves repeated lookups of the same name. Misses are stored too, so a name
  // that is missing is not searched for again.
  if (haveLast_ && name == lastName_) return lastSheet_;
  auto it = sheetCache_.find(name);
  if (it != sheetCache_.end()) {
    lastName_ = name;
    lastSheet_ = it->second;
    haveLast_ = true;
    return it->second;
  }
  std::optional<size_t> found;
  for (size_t i = 0; i < wb_.sheets.size() && !found; ++i)
    if (wb_.sheets[i].name == name) found = i;
  if (!found) {
    std::string low = lowerText(name);
    // Falls back to a case-insensitive match only when no exact match exists, and takes the first
    // sheet that matches.
    for (size_t i = 0; i < wb_.sheets.size() && !found; ++i)
      if (lowerText(wb_.sheets[i].name) == low) found = i;
  }
  sheetCache_.emplace(name, found);
  return found;
}

std::pair<int, int> Evaluator::refCell(const FormulaNode& n) const {
  // Relative coordinates are shifted by dr_ and dc_, which OffsetScope sets from the FormulaUse. A
  // parse stored at B1 that names A1, used with dr=4, reads A5.
  return {n.absRow ? n.row : n.row + dr_, n.absCol ? n.col : n.col + dc_};
}

RangeRect Evaluator::rangeRect(const FormulaNode& n) const {
  return RangeRect{n.absRow ? n.r1 : n.r1 + dr_, n.absCol ? n.c1 : n.c1 + dc_, n.absRow2 ? n.r2 : n.r2 + dr_,
                   n.absCol2 ? n.c2 : n.c2 + dc_};
}

void Evaluator::store(size_t sheet, int row, int col, Value v) {
  // A value that did not change is not written: writing would copy the
  // storage this workbook shares with its undo snapshots.
  const Cell* now = wb_.sheets[sheet].cell(row, col);
  // Nothing is written for a cell that does not exist.
  if (!now || now->value.identical(v)) return;
  if (Cell* c = wb_.sheets[sheet].cellMut(row, col)) c->value = std::move(v);
}

namespace {
Value cycleValue() { return Value::error(errc::VALUE, "Circular reference"); }
}  // namespace

// Starts a frame, or returns nothing when the cell is not a formula or gets its value at once (a
// failed parse, or external links that are not loaded). InProgress is set before parsing. The
// frame's next and end both start at the current size of targets_, and collectTargets moves end
// past the targets it adds.
std::optional<Evaluator::Frame> Evaluator::begin(size_t sheet, int row, int col) {
  const Cell* c = wb_.sheets[sheet].cell(row, col);
  if (!c || !c->hasFormula()) return std::nullopt;
  uint8_t& fl = pass_.at(sheet, row, col);
  fl |= PassState::InProgress;
  FormulaUse use;
  try {
    use = cachedParse(wb_, c->formula, row, col);
  } catch (const FormulaError& e) {
    store(sheet, row, col, Value::error(e));
    // Done replaces InProgress outright, so a failed parse is never taken for a cycle.
    pass_.at(sheet, row, col) = PassState::Done;
    return std::nullopt;
  } catch (const std::exception& e) {
    store(sheet, row, col, Value::error(errc::VALUE, e.what()));
    pass_.at(sheet, row, col) = PassState::Done;
    return std::nullopt;
  }
  // Only a formula with an external reference is affected, and only when an external mode is set
  // to something other than "live".
  if (use.parsed->hasExternal && wb_.externalMode && *wb_.externalMode != "live") {
    // Links not loaded: keep what the file showed.
    Value v = !c->cached.isBlank() ? c->cached : !c->value.isBlank() ? c->value : Value::error(errc::NA);
    store(sheet, row, col, std::move(v));
    pass_.at(sheet, row, col) = PassState::Done;
    return std::nullopt;
  }
  Frame f{sheet, row, col, use, targets_.size(), targets_.size()};
  collectTargets(f);
  return f;
}

// Appends to targets_ the formula cells that this frame's references name, mapped to their merge
// masters, and skips cells already done or closing a cycle. Each target keeps its reference's
// conditional flag. The same cell can be appended more than once; the flag check in evaluateCell
// skips the later copies.
void Evaluator::collectTargets(Frame& f) {
  const std::string& here = wb_.sheets[f.sheet].name;
  bool conditional = false;
  auto consider = [&](size_t si, int row, int col) {
    const Sheet& s = wb_.sheets[si];
    auto [mr, mc] = masterOf(s, row, col);
    const Cell* c = s.cell(mr, mc);
    if (!c || !c->hasFormula()) return;
    if (pass_.get(si, mr, mc) & (PassState::Done | PassState::CycleClosed)) return;
    targets_.push_back({si, mr, mc, conditional});
  };
  // Makes refCell and rangeRect apply this use's offsets while the references are resolved.
  OffsetScope at(*this, f.use);
  const auto& refs = f.use.parsed->refs;
  for (size_t i = 0; i < refs.size(); ++i) {
    const FormulaNode* n = refs[i];
    conditional = i < f.use.parsed->conditional.size() && f.use.parsed->conditional[i];
    if (n->external) continue;
    auto si = findSheet(n->sheet ? *n->sheet : here);
    if (!si) continue;
    if (n->kind == NodeKind::Ref) {
      auto [row, col] = refCell(*n);
      consider(*si, row, col);
    } else {
      RangeRect rect = rangeRect(*n);
      // Small ranges are cheaper to walk than to remember.
      if ((static_cast<int64_t>(rect.r2) - rect.r1 + 1) * (static_cast<int64_t>(rect.c2) - rect.c1 + 1) <= 256) {
        forEachOccupied(wb_.sheets[*si], rect, [&](int row, int col) { consider(*si, row, col); });
      } else {
        for (auto [row, col] : formulaCellsIn(*si, rect)) consider(*si, row, col);
      }
    }
  }
  f.end = targets_.size();
}

// Lists the formula cells (as merge masters) in a rectangle, remembered per sheet and rectangle
// for as long as this Evaluator lives. Many formulas over A:A therefore walk the column once. The
// reference returned points into that map.
const std::vector<std::pair<int, int>>& Evaluator::formulaCellsIn(size_t si, const RangeRect& rect) {
  AreaKey key{si, rect.r1, rect.c1, rect.r2, rect.c2};
  auto it = formulaCells_.find(key);
  if (it != formulaCells_.end()) return it->second;
  std::vector<std::pair<int, int>> cells;
  const Sheet& s = wb_.sheets[si];
  forEachOccupied(s, rect, [&](int row, int col) {
    auto [mr, mc] = masterOf(s, row, col);
    const Cell* c = s.cell(mr, mc);
    if (c && c->hasFormula()) cells.emplace_back(mr, mc);
  });
  return formulaCells_.emplace(key, std::move(cells)).first->second;
}

// Evaluates a parse at a given position with the given offsets and returns errors as values. The
// caller's current position is restored afterwards, so this can run inside another evaluation.
// Unlike finish, it stores nothing and leaves an empty result as it is.
Value Evaluator::evaluateFormulaAt(const ParsedFormula& formula, const std::string& sheet, int row, int col, int dr,
                                   int dc) {
  int savedRow = curRow_, savedCol = curCol_;
  curRow_ = row;
  curCol_ = col;
  Value v;
  try {
    FormulaUse use;
    use.parsed = &formula;
    use.dr = dr;
    use.dc = dc;
    OffsetScope at(*this, use);
    v = evaluateNode(*formula.tree, sheet);
  } catch (const FormulaError& e) {
    v = Value::error(e);
  } catch (const NotRecalculated& e) {
    v = Value::error(errc::NAME, e.name);
  } catch (const std::exception& e) {
    v = Value::error(errc::VALUE, e.what());
  }
  curRow_ = savedRow;
  curCol_ = savedCol;
  return v;
}

void Evaluator::finish(Frame& f) {
  const Sheet& sheet = wb_.sheets[f.sheet];
  // An array formula anchored at this cell is finished by finishArray instead.
  if (!sheet.arrayFormulas.empty()) {
    auto it = sheet.arrayFormulas.find({f.row, f.col});
    if (it != sheet.arrayFormulas.end()) {
      finishArray(f, it->second);
      return;
    }
  }
  Value v;
  uint8_t flags = PassState::Done;
  if (!f.use.parsed->unknownFunction.empty()) {
    // A function we lack: a cell read from a file keeps what the file
    // showed (its dependants compute from it); one typed here has no such
    // value and evaluates to "#NAME?".
    if (keepsFileValue(f.sheet, f.row, f.col)) {
      // The cell keeps its file value and is marked Skipped as well as Done.
      store(f.sheet, f.row, f.col, sheet.cell(f.row, f.col)->cached);
      pass_.at(f.sheet, f.row, f.col) = PassState::Done | PassState::Skipped;
      return;
    }
  }
  int savedRow = curRow_, savedCol = curCol_;
  curRow_ = f.row;
  curCol_ = f.col;
  try {
    OffsetScope at(*this, f.use);
    v = evaluateNode(*f.use.parsed->tree, sheet.name);
    // An empty result shows as 0, so =A1 over an empty A1 gives 0.
    if (v.isEmpty()) v = Value::number(0);
    if (v.isNumber() && !std::isfinite(v.num())) v = Value::error(errc::NUM, "The result is not a finite number");
  } catch (const FormulaError& e) {
    v = Value::error(e);
  } catch (const NotRecalculated& e) {
    // A name over another workbook that is not loaded: keep what the file showed.
    if (keepsFileValue(f.sheet, f.row, f.col)) {
      v = sheet.cell(f.row, f.col)->cached;
      flags |= PassState::Skipped;
    } else {
      v = Value::error(errc::NAME, e.name);
    }
  } catch (const std::exception& e) {
    v = Value::error(errc::VALUE, e.what());
  }
  curRow_ = savedRow;
  curCol_ = savedCol;
  // The flags are written after the store and replace InProgress, together with any CycleClosed
  // the cell carried.
  store(f.sheet, f.row, f.col, std::move(v));
  pass_.at(f.sheet, f.row, f.col) = flags;
}

// Tells whether a cell should keep the value its file showed. This needs a non-blank cached value
// and a formula that has not changed since the file was read.
bool Evaluator::keepsFileValue(size_t si, int row, int col) {
  const Sheet& s = wb_.sheets[si];
  const Cell* c = s.cell(row, col);
  if (!c || c->cached.isBlank()) return false;
  // The pass that opens a file: every formula is the file's own.
  if (!wb_.savedCells) return wb_.sourceBytes != nullptr;
  auto it = wb_.savedCells->find(s.sourcePart);
  if (s.sourcePart.empty() || it == wb_.savedCells->end()) return false;
  const Cell* saved = it->second.find(row, col);
  // Compares against the saved copy of this sheet's part at the same position. A changed or new
  // formula does not keep its file value.
  return saved && saved->formula == c->formula;
}

// Returns the value of one cell, computing it and any formula cells it depends on first. Values
// are returned from the cell after storing, and pass flags make a second call for the same cell
// cheap.
Value Evaluator::evaluateCell(size_t sheet, int row, int col) {
  if (sheet >= wb_.sheets.size()) return Value();
  const Cell* c = wb_.sheets[sheet].cell(row, col);
  if (!c) return Value();
  if (!c->hasFormula()) return c->value;
  uint8_t fl = pass_.get(sheet, row, col);
  if (fl & (PassState::Done | PassState::CycleClosed)) return c->value;
  // Reaching a cell that is still in progress through a direct read closes a cycle. When
  // iterating, the cell's last value is used; otherwise #VALUE! is stored and returned.
  if (fl & PassState::InProgress) {
    pass_.at(sheet, row, col) |= PassState::CycleClosed;
    pass_.sawCycle = true;
    if (pass_.iterate) return c->value;
    store(sheet, row, col, cycleValue());
    return cycleValue();
  }

  // Depth-first over precedents with an explicit stack: a frame evaluates
  // its tree only once every formula cell it names has a value.
  // Evaluation can come back here (a function reading a cell that was not
  // among the precedents); the targets of the outer call stay below `base`.
  const size_t base = targets_.size();
  std::optional<Frame> first = begin(sheet, row, col);
  if (first && first->next == first->end) {
    // Nothing to evaluate first (the usual case once the cells before have
    // been): no stack.
    finish(*first);
    // Drops the targets begin added (none, or only ones already settled) so targets_ is back at
    // base.
    targets_.resize(base);
    first.reset();
  }
  std::vector<Frame> stack;
  if (first) stack.push_back(std::move(*first));
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.end) {
      Target t = targets_[f.next++];
      uint8_t tf = pass_.get(t.sheet, t.row, t.col);
      // A target can settle after it was collected, because another frame evaluated it in the
      // meantime.
      if (tf & (PassState::Done | PassState::CycleClosed)) continue;
      if (tf & PassState::InProgress) {
        // Precedents are started ahead of need, so a way back to a cell in
        // progress is a cycle only if every step of it is read for sure. A
        // step through a branch that may not be taken (=IF(FALSE,B1,1)
        // with B1 =A1) is left to the evaluation itself: the target is
        // not started ahead, and frames started through such a step are
        // put back, to be evaluated when (and if) something reads them.
        if (t.conditional) continue;
        // Finds the frame of the target on the stack. If it is not there (it is in progress in an
        // outer call), from stays 0 and every frame is checked.
        size_t from = 0;
        for (size_t k = stack.size(); k-- > 0;)
          if (stack[k].sheet == t.sheet && stack[k].row == t.row && stack[k].col == t.col) {
            from = k + 1;
            break;
          }
        // weak is the lowest frame above the target that was started through a conditional
        // reference.
        size_t weak = stack.size();
        for (size_t k = from; k < stack.size(); ++k)
          if (stack[k].conditional) {
            weak = k;
            break;
          }
        // Frames from weak upward go back to not started, and their targets are dropped. The frame
        // below has already moved past the conditional target, so that target is evaluated only if
        // its branch is read. Example: A1 =IF(FALSE,B1,1), B1 =C1, C1 =A1*10. C1 meets A1 in
        // progress, B1 was started conditionally, so B1 and C1 are put back and A1 evaluates to 1.
        if (weak < stack.size()) {
          for (size_t k = weak; k < stack.size(); ++k) pass_.at(stack[k].sheet, stack[k].row, stack[k].col) = 0;
          targets_.resize(stack[weak - 1].end);
          stack.resize(weak);
          continue;
        }
        // A cycle: the cell that closes it reads "#VALUE!" from now on (its
        // last value when iterating); the evaluations in progress go on
        // with that value.
        if (!pass_.iterate) store(t.sheet, t.row, t.col, cycleValue());
        pass_.at(t.sheet, t.row, t.col) |= PassState::CycleClosed;
        pass_.sawCycle = true;
        continue;
      }
      if (auto next = begin(t.sheet, t.row, t.col)) {
        // A frame carries the flag of the reference that started it; the weak search above reads
        // it.
        next->conditional = t.conditional;
        stack.push_back(std::move(*next));
      }
      continue;
    }
    finish(f);
    // A frame's targets sit above its parent's end, so resizing to the parent's end, or to base
    // for the last frame, removes only its own.
    targets_.resize(stack.size() > 1 ? stack[stack.size() - 2].end : base);
    stack.pop_back();
  }
  const Cell* done = wb_.sheets[sheet].cell(row, col);
  return done ? done->value : Value();
}

Value Evaluator::evaluateCell(const std::string& sheetName, int row, int col) {
  auto si = findSheet(sheetName);
  // An unknown sheet gives #REF! as a value here, while getComputed throws.
  if (!si) return Value::error(errc::REF);
  return evaluateCell(*si, row, col);
}

// Reads a cell for a formula. External references go to the link reader. A position inside a merge
// reads the master cell. Plain values and settled formulas are returned without evaluation.
Value Evaluator::getComputed(const std::string& sheetName, int row, int col,
                             const std::optional<ExternalBookRef>& external) {
  if (external) return readLinkedCell(wb_, *external, sheetName, row, col);
  auto si = findSheet(sheetName);
  if (!si) throw FormulaError(errc::REF, "No sheet named " + sheetName);
  const Sheet& s = wb_.sheets[*si];
  auto [mr, mc] = masterOf(s, row, col);
  const Cell* c = s.cell(mr, mc);
  if (!c) return Value();
  if (!c->hasFormula()) return c->value;
  if (pass_.get(*si, mr, mc) & (PassState::Done | PassState::CycleClosed)) return c->value;
  return evaluateCell(*si, mr, mc);
}

// Applies nested unary operators and percents without recursion. The innermost operand is
// evaluated first, and the operators are then applied from the inside out.
Value Evaluator::evalUnaryChain(const FormulaNode& node, const std::string& sheet) {
  std::vector<const FormulaNode*> chain;
  const FormulaNode* cur = &node;
  while (cur->kind == NodeKind::Unary || cur->kind == NodeKind::Percent) {
    chain.push_back(cur);
    cur = cur->expr.get();
  }
  Value v = evaluateNode(*cur, sheet);
  for (size_t i = chain.size(); i-- > 0;) {
    const FormulaNode& n = *chain[i];
    // A leading "+" changes nothing, not even the type (=+"a" is "a").
    if (n.kind == NodeKind::Unary && n.op == "+") continue;
    double x = 0;
    // An empty operand counts as 0, so =-A1 over an empty A1 gives 0 as a number.
    if (!v.isEmpty()) {
      auto num = toNumber(v);
      if (!num) throw FormulaError(errc::VALUE, v.isError() ? v.errorCode() : "Not a number: " + v.str());
      x = *num;
    }
    if (n.kind == NodeKind::Percent) x /= 100;
    else if (n.op == "-") x = -x;
    v = Value::number(x);
  }
  return v;
}

namespace {
bool isReferenceOp(const FormulaNode& n) { return n.kind == NodeKind::Binary && (n.op == ":" || n.op == " "); }
}  // namespace

// Reference operators (":" and " ") are left out, because they build areas and are not arithmetic.
Value Evaluator::evalBinary(const FormulaNode& node, const std::string& sheet) {
  const FormulaNode& left = *node.left;
  if (left.kind != NodeKind::Binary || isReferenceOp(left)) {
    // One operator (the usual =B2*C2): no spine to keep.
    Value a = evaluateNode(left, sheet);
    Value b = evaluateNode(*node.right, sheet);
    return applyOperator(node.op, a, b);
  }
  // Left-associated chains (1+2+3+...) are walked down their left spine, so
  // their length costs no stack.
  std::vector<const FormulaNode*> spine;
  const FormulaNode* cur = &node;
  while (cur->kind == NodeKind::Binary && !isReferenceOp(*cur)) {
    spine.push_back(cur);
    cur = cur->left.get();
  }
  // The leftmost operand is evaluated first and each right side in order, keeping left-to-right
  // order. For 1+2+3 the spine holds the nodes for +3 and +2: first 1+2=3, then 3+3=6.
  Value acc = evaluateNode(*cur, sheet);
  for (size_t i = spine.size(); i-- > 0;) {
    Value right = evaluateNode(*spine[i]->right, sheet);
    acc = applyOperator(spine[i]->op, acc, right);
  }
  return acc;
}

Value Evaluator::evaluateNode(const FormulaNode& node, const std::string& sheet) {
  switch (node.kind) {
    // Number literals are checked as well, so a literal that is not finite gives #NUM!.
    case NodeKind::Number: return finiteNumber(node.number);
    case NodeKind::String: return Value::text(node.text);
    case NodeKind::Boolean: return Value::boolean(node.boolean);
    case NodeKind::Error: throw FormulaError(node.text);
    case NodeKind::Ref: {
      auto [row, col] = refCell(node);
      return getComputed(node.sheet ? *node.sheet : sheet, row, col, node.external);
    }
    case NodeKind::Range: {
      // A range over several sheets has no single value here and gives #VALUE!.
      if (node.sheet2) throw FormulaError(errc::VALUE, "A reference over several sheets is not one value");
      RangeRect r = rangeRect(node);
      std::string s = node.sheet ? *node.sheet : sheet;
      return valueOfAreas({ArgRect{r.normalized(), s, node.external}});
    }
    case NodeKind::Unary:
    case NodeKind::Percent: return evalUnaryChain(node, sheet);
    case NodeKind::Binary:
      if (isReferenceOp(node)) return valueOfAreas(*evaluateReference(node, sheet));
      return evalBinary(node, sheet);
    case NodeKind::Call: {
      EvalContext ctx{wb_, sheet, *this};
      Value v = callFunction(node.text, node.args, ctx);
      // Numbers returned by functions are checked the same way as literals.
      if (v.isNumber()) return finiteNumber(v.num());
      return v;
    }
    case NodeKind::Name: return evalName(node, sheet);
    case NodeKind::StructRef: return valueOfAreas(structRefAreas(node, sheet));
    case NodeKind::Union: throw FormulaError(errc::VALUE, "A union of references is not one value");
    case NodeKind::Missing: return Value();
    case NodeKind::Array: {
      // An array literal in a single-value position gives its first element, and an empty one
      // gives an empty value.
      if (node.args.empty()) return Value();
      return evaluateNode(*node.args[0], sheet);
    }
  }
  throw FormulaError(errc::VALUE);
}

// ---- free functions ----

Value evaluateCell(Workbook& wb, PassState& pass, const std::string& sheetName, const Cell& cell) {
  // Each free function builds a new Evaluator, so its sheet-name and range caches last only for
  // the call. The pass state passed in is kept between calls.
  Evaluator ev(wb, pass);
  return ev.evaluateCell(sheetName, cell.row, cell.col);
}

Value evaluateNode(Workbook& wb, PassState& pass, const FormulaNode& node, const std::string& currentSheet) {
  Evaluator ev(wb, pass);
  return ev.evaluateNode(node, currentSheet);
}

Value getComputed(Workbook& wb, PassState& pass, const std::string& sheetName, int row, int col,
                  const std::optional<ExternalBookRef>& external) {
  Evaluator ev(wb, pass);
  return ev.getComputed(sheetName, row, col, external);
}

}  // namespace ll
