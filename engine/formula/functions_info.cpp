// CELL and COLORFUNCTION: functions about cells rather than values.
#include <map>
#include <memory>

#include "engine/format/conditional.h"
#include "engine/formula/collation.h"
#include "engine/formula/conditional_overlay.h"
#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {
// COLORFUNCTION names sheets exactly, without the case-blind fallback.
const Sheet* exactSheet(const Workbook& wb, const std::string& name) {
  for (const Sheet& s : wb.sheets)
    if (s.name == name) return &s;
  return nullptr;
}

// Set while COLORFUNCTION works out fills: a rule whose formula calls
// COLORFUNCTION again would otherwise never end.
thread_local bool tInColorFunction = false;

// The fill a position shows, as the grid draws it: its stored style (the
// cell's, else the column's, else the default) with the conditional formats
// that apply. One overlay per sheet and call, so what a rule needs from its
// whole range is worked out once.
class ShownFills {
 public:
  explicit ShownFills(const Workbook& wb) : wb_(wb) {}
  std::optional<std::string> at(const Sheet& sheet, int row, int col) {
    if (sheet.cf.empty()) return styleAt(wb_, storedStyleId(sheet, row, col)).fill;
    const size_t index = static_cast<size_t>(&sheet - wb_.sheets.data());
    std::unique_ptr<ConditionalOverlay>& o = overlays_[index];
    if (!o) o = std::make_unique<ConditionalOverlay>(wb_, index);
    struct Guard {
      Guard() { tInColorFunction = true; }
      ~Guard() { tInColorFunction = false; }
    } guard;
    return o->at(row, col).style.fill;
  }

 private:
  static int storedStyleId(const Sheet& sheet, int row, int col) {
    if (const Cell* c = sheet.cell(row, col)) return c->styleId;
    return columnStyleAt(sheet, col).value_or(0);
  }
  const Workbook& wb_;
  std::map<size_t, std::unique_ptr<ConditionalOverlay>> overlays_;
};

}  // namespace

// CELL(info_type, [reference])
Value CELL(const FunctionArgs& args, EvalContext& ctx) {
  if (args.empty()) throw FormulaError(errc::VALUE, "CELL needs an information type");
  std::string info = lowerText(toText(ctx.eval(*args[0])));
  ArgCell cell{ctx.currentSheet, 1, 1, std::nullopt};
  if (hasArg(args, 1))
    if (auto c = argCell(*args[1], ctx)) cell = *c;
  if (info == "filename") {
    // The sheet as the workbook names it, when the reference found one.
    std::string sheet = cell.sheet;
    if (!cell.external)
      if (auto si = ctx.evaluator.findSheet(sheet)) sheet = ctx.workbook.sheets[*si].name;
    return Value::text(filenameForCell(ctx.workbook, sheet));
  }
  if (info == "address") return Value::text(cellKey(cell.row, cell.col));
  if (info == "col" || info == "column") return Value::number(cell.col);
  if (info == "row") return Value::number(cell.row);
  if (info == "width") {
    if (cell.external) throw FormulaError(errc::NA, "CELL(\"width\") of another workbook");
    auto si = ctx.evaluator.findSheet(cell.sheet);
    if (!si) throw FormulaError(errc::REF, "No sheet named " + cell.sheet);
    return Value::number(cellWidthChars(ctx.workbook.sheets[*si], cell.col));
  }
  if (info == "contents") return ctx.getComputed(cell.sheet, cell.row, cell.col, cell.external);
  throw FormulaError(errc::NA, "Unknown CELL information type " + info);
}

// COLORFUNCTION(colour_cell, range, [sum]): sums (or counts) the cells of the
// range whose displayed fill is close to the colour cell's.
Value COLORFUNCTION(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 2) throw FormulaError(errc::VALUE, "COLORFUNCTION needs a colour cell and a range");
  auto colour = argCell(*args[0], ctx);
  if (!colour) throw FormulaError(errc::VALUE, "COLORFUNCTION needs a cell reference");
  const Sheet* colourSheet = exactSheet(ctx.workbook, colour->sheet);
  if (!colourSheet) throw FormulaError(errc::REF, "No sheet named " + colour->sheet);
  if (tInColorFunction) throw FormulaError(errc::VALUE, "COLORFUNCTION inside a rule that COLORFUNCTION reads");
  ShownFills fills(ctx.workbook);
  std::optional<std::string> target = fills.at(*colourSheet, colour->row, colour->col);
  bool sum = hasArg(args, 2) ? toBool(ctx.eval(*args[2])) : true;
  auto rect = argRect(*args[1], ctx);
  if (!rect) throw FormulaError(errc::VALUE, "COLORFUNCTION needs a range");
  const Sheet* rangeSheet = exactSheet(ctx.workbook, rect->sheet);
  if (!rangeSheet) throw FormulaError(errc::REF, "No sheet named " + rect->sheet);
  ArgRect local = *rect;
  local.external.reset();
  double total = 0, count = 0;
  forEachOccupiedValue(ctx, local, [&](int row, int col, const Value& v) {
    if (!colorsClose(fills.at(*rangeSheet, row, col), target)) return;
    if (v.isBlank()) return;
    ++count;
    if (auto x = toNumber(v)) total += *x;
  });
  return finiteNumber(sum ? total : count);
}

}  // namespace ll::fn
