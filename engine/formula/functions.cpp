#include "engine/formula/functions.h"

#include <unordered_map>

#include "engine/formula/functions_impl.h"
#include "engine/formula/links.h"

namespace ll {

namespace {

const std::unordered_map<std::string, FunctionImpl>& table() {
  static const std::unordered_map<std::string, FunctionImpl> t = {
      {"SUM", fn::SUM},       {"COUNT", fn::COUNT},     {"COUNTA", fn::COUNTA}, {"AVERAGE", fn::AVERAGE},
      {"AVG", fn::AVERAGE},   {"MAX", fn::MAX},         {"MIN", fn::MIN},       {"SUMIF", fn::SUMIF},
      {"COUNTIF", fn::COUNTIF}, {"IF", fn::IF},         {"IFERROR", fn::IFERROR}, {"AND", fn::AND},
      {"OR", fn::OR},         {"NOT", fn::NOT},         {"ABS", fn::ABS},       {"ROUND", fn::ROUND},
      {"LEFT", fn::LEFT},     {"RIGHT", fn::RIGHT},     {"LEN", fn::LEN},       {"FIND", fn::FIND},
      {"SEARCH", fn::SEARCH}, {"CELL", fn::CELL},       {"COLORFUNCTION", fn::COLORFUNCTION},
      {"N", fn::N},           {"T", fn::T},
  };
  return t;
}

std::string sheetOf(const FormulaNode& n, const EvalContext& ctx) { return n.sheet ? *n.sheet : ctx.currentSheet; }

}  // namespace

bool isKnownFunction(const std::string& name) { return table().count(name) > 0; }

Value callFunction(const std::string& name, const FunctionArgs& args, EvalContext& ctx) {
  auto it = table().find(name);
  if (it == table().end()) throw FormulaError(errc::NAME, name);
  return it->second(args, ctx);
}

std::optional<ArgRect> argRect(const FormulaNode& node, const EvalContext& ctx) {
  if (node.kind == NodeKind::Range)
    return ArgRect{ctx.evaluator.rangeRect(node).normalized(), sheetOf(node, ctx), node.external};
  if (node.kind == NodeKind::Ref) {
    auto [row, col] = ctx.evaluator.refCell(node);
    return ArgRect{RangeRect{row, col, row, col}, sheetOf(node, ctx), node.external};
  }
  return std::nullopt;
}

std::optional<ArgCell> argCell(const FormulaNode& node, const EvalContext& ctx) {
  if (node.kind == NodeKind::Ref) {
    auto [row, col] = ctx.evaluator.refCell(node);
    return ArgCell{sheetOf(node, ctx), row, col, node.external};
  }
  if (node.kind == NodeKind::Range) {
    RangeRect r = ctx.evaluator.rangeRect(node);
    return ArgCell{sheetOf(node, ctx), r.r1, r.c1, node.external};
  }
  return std::nullopt;
}

void forEachOccupiedValue(EvalContext& ctx, const ArgRect& r, const std::function<void(int, int, const Value&)>& f) {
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
  if (!si) throw FormulaError(errc::REF, "No sheet named " + r.sheet);
  // Positions first, values after: evaluating a cell may copy the sheet's
  // blocks, which must not happen under the walk.
  std::vector<std::pair<int, int>> positions;
  forEachOccupied(ctx.workbook.sheets[*si], r.rect, [&](int row, int col) { positions.emplace_back(row, col); });
  const std::string name = ctx.workbook.sheets[*si].name;
  for (auto [row, col] : positions) f(row, col, ctx.getComputed(name, row, col));
}

void forEachArgValue(const FormulaNode& node, EvalContext& ctx, const std::function<void(const Value&)>& visit,
                     double* emptyCount) {
  if (node.kind == NodeKind::Range) {
    auto r = argRect(node, ctx);
    double visited = 0;
    forEachOccupiedValue(ctx, *r, [&](int, int, const Value& v) {
      ++visited;
      visit(v);
    });
    if (emptyCount) {
      double area = (static_cast<double>(r->rect.r2) - r->rect.r1 + 1) * (static_cast<double>(r->rect.c2) - r->rect.c1 + 1);
      *emptyCount += area - visited;
    }
    return;
  }
  if (node.kind == NodeKind::Ref) {
    auto [row, col] = ctx.evaluator.refCell(node);
    visit(ctx.getComputed(sheetOf(node, ctx), row, col, node.external));
    return;
  }
  visit(ctx.eval(node));
}

bool hasArg(const FunctionArgs& args, size_t i) { return i < args.size() && args[i]; }

Value argValue(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  if (!hasArg(args, i)) throw FormulaError(errc::VALUE, "Missing argument");
  return ctx.eval(*args[i]);
}

}  // namespace ll
