/*
 * Resolves function names to their implementations through three lookup tables (scalar, reference
 * and array forms), each built once on first use, and gives every function one way to read its
 * arguments. Argument nodes become rectangles through argAreas, which argRect, argCell, argMatrix
 * and forEachArgItem build on. forEachOccupiedValue then walks the occupied positions of each
 * rectangle, reading computed values from this workbook and stored values from a linked one.
 * isKnownFunction, isElementwise and isVolatileFunction compare names exactly, so callers must
 * pass the upper-case form.
 */
#include "engine/formula/functions.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/formula/functions_impl.h"
#include "engine/formula/links.h"

namespace ll {

namespace {

const std::unordered_map<std::string, FunctionImpl>& table() {
  // The lambda runs once, on the first call, and later calls share the finished map. The base
  // entries go in first; the add* calls then extend the same map by category. AVG is a second name
  // for the AVERAGE implementation.
  static const std::unordered_map<std::string, FunctionImpl> t = [] {
    std::unordered_map<std::string, FunctionImpl> m = {
        {"SUM", fn::SUM},       {"COUNT", fn::COUNT},     {"COUNTA", fn::COUNTA}, {"AVERAGE", fn::AVERAGE},
        {"AVG", fn::AVERAGE},   {"MAX", fn::MAX},         {"MIN", fn::MIN},       {"SUMIF", fn::SUMIF},
        {"COUNTIF", fn::COUNTIF}, {"IF", fn::IF},         {"IFERROR", fn::IFERROR}, {"AND", fn::AND},
        {"OR", fn::OR},         {"NOT", fn::NOT},         {"ABS", fn::ABS},       {"ROUND", fn::ROUND},
        {"LEFT", fn::LEFT},     {"RIGHT", fn::RIGHT},     {"LEN", fn::LEN},       {"FIND", fn::FIND},
        {"SEARCH", fn::SEARCH}, {"CELL", fn::CELL},       {"COLORFUNCTION", fn::COLORFUNCTION},
        {"N", fn::N},           {"T", fn::T},
    };
    fn::addLookupFunctions(m);
    fn::addMathFunctions(m);
    fn::addStatsFunctions(m);
    fn::addTextFunctions(m);
    fn::addDateFunctions(m);
    fn::addFinancialFunctions(m);
    fn::addInfoFunctions(m);
    fn::addArrayScalars(m);
    return m;
  }();
  return t;
}

// A node written with a sheet prefix reads that sheet; otherwise it reads the sheet of the formula
// being evaluated.
std::string sheetOf(const FormulaNode& n, const EvalContext& ctx) { return n.sheet ? *n.sheet : ctx.currentSheet; }

}  // namespace

bool isKnownFunction(const std::string& name) { return table().count(name) > 0; }

Value callFunction(const std::string& name, const FunctionArgs& args, EvalContext& ctx) {
  auto it = table().find(name);
  // The error carries the name, so the "#NAME?" result can report which function was unknown.
  if (it == table().end()) throw FormulaError(errc::NAME, name);
  return it->second(args, ctx);
}

RefFunctionImpl referenceFunction(const std::string& name) {
  static const std::unordered_map<std::string, RefFunctionImpl> t = [] {
    std::unordered_map<std::string, RefFunctionImpl> m;
    fn::addReferenceFunctions(m);
    return m;
  }();
  auto it = t.find(name);
  // A null result means the name has no reference form, and the caller evaluates the call as a
  // value.
  return it == t.end() ? nullptr : it->second;
}

ArrayFunctionImpl arrayFunction(const std::string& name) {
  static const std::unordered_map<std::string, ArrayFunctionImpl> t = [] {
    std::unordered_map<std::string, ArrayFunctionImpl> m;
    fn::addArrayFunctions(m);
    return m;
  }();
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second;
}

bool isElementwise(const std::string& name) {
  // Functions that read ranges or arrays as a whole, or references as such.
  static const std::unordered_set<std::string> whole = {
      "SUM", "COUNT", "COUNTA", "AVERAGE", "AVG", "MAX", "MIN", "SUMIF", "COUNTIF", "SUMIFS", "COUNTIFS",
      "AVERAGEIF", "AVERAGEIFS", "MAXIFS", "MINIFS", "COUNTBLANK", "SUMPRODUCT", "SUBTOTAL", "AGGREGATE", "PRODUCT",
      "VLOOKUP", "HLOOKUP", "XLOOKUP", "LOOKUP", "INDEX", "MATCH", "XMATCH", "ROW", "ROWS", "COLUMN", "COLUMNS",
      "INDIRECT", "OFFSET", "AND", "OR", "XOR", "CONCAT", "TEXTJOIN", "LARGE", "SMALL", "MEDIAN", "MODE",
      "MODE.SNGL", "MODE.MULT", "STDEV", "STDEV.S", "STDEV.P", "STDEVP", "STDEVA", "STDEVPA", "VAR", "VAR.S",
      "VAR.P", "VARP", "VARA", "VARPA", "DEVSQ", "AVEDEV", "MAXA", "MINA", "AVERAGEA", "PERCENTILE",
      "PERCENTILE.INC", "PERCENTILE.EXC", "QUARTILE", "QUARTILE.INC", "QUARTILE.EXC", "RANK", "RANK.EQ",
      "RANK.AVG", "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2", "MMULT", "MDETERM", "MINVERSE", "TRANSPOSE",
      "NPV", "IRR", "XNPV", "XIRR", "GCD", "LCM", "CELL", "ISREF", "ISFORMULA", "COLORFUNCTION", "NETWORKDAYS",
      "NETWORKDAYS.INTL", "WORKDAY", "WORKDAY.INTL", "FREQUENCY", "CHOOSE", "IF", "IFERROR", "IFNA", "IFS",
      "SWITCH", "N", "T", "AREAS", "GEOMEAN", "HARMEAN", "CORREL", "PEARSON", "SLOPE", "INTERCEPT", "RSQ",
      "FORECAST", "COVAR", "TREND", "GROWTH", "LINEST", "SORT", "UNIQUE", "FILTER", "SEQUENCE", "MDETERM",
      "MULTINOMIAL", "SERIESSUM", "KURT", "SKEW", "TRIMMEAN", "PERCENTRANK", "PROB", "SUMXMY2", "COUNTUNIQUE",
      "DAVERAGE", "DCOUNT", "DSUM", "DGET", "DMAX", "DMIN", "HYPERLINK", "NA", "PI", "RAND", "TODAY", "NOW",
      "ROWS", "COLUMNS", "ERROR.TYPE", "TYPE", "ISBLANK"};
  // Only the scalar table is checked, so a name that only referenceFunction or arrayFunction knows
  // is never elementwise. For example, ABS is known and not in the set, so it maps over arrays;
  // SUM is in the set, so it takes the array whole.
  return isKnownFunction(name) && !whole.count(name);
}

bool isVolatileFunction(const std::string& name) {
  return name == "TODAY" || name == "NOW" || name == "RAND" || name == "RANDBETWEEN" || name == "INDIRECT" ||
         name == "OFFSET" || name == "RANDARRAY";
}

std::optional<std::vector<ArgRect>> argAreas(const FormulaNode& node, const EvalContext& ctx) {
  // This is the fast path for a plain single-sheet range or cell, which needs no reference
  // evaluation. The range is normalized here, so B3:A1 yields r1=1, c1=1. A node with sheet2
  // (Sheet1:Sheet3!A1) falls through, because it spans several sheets.
  if (node.kind == NodeKind::Range && !node.sheet2)
    return std::vector<ArgRect>{ArgRect{ctx.evaluator.rangeRect(node).normalized(), sheetOf(node, ctx), node.external}};
  if (node.kind == NodeKind::Ref && !node.sheet2) {
    auto [row, col] = ctx.evaluator.refCell(node);
    return std::vector<ArgRect>{ArgRect{RangeRect{row, col, row, col}, sheetOf(node, ctx), node.external}};
  }
  switch (node.kind) {
    case NodeKind::Ref:
    case NodeKind::Range:
    case NodeKind::Name:
    case NodeKind::StructRef:
    case NodeKind::Union:
    case NodeKind::Binary:
    // These kinds may or may not denote a reference, for example a Call to OFFSET versus one to
    // SUM, so evaluateReference decides and may return none. Every other kind is a plain value.
    case NodeKind::Call: return ctx.evaluator.evaluateReference(node, ctx.currentSheet);
    default: return std::nullopt;
  }
}

std::optional<ArgRect> argRect(const FormulaNode& node, const EvalContext& ctx) {
  auto areas = argAreas(node, ctx);
  // An empty list of areas is treated like a non-reference, so callers see a single "none".
  if (!areas || areas->empty()) return std::nullopt;
  return areas->front();
}

std::optional<ArgCell> argCell(const FormulaNode& node, const EvalContext& ctx) {
  if (node.kind == NodeKind::Ref) {
    auto [row, col] = ctx.evaluator.refCell(node);
    return ArgCell{sheetOf(node, ctx), row, col, node.external};
  }
  if (node.kind == NodeKind::Range) {
    RangeRect r = ctx.evaluator.rangeRect(node);
    // Unlike argAreas, the rect is not normalized here, so B3:A1 gives B3, the first corner as
    // written.
    return ArgCell{sheetOf(node, ctx), r.r1, r.c1, node.external};
  }
  // Names, table parts and reference-returning calls fall back to the top-left of their first
  // area.
  if (auto r = argRect(node, ctx)) return ArgCell{r->sheet, r->rect.r1, r->rect.c1, r->external};
  return std::nullopt;
}

void forEachOccupiedValue(EvalContext& ctx, const ArgRect& r, const std::function<void(int, int, const Value&)>& f) {
  // A linked workbook is not recalculated. The value stored in the cell that masterOf returns is
  // read, and a position with no cell reads as an empty Value.
  if (r.external) {
    const Sheet& s = linkedSheet(ctx.workbook, *r.external, r.sheet);
    forEachOccupied(s, r.rect, [&](int row, int col) {
      auto [mr, mc] = masterOf(s, row, col);
      const Cell* c = s.cell(mr, mc);
      f(row, col, c ? c->value : Value());
    });
    return;
  }
  auto si = ctx.evaluator.findSheet(r.sheet);
  // Only sheets of this workbook are checked by name; a missing one makes the whole argument
  // "#REF!".
  if (!si) throw FormulaError(errc::REF, "No sheet named " + r.sheet);
  // Positions first, values after: evaluating a cell may copy the sheet's
  // blocks, which must not happen under the walk.
  std::vector<std::pair<int, int>> positions;
  forEachOccupied(ctx.workbook.sheets[*si], r.rect, [&](int row, int col) { positions.emplace_back(row, col); });
  // The name is copied rather than referenced, so it stays valid while getComputed evaluates cells
  // that may change the workbook's storage.
  const std::string name = ctx.workbook.sheets[*si].name;
  for (auto [row, col] : positions) f(row, col, ctx.getComputed(name, row, col));
}

void forEachArgItem(const FormulaNode& node, EvalContext& ctx,
                    const std::function<void(const Value&, bool fromRange)>& visit, double* emptyCount) {
  auto visitAreas = [&](const std::vector<ArgRect>& areas) {
    for (const ArgRect& r : areas) {
      double visited = 0;
      forEachOccupiedValue(ctx, r, [&](int, int, const Value& v) {
        ++visited;
        visit(v, true);
      });
      if (emptyCount) {
        // The size is computed in doubles, because a whole-sheet rectangle can overflow int. For
        // example, A1:B3 with two occupied cells has area 6 and visited 2, so 4 is added to
        // *emptyCount.
        double area = (static_cast<double>(r.rect.r2) - r.rect.r1 + 1) * (static_cast<double>(r.rect.c2) - r.rect.c1 + 1);
        *emptyCount += area - visited;
      }
    }
  };
  // A single cell avoids building an area list. An empty cell is counted instead of visited only
  // when emptyCount is given; otherwise the empty value is passed to visit.
  if (node.kind == NodeKind::Ref && !node.sheet2) {
    auto [row, col] = ctx.evaluator.refCell(node);
    Value v = ctx.getComputed(sheetOf(node, ctx), row, col, node.external);
    if (emptyCount && v.isEmpty()) *emptyCount += 1;
    else visit(v, true);
    return;
  }
  if (node.kind == NodeKind::Missing) {
    // An omitted argument, as in SUM(1,,2), is visited as one empty value given directly, not from
    // a range.
    visit(Value(), false);
    return;
  }
  if (auto areas = argAreas(node, ctx)) {
    visitAreas(*areas);
    return;
  }
  if (ctx.evaluator.mayBeArray(node)) {
    Matrix m = ctx.evaluator.evaluateArray(node, ctx.currentSheet);
    // A one-element result counts as coming from a range only when it is an array constant, so
    // SUM({"1"}) skips the text but a scalar expression such as SUM("1") does not.
    if (m.size() == 1) {
      visit(m.v[0], node.kind == NodeKind::Array);
      return;
    }
    // Every element of a larger computed array is marked as coming from a range.
    for (const Value& v : m.v) visit(v, true);
    return;
  }
  visit(ctx.eval(node), false);
}

void forEachArgValue(const FormulaNode& node, EvalContext& ctx, const std::function<void(const Value&)>& visit,
                     double* emptyCount) {
  forEachArgItem(node, ctx, [&](const Value& v, bool) { visit(v); }, emptyCount);
}

Matrix argMatrix(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  if (!hasArg(args, i)) throw FormulaError(errc::VALUE, "Missing argument");
  const FormulaNode& n = *args[i];
  if (auto areas = argAreas(n, ctx)) {
    // A union or 3-D reference has no single shape, so it cannot become one matrix.
    if (areas->size() != 1) throw FormulaError(errc::VALUE, "Several areas are not one array");
    return ctx.evaluator.readArea(areas->front());
  }
  return ctx.evaluator.evaluateArray(n, ctx.currentSheet);
}

// A null slot in args counts as absent, like an index past the end.
bool hasArg(const FunctionArgs& args, size_t i) { return i < args.size() && args[i]; }

Value argValue(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  if (!hasArg(args, i)) throw FormulaError(errc::VALUE, "Missing argument");
  return ctx.eval(*args[i]);
}

}  // namespace ll
