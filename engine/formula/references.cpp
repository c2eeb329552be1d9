// References beyond a plain cell or range (defined names, table parts,
// references over several sheets, unions, intersections and the results of
// OFFSET, INDEX and INDIRECT), arrays (array constants, operators and
// functions applied element by element, array formulas) and the per-pass
// column indexes that make exact lookups cheap.
#include <algorithm>
#include <cmath>

#include "engine/formula/collation.h"
#include "engine/formula/dependencies.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/functions.h"
#include "engine/formula/links.h"
#include "engine/formula/unicode.h"

namespace ll {

// Function-local static: one set of limits for the whole process, shared by every Evaluator.
ArrayLimits& arrayLimits() {
  static ArrayLimits limits;
  return limits;
}

// Rejects one array over maxElements outright, then adds its size to the running work total of
// this evaluator; both failures give #NUM!.
void Evaluator::chargeArray(double elements) {
  if (elements > arrayLimits().maxElements) throw FormulaError(errc::NUM, "The array is too large");
  chargeWork(elements);
}

void Evaluator::chargeWork(double steps) {
  // arrayWork_ only grows here, so many small arrays in one evaluator can together pass maxWork.
  if (arrayWork_ + steps > arrayLimits().maxWork) throw FormulaError(errc::NUM, "The array is too large");
  arrayWork_ += steps;
}

// Broadcast read. A zero-size matrix reads as empty everywhere, and a single row or column repeats
// along that axis. Beyond a longer side the read gives the shared #N/A. For example, get(5,1) on a
// 1x3 matrix reads at(0,1), while get(2,0) on a 2x3 matrix is #N/A.
Value Matrix::get(int r, int c) const {
  if (rows == 0 || cols == 0) return Value();
  int rr = rows == 1 ? 0 : r, cc = cols == 1 ? 0 : c;
  static const Value na = Value::error(errc::NA);
  if (rr >= rows || cc >= cols) return na;
  return at(rr, cc);
}

namespace {

// The range ":" and intersection " " operators yield references rather than values.
bool isReferenceOp(const FormulaNode& n) { return n.kind == NodeKind::Binary && (n.op == ":" || n.op == " "); }

Value errorValue(const FormulaError& e) { return Value::error(e); }

// Turns one element back into a formula node, so that liftCall can call a function that takes
// single values; an empty element becomes a missing argument.
NodePtr literalNode(const Value& v) {
  switch (v.type()) {
    case ValueType::Number: return makeNumber(v.num());
    case ValueType::Text: return makeString(v.str());
    case ValueType::Boolean: return makeBoolean(v.boolean());
    case ValueType::Error: return makeError(v.errorCode());
    case ValueType::Empty: return makeMissing();
  }
  return makeMissing();
}

// Only spaces are trimmed, from both ends, before lowercasing; table column names compare this
// way.
std::string trimmedLower(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return lowerText(s.substr(a, b - a));
}

}  // namespace

// Largest row and column holding a cell or covered by a merge, since a merge can reach past the
// stored cells. It is cached per sheet in extents_, so later edits in the same evaluator are not
// seen.
std::pair<int, int> Evaluator::usedExtent(size_t si) {
  auto it = extents_.find(si);
  if (it != extents_.end()) return it->second;
  int maxRow = 0, maxCol = 0;
  wb_.sheets[si].cells.forEach([&](int row, int col, const Cell&) {
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
  });
  for (const RangeRect& m : wb_.sheets[si].merges) {
    RangeRect n = m.normalized();
    maxRow = std::max(maxRow, n.r2);
    maxCol = std::max(maxCol, n.c2);
  }
  extents_[si] = {maxRow, maxCol};
  return {maxRow, maxCol};
}

const DefinedName* Evaluator::findName(const std::string& name, const std::string& sheet) {
  return findDefinedName(wb_, name, sheet);
}

namespace {
// Zero offset while a name's own formula is evaluated: its references are
// where the name says, whichever cell uses it.
struct NameScope {
  // depth counts nested name evaluations; past 32 it is taken as a name that refers to itself.
  NameScope(int& depth, int& dr, int& dc) : depth_(depth), dr_(dr), dc_(dc), sdr_(dr), sdc_(dc) {
    if (++depth_ > 32) {
      // The constructor throws here, and a destructor never runs for a constructor that throws, so
      // the count is undone by hand.
      --depth_;
      throw FormulaError(errc::NAME, "A name refers to itself");
    }
    dr_ = dc_ = 0;
  }
  ~NameScope() {
    --depth_;
    // Restores the caller's offsets however the name's evaluation ends, including by exception.
    dr_ = sdr_;
    dc_ = sdc_;
  }
  int& depth_;
  int& dr_;
  int& dc_;
  int sdr_, sdc_;
};
}  // namespace

// The parsed formula of the defined name `node` names, seen from `sheet`
// (a sheet-scoped name first); parsed once per name formula.
const FormulaNode& Evaluator::nameTree(const FormulaNode& node, const std::string& sheet) {
  // An explicit sheet on the node decides which sheet-scoped name is looked up; without one it is
  // the evaluating sheet.
  const DefinedName* d = findName(node.text, node.sheet ? *node.sheet : sheet);
  if (!d) throw FormulaError(errc::NAME, node.text);
  // The cache is keyed by formula text, so names with identical formulas share one parsed tree.
  NodePtr& tree = nameTrees_[d->formula];
  if (!tree) tree = parseFormula(d->formula);
  return *tree;
}

Value Evaluator::evalName(const FormulaNode& node, const std::string& sheet) {
  const FormulaNode* tree = &nameTree(node, sheet);
  bool external = false;
  // Any node with an external book makes the whole name external.
  walkTree(*tree, [&](const FormulaNode& n) { external = external || n.external.has_value(); });
  // External names outside live mode throw NotRecalculated, so the caller can keep the file's
  // stored value instead of computing.
  if (external && (!wb_.externalMode || *wb_.externalMode != "live")) throw NotRecalculated{node.text};
  NameScope guard(nameDepth_, dr_, dc_);
  // A name that is a reference yields one value by implicit intersection with the formula's cell;
  // any other name is evaluated as an expression.
  if (auto refs = evaluateReference(*tree, sheet)) return valueOfAreas(*refs);
  return evaluateNode(*tree, sheet);
}

// Finds the first table of that name on any sheet, in sheet order, without regard to case. Its
// columns are the named one, or the span between two named ones, or else the full table width. Its
// rows cover every listed item together.
std::vector<ArgRect> Evaluator::structRefAreas(const FormulaNode& node, const std::string&) {
  std::string low = lowerText(node.text);
  const TableDef* table = nullptr;
  const Sheet* on = nullptr;
  for (const Sheet& s : wb_.sheets) {
    for (const TableDef& t : s.tables)
      if (lowerText(t.name) == low) {
        table = &t;
        on = &s;
        break;
      }
    if (table) break;
  }
  if (!table) throw FormulaError(errc::REF, "No table named " + node.text);
  RangeRect ref = table->ref.normalized();
  int c1 = ref.c1, c2 = ref.c2;
  // Maps a column name to a sheet column by its position in the table; names compare trimmed and
  // case-blind.
  auto columnAt = [&](const std::string& name) {
    std::string want = trimmedLower(name);
    for (size_t i = 0; i < table->columns.size(); ++i)
      if (trimmedLower(table->columns[i]) == want) return ref.c1 + static_cast<int>(i);
    throw FormulaError(errc::REF, "No column " + name + " in " + table->name);
  };
  if (!node.names.empty()) {
    c1 = columnAt(node.names[0]);
    c2 = node.names.size() > 1 ? columnAt(node.names[1]) : c1;
    if (c2 < c1) std::swap(c1, c2);
  }
  // For a table at rows 1 to 10 with one header row and one totals row, the data rows are 2 to 9.
  int dataTop = ref.r1 + table->headerRows, dataBottom = ref.r2 - table->totalsRows;
  int r1 = INT32_MAX, r2 = INT32_MIN;
  // Items widen one covering row span, so "#HEADERS,#DATA" on that table gives rows 1 to 9.
  auto take = [&](int a, int b) {
    r1 = std::min(r1, a);
    r2 = std::max(r2, b);
  };
  std::string items = node.op;
  // An item-less reference means the data rows.
  if (items.empty()) items = "#DATA";
  size_t pos = 0;
  // Running while pos equals the size still reads an empty last item, so a trailing comma gives an
  // empty item, which is rejected as unknown.
  while (pos <= items.size()) {
    size_t comma = items.find(',', pos);
    std::string item = items.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? items.size() + 1 : comma + 1;
    if (item == "#ALL") take(ref.r1, ref.r2);
    else if (item == "#DATA") take(dataTop, dataBottom);
    else if (item == "#HEADERS") {
      if (table->headerRows == 0) throw FormulaError(errc::REF, "The table has no header row");
      take(ref.r1, ref.r1 + table->headerRows - 1);
    } else if (item == "#TOTALS") {
      if (table->totalsRows == 0) throw FormulaError(errc::REF, "The table has no totals row");
      take(ref.r2 - table->totalsRows + 1, ref.r2);
    } else if (item == "#THIS ROW") {
      // curRow_ is the row of the cell whose formula is being evaluated.
      if (curRow_ < dataTop || curRow_ > dataBottom) throw FormulaError(errc::VALUE, "Not in a row of the table");
      take(curRow_, curRow_);
    } else {
      throw FormulaError(errc::REF, "Unknown table item " + item);
    }
  }
  // The span is empty when, for instance, a table has one header row, no totals and nothing else:
  // dataTop is r1+1 and dataBottom is r1.
  if (r2 < r1) throw FormulaError(errc::REF, "The table has no rows");
  return {ArgRect{RangeRect{r1, c1, r2, c2}, on->name, std::nullopt}};
}

// nullopt means the node is not a reference, and the caller should evaluate it as a value;
// otherwise the result is one or more areas.
std::optional<std::vector<ArgRect>> Evaluator::evaluateReference(const FormulaNode& node, const std::string& sheet) {
  switch (node.kind) {
    case NodeKind::Ref:
    case NodeKind::Range: {
      RangeRect r;
      if (node.kind == NodeKind::Ref) {
        auto [row, col] = refCell(node);
        r = RangeRect{row, col, row, col};
      } else {
        r = rangeRect(node).normalized();
      }
      std::string first = node.sheet ? *node.sheet : sheet;
      // A reference across sheets covers every sheet between the two by position, inclusive and in
      // either order; those areas carry no external book.
      if (!node.sheet2) return std::vector<ArgRect>{ArgRect{r, first, node.external}};
      auto a = findSheet(first), b = findSheet(*node.sheet2);
      // The message names whichever of the two sheets is missing.
      if (!a || !b) throw FormulaError(errc::REF, "No sheet named " + (a ? *node.sheet2 : first));
      std::vector<ArgRect> out;
      for (size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
        out.push_back(ArgRect{r, wb_.sheets[i].name, std::nullopt});
      return out;
    }
    case NodeKind::Name: {
      const FormulaNode& tree = nameTree(node, sheet);
      // The name's own references are read at zero offset, whichever cell uses it.
      NameScope guard(nameDepth_, dr_, dc_);
      return evaluateReference(tree, sheet);
    }
    case NodeKind::StructRef: return structRefAreas(node, sheet);
    case NodeKind::Union: {
      std::vector<ArgRect> out;
      for (const NodePtr& a : node.args) {
        auto part = evaluateReference(*a, sheet);
        if (!part) throw FormulaError(errc::VALUE, "A union joins references only");
        out.insert(out.end(), part->begin(), part->end());
      }
      return out;
    }
    case NodeKind::Binary: {
      if (!isReferenceOp(node)) return std::nullopt;
      auto a = evaluateReference(*node.left, sheet);
      auto b = evaluateReference(*node.right, sheet);
      // Both sides must be single areas on one sheet, with sheet names compared case-blind; the
      // left side's external book is kept.
      if (!a || !b || a->size() != 1 || b->size() != 1) throw FormulaError(errc::VALUE, "Not a reference");
      const ArgRect& x = a->front();
      const ArgRect& y = b->front();
      if (lowerText(x.sheet) != lowerText(y.sheet)) throw FormulaError(errc::VALUE, "References on different sheets");
      // ":" gives the bounding box: A1:B2 and B2:C3 give A1:C3.
      if (node.op == ":")
        return std::vector<ArgRect>{ArgRect{RangeRect{std::min(x.rect.r1, y.rect.r1), std::min(x.rect.c1, y.rect.c1),
                                                      std::max(x.rect.r2, y.rect.r2), std::max(x.rect.c2, y.rect.c2)},
                                            x.sheet, x.external}};
      // " " gives the overlap: the same two give B2:B2, and ranges that do not overlap give
      // #NULL!.
      RangeRect i{std::max(x.rect.r1, y.rect.r1), std::max(x.rect.c1, y.rect.c1), std::min(x.rect.r2, y.rect.r2),
                  std::min(x.rect.c2, y.rect.c2)};
      if (i.r1 > i.r2 || i.c1 > i.c2) throw FormulaError(errc::NUL, "The references do not intersect");
      return std::vector<ArgRect>{ArgRect{i, x.sheet, x.external}};
    }
    case NodeKind::Call: {
      RefFunctionImpl f = referenceFunction(node.text);
      // Functions that are not reference functions are not references; a reference function may
      // still return nullopt for its arguments.
      if (!f) return std::nullopt;
      EvalContext ctx{wb_, sheet, *this};
      return f(node.args, ctx);
    }
    default: return std::nullopt;
  }
}

// Same as evaluateReference but with the relative offsets zeroed, and restored on both normal
// return and exception.
std::optional<std::vector<ArgRect>> Evaluator::evaluateReferenceAsWritten(const FormulaNode& node,
                                                                         const std::string& sheet) {
  int sdr = dr_, sdc = dc_;
  dr_ = dc_ = 0;
  try {
    auto r = evaluateReference(node, sheet);
    dr_ = sdr;
    dc_ = sdc;
    return r;
  } catch (...) {
    dr_ = sdr;
    dc_ = sdc;
    throw;
  }
}

// Implicit intersection. A multi-row range takes the formula's row, and a multi-column range takes
// its column. A formula in row 5 reading A1:A10 gets A5; in row 12 it gets #VALUE!.
Value Evaluator::valueOfAreas(const std::vector<ArgRect>& areas) {
  if (areas.empty()) throw FormulaError(errc::REF);
  if (areas.size() > 1) throw FormulaError(errc::VALUE, "Several areas are not one value");
  const ArgRect& a = areas.front();
  RangeRect r = a.rect;
  int row = r.r1, col = r.c1;
  // A range where one value is wanted: the cell in the formula's own row
  // (across the rows it spans) and column (across its columns); "#VALUE!"
  // when the formula's cell lies beside it (implicit intersection).
  if (r.r1 != r.r2) {
    if (curRow_ < r.r1 || curRow_ > r.r2) throw FormulaError(errc::VALUE, "The range does not meet the formula's row");
    row = curRow_;
  }
  if (r.c1 != r.c2) {
    if (curCol_ < r.c1 || curCol_ > r.c2) throw FormulaError(errc::VALUE, "The range does not meet the formula's column");
    col = curCol_;
  }
  return getComputed(a.sheet, row, col, a.external);
}

Matrix Evaluator::readArea(const ArgRect& a) {
  RangeRect r = a.rect;
  double area = (static_cast<double>(r.r2) - r.r1 + 1) * (static_cast<double>(r.c2) - r.c1 + 1);
  // Over 65536 cells on a local sheet, the area is clipped to the sheet's used extent, but never
  // below its first row and column. So a whole column on a sheet used to row 40 reads 40 rows.
  // External areas are not clipped.
  if (area > 65536 && !a.external) {
    // A whole column or row: as far as the sheet holds anything.
    auto si = findSheet(a.sheet);
    if (!si) throw FormulaError(errc::REF, "No sheet named " + a.sheet);
    auto [maxRow, maxCol] = usedExtent(*si);
    r.r2 = std::max(r.r1, std::min(r.r2, maxRow));
    r.c2 = std::max(r.c1, std::min(r.c2, maxCol));
    area = (static_cast<double>(r.r2) - r.r1 + 1) * (static_cast<double>(r.c2) - r.c1 + 1);
  }
  // The size is charged after clipping, so whole columns cost only what the sheet holds.
  chargeArray(area);
  Matrix m(r.r2 - r.r1 + 1, r.c2 - r.c1 + 1);
  EvalContext ctx{wb_, a.sheet, *this};
  // Only occupied cells are written into the matrix.
  forEachOccupiedValue(ctx, ArgRect{r, a.sheet, a.external},
                       [&](int row, int col, const Value& v) { m.at(row - r.r1, col - r.c1) = v; });
  return m;
}

namespace {

// Row r of a broadcast operand: a single row repeats; past the last row of a
// taller operand there is nothing (every element there is "#N/A").
const Value* broadcastRow(const Matrix& m, int r) {
  // Returns nullptr past the last row of a taller multi-row operand, and the caller turns that
  // into #N/A.
  if (m.rows == 1) return m.v.data();
  return r < m.rows ? m.v.data() + static_cast<size_t>(r) * m.cols : nullptr;
}

}  // namespace

// An operator applied element by element with Excel's broadcasting. Arrays of
// a whole used column against a row run to millions of elements, so each one
// is read in place, numbers take a direct path, and the parts beyond both
// operands are filled with the one shared "#N/A".
Matrix Evaluator::combineElements(const std::string& op, Matrix a, Matrix b) {
  // The result size is charged before any work is done.
  chargeArray(static_cast<double>(std::max(a.rows, b.rows)) * std::max(a.cols, b.cols));
  if (a.v.empty() || b.v.empty()) {
    // An operand without elements reads as empty everywhere.
    Matrix out(std::max(a.rows, b.rows), std::max(a.cols, b.cols));
    for (int r = 0; r < out.rows; ++r)
      for (int c = 0; c < out.cols; ++c) {
        Value x = a.get(r, c), y = b.get(r, c);
        // On this path an error in the left element wins over one in the right.
        out.at(r, c) = x.isError() ? x : y.isError() ? y : operate(op, x, y);
      }
    return out;
  }
  const int rows = std::max(a.rows, b.rows), cols = std::max(a.cols, b.cols);
  // The result goes into an operand of its own shape where there is one:
  // each element is read before it is overwritten.
  const bool intoA = a.rows == rows && a.cols == cols;
  const bool intoB = !intoA && b.rows == rows && b.cols == cols;
  Matrix out = intoA ? std::move(a) : intoB ? std::move(b) : Matrix(rows, cols);
  const Matrix& left = intoA ? out : a;
  const Matrix& right = intoB ? out : b;
  const Value na = Value::error(errc::NA), div0 = Value::error(errc::DIV0);
  const char c0 = op.empty() ? 0 : op[0];
  const bool arithmetic = op.size() == 1 && (c0 == '+' || c0 == '-' || c0 == '*' || c0 == '/');
  for (int r = 0; r < rows; ++r) {
    const Value* ra = broadcastRow(left, r);
    const Value* rb = broadcastRow(right, r);
    Value* dst = out.v.data() + static_cast<size_t>(r) * cols;
    for (int c = 0; c < cols; ++c) {
      // Columns broadcast as rows do. For a 3x1 operand against a 1x2 one the result is 3x2, and
      // element (2,1) combines a(2,0) with b(0,1).
      const Value* x = ra && (left.cols == 1 || c < left.cols) ? ra + (left.cols == 1 ? 0 : c) : nullptr;
      const Value* y = rb && (right.cols == 1 || c < right.cols) ? rb + (right.cols == 1 ? 0 : c) : nullptr;
      // An error element gives itself, even under "&".
      if (!x) dst[c] = na;
      else if (x->isError()) dst[c] = *x;
      else if (!y) dst[c] = na;
      else if (y->isError()) dst[c] = *y;
      else if (arithmetic && x->isNumber() && y->isNumber()) {
        double p = x->num(), q = y->num(), d = 0;
        if (!std::isfinite(p) || !std::isfinite(q)) {
          dst[c] = operate(op, *x, *y);
          continue;
        }
        switch (c0) {
          case '+': d = p + q; break;
          case '-': d = p - q; break;
          case '*': d = p * q; break;
          default:
            if (q == 0) {
              dst[c] = div0;
              continue;
            }
            d = p / q;
        }
        dst[c] = std::isfinite(d) ? Value::number(d) : operate(op, *x, *y);
      } else {
        dst[c] = operate(op, *x, *y);
      }
    }
  }
  return out;
}

// Says whether a node may yield more than one element. A single cell never does, and a name always
// may because its formula is not looked at. Element-wise calls may yield several only through
// their arguments.
bool Evaluator::mayBeArray(const FormulaNode& node) {
  switch (node.kind) {
    case NodeKind::Range:
    case NodeKind::Array:
    case NodeKind::Name:
    case NodeKind::StructRef:
    case NodeKind::Union: return true;
    case NodeKind::Unary:
    case NodeKind::Percent: return mayBeArray(*node.expr);
    case NodeKind::Binary: return isReferenceOp(node) || mayBeArray(*node.left) || mayBeArray(*node.right);
    case NodeKind::Call: {
      if (arrayFunction(node.text) || referenceFunction(node.text)) return true;
      if (!isElementwise(node.text)) return false;
      for (const NodePtr& a : node.args)
        if (mayBeArray(*a)) return true;
      return false;
    }
    default: return false;
  }
}

// Evaluates each argument as an array, while missing arguments stay missing. The result takes the
// largest row and column counts, so a 3x1 argument with a single value gives 3x1 and the single
// value repeats.
Matrix Evaluator::liftCall(const FormulaNode& node, const std::string& sheet) {
  std::vector<Matrix> mats;
  mats.reserve(node.args.size());
  int rows = 1, cols = 1;
  for (const NodePtr& a : node.args) {
    mats.push_back(a->kind == NodeKind::Missing ? Matrix::scalar(Value()) : evaluateArray(*a, sheet));
    rows = std::max(rows, mats.back().rows);
    cols = std::max(cols, mats.back().cols);
  }
  // A 1x1 result is computed by a normal single-value call instead.
  if (rows * cols == 1) return Matrix::scalar(evaluateNode(node, sheet));
  chargeArray(static_cast<double>(rows) * cols);
  Matrix out(rows, cols);
  EvalContext ctx{wb_, sheet, *this};
  std::vector<NodePtr> lits(node.args.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      for (size_t i = 0; i < lits.size(); ++i)
        lits[i] = node.args[i]->kind == NodeKind::Missing ? node.args[i] : literalNode(mats[i].get(r, c));
      try {
        Value v = callFunction(node.text, lits, ctx);
        // An error in one element, whether thrown or infinite, stays in that element and does not
        // fail the whole array.
        out.at(r, c) = v.isNumber() && !std::isfinite(v.num()) ? Value::error(errc::NUM) : v;
      } catch (const FormulaError& e) {
        out.at(r, c) = errorValue(e);
      }
    }
  return out;
}

// Any FormulaError below is caught and becomes a 1x1 error matrix, so array evaluation never
// throws one.
Matrix Evaluator::evaluateArray(const FormulaNode& node, const std::string& sheet) {
  try {
    switch (node.kind) {
      case NodeKind::Number:
      case NodeKind::String:
      case NodeKind::Boolean:
      case NodeKind::Missing:
      case NodeKind::Ref: return Matrix::scalar(evaluateNode(node, sheet));
      case NodeKind::Error: return Matrix::scalar(Value::error(node.text));
      case NodeKind::Array: {
        // An array constant is node.row by node.col and filled in row-major order from args; extra
        // elements are ignored.
        Matrix m(node.row, node.col);
        for (size_t i = 0; i < node.args.size() && i < m.v.size(); ++i) {
          const FormulaNode& e = *node.args[i];
          m.v[i] = e.kind == NodeKind::Error ? Value::error(e.text) : evaluateNode(e, sheet);
        }
        return m;
      }
      case NodeKind::Name: {
        const FormulaNode& tree = nameTree(node, sheet);
        NameScope guard(nameDepth_, dr_, dc_);
        return evaluateArray(tree, sheet);
      }
      case NodeKind::Range:
      case NodeKind::StructRef:
      case NodeKind::Union: {
        auto refs = evaluateReference(node, sheet);
        if (!refs || refs->size() != 1) throw FormulaError(errc::VALUE, "Several areas are not one array");
        return readArea(refs->front());
      }
      case NodeKind::Unary:
      case NodeKind::Percent: {
        Matrix m = evaluateArray(*node.expr, sheet);
        chargeArray(static_cast<double>(m.size()));
        // Errors pass through and blank cells count as 0. Text that does not convert becomes
        // #VALUE!. Percent divides by 100, so 50 gives 0.5, and unary "+" only converts.
        for (Value& v : m.v) {
          if (v.isError()) continue;
          double x = 0;
          if (!v.isBlank()) {
            auto n = toNumber(v);
            if (!n) {
              v = Value::error(errc::VALUE);
              continue;
            }
            x = *n;
          }
          if (node.kind == NodeKind::Percent) x /= 100;
          else if (node.op == "-") x = -x;
          v = Value::number(x);
        }
        return m;
      }
      case NodeKind::Binary: {
        if (isReferenceOp(node)) {
          auto refs = evaluateReference(node, sheet);
          if (!refs || refs->size() != 1) throw FormulaError(errc::VALUE);
          return readArea(refs->front());
        }
        Matrix a = evaluateArray(*node.left, sheet);
        Matrix b = evaluateArray(*node.right, sheet);
        return combineElements(node.op, std::move(a), std::move(b));
      }
      case NodeKind::Call: {
        if (RefFunctionImpl f = referenceFunction(node.text)) {
          EvalContext ctx{wb_, sheet, *this};
          // A reference function that returns nullopt falls through to the array, element-wise and
          // single-value paths.
          if (auto refs = f(node.args, ctx)) {
            if (refs->size() != 1) throw FormulaError(errc::VALUE);
            return readArea(refs->front());
          }
        }
        if (ArrayFunctionImpl f = arrayFunction(node.text)) {
          EvalContext ctx{wb_, sheet, *this};
          return f(node.args, ctx);
        }
        if (isElementwise(node.text)) {
          for (const NodePtr& a : node.args)
            if (mayBeArray(*a)) return liftCall(node, sheet);
        }
        return Matrix::scalar(evaluateNode(node, sheet));
      }
    }
  } catch (const FormulaError& e) {
    return Matrix::scalar(errorValue(e));
  }
  // Reached only for node kinds the switch does not list; they read as empty.
  return Matrix::scalar(Value());
}

// Evaluates an array formula anchored at the frame's cell and spreads its result over the area.
// curRow_ and curCol_ are set to the anchor for implicit intersection and restored on every
// return.
void Evaluator::finishArray(Frame& f, const RangeRect& areaIn) {
  const std::string name = wb_.sheets[f.sheet].name;
  RangeRect area = areaIn.normalized();
  int savedRow = curRow_, savedCol = curCol_;
  curRow_ = f.row;
  curCol_ = f.col;
  Matrix m;
  uint8_t flags = PassState::Done;
  // A formula calling a function the library lacks keeps the file's stored value when
  // keepsFileValue allows; it is marked done and skipped, and the area is left alone.
  if (!f.use.parsed->unknownFunction.empty()) {
    if (keepsFileValue(f.sheet, f.row, f.col)) {
      store(f.sheet, f.row, f.col, wb_.sheets[f.sheet].cell(f.row, f.col)->cached);
      pass_.at(f.sheet, f.row, f.col) = PassState::Done | PassState::Skipped;
      curRow_ = savedRow;
      curCol_ = savedCol;
      return;
    }
  }
  try {
    OffsetScope at(*this, f.use);
    m = evaluateArray(*f.use.parsed->tree, name);
  } catch (const NotRecalculated& e) {
    if (keepsFileValue(f.sheet, f.row, f.col)) {
      m = Matrix::scalar(wb_.sheets[f.sheet].cell(f.row, f.col)->cached);
      flags |= PassState::Skipped;
      area = RangeRect{f.row, f.col, f.row, f.col};
    } else {
      m = Matrix::scalar(Value::error(errc::NAME, e.name));
    }
  } catch (const std::exception& e) {
    m = Matrix::scalar(Value::error(errc::VALUE, e.what()));
  }
  curRow_ = savedRow;
  curCol_ = savedCol;
  // Array results show an empty element as 0, and an infinite number as #NUM!.
  auto fix = [](Value v) {
    if (v.isEmpty()) return Value::number(0);
    if (v.isNumber() && !std::isfinite(v.num())) return Value::error(errc::NUM);
    return v;
  };
  // Only cells that already exist and have no formula of their own get an element, read with
  // broadcasting: a 1x3 result over a 3x3 area repeats its row. Missing cells are not created.
  for (int r = area.r1; r <= area.r2; ++r)
    for (int c = area.c1; c <= area.c2; ++c) {
      if (r == f.row && c == f.col) continue;
      const Cell* cell = wb_.sheets[f.sheet].cell(r, c);
      if (cell && !cell->hasFormula()) store(f.sheet, r, c, fix(m.get(r - area.r1, c - area.c1)));
    }
  // The anchor is written last and its pass state set, so it counts as done only once the whole
  // area is stored.
  store(f.sheet, f.row, f.col, fix(m.get(f.row - area.r1, f.col - area.c1)));
  pass_.at(f.sheet, f.row, f.col) = flags;
}

// Index of one column's computed values over rows r1 to r2, cached per sheet, column and row span
// for the evaluator's lifetime. Empty values are skipped. rows and values are parallel lists, and
// gathered walks rows in increasing order.
const ColumnIndex& Evaluator::columnIndex(size_t si, int col, int r1, int r2) {
  AreaKey key{si, r1, col, r2, col};
  auto it = indexes_.find(key);
  if (it != indexes_.end()) return *it->second;
  auto idx = std::make_unique<ColumnIndex>();
  const std::string name = wb_.sheets[si].name;
  std::vector<int> rows;
  forEachOccupied(wb_.sheets[si], RangeRect{r1, col, r2, col}, [&](int row, int) { rows.push_back(row); });
  for (int row : rows) {
    Value v = getComputed(name, row, col, std::nullopt);
    if (v.isEmpty()) continue;
    idx->rows.push_back(row);
    switch (v.type()) {
      case ValueType::Number:
        idx->numbers[v.num()].push_back(row);
        idx->numSeq.emplace_back(v.num(), row);
        break;
      case ValueType::Boolean:
        (v.boolean() ? idx->trues : idx->falses).push_back(row);
        // Booleans are also findable as 1 and 0 among the values that read as numbers.
        idx->numericish[v.boolean() ? 1.0 : 0.0].push_back(row);
        break;
      case ValueType::Text: {
        idx->texts[lowerText(v.str())].push_back(row);
        idx->textSeq.emplace_back(lowerText(v.str()), row);
        double d = 0;
        // Numeric text is also filed as its number, so "12" sits in texts["12"] and
        // numericish[12].
        if (parseNumericText(v.str(), &d) && std::isfinite(d)) idx->numericish[d].push_back(row);
        break;
      }
      default: break;
    }
    idx->values.push_back(std::move(v));
  }
  // The find above missed, so emplace inserts. The index is held by unique_ptr, so the returned
  // reference keeps one address while the map grows.
  auto [pos, ok] = indexes_.emplace(key, std::move(idx));
  (void)ok;
  return *pos->second;
}

const GatheredColumn& Evaluator::gathered(const std::vector<int>& rows, const ColumnIndex& column, int shift) {
  // The key is the addresses of rows and column, so a cache hit needs the same objects, and they
  // must stay alive while the entry is used.
  GatherKey key{&rows, &column, shift};
  auto it = gathered_.find(key);
  if (it != gathered_.end()) return *it->second;
  static const Value empty;
  auto g = std::make_unique<GatheredColumn>();
  g->nums.reserve(rows.size());
  g->isNum.reserve(rows.size());
  g->values.reserve(rows.size());
  // `rows` is increasing: one forward walk over the column's rows.
  size_t at = 0;
  // For each requested row, picks the column's value at row plus shift, or the shared empty value.
  // With rows {2,5}, shift 1 and column rows {3,4}, this gives the value at row 3, then empty for
  // row 6.
  for (int row : rows) {
    int want = row + shift;
    while (at < column.rows.size() && column.rows[at] < want) ++at;
    const Value* v = at < column.rows.size() && column.rows[at] == want ? &column.values[at] : &empty;
    g->values.push_back(v);
    g->isNum.push_back(v->isNumber() ? 1 : 0);
    g->nums.push_back(v->isNumber() ? v->num() : 0);
  }
  return *gathered_.emplace(key, std::move(g)).first->second;
}

}  // namespace ll
