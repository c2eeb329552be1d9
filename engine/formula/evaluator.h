// The formula evaluator: coercions, operators, comparison, reading references
// (merges, sheets by name, linked workbooks), and evaluating formula cells on
// demand with a per-pass memo and cycle detection.
//
// Errors travel two ways: as values (a cell holding "#N/A" reads as that
// value) and as a thrown FormulaError that aborts a formula up to the nearest
// IFERROR or to the cell. Nothing escapes evaluateCell.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/formula/flat_table.h"
#include "engine/formula/numbers.h"
#include "engine/formula/parser.h"
#include "engine/model/workbook.h"

namespace ll {

// A parsed formula with what the evaluator needs before walking it: the
// reference and range nodes in reading order, and whether any of them
// points into another workbook.
struct ParsedFormula {
  NodePtr tree;
  std::vector<const FormulaNode*> refs;
  // Per entry of refs: inside a branch that may not be taken (IF's results,
  // IFERROR's fallback, CHOOSE's choices...), so read only if it is.
  std::vector<uint8_t> conditional;
  bool hasExternal = false;
  // The first function named that the library lacks; empty when none.
  std::string unknownFunction;
};

// How one formula text is evaluated: a tree that may have been parsed from
// another text of the same shape, and how far the text's relative
// references lie from the tree's (=B1*2 in C1 and =B7*2 in C7 share one
// tree; the second reads it 6 rows down). Absolute coordinates are as in
// the tree.
struct FormulaUse {
  const ParsedFormula* parsed = nullptr;
  int dr = 0, dc = 0;
  const std::string* bucket = nullptr;  // the report bucket of the text
};

// Formula text → parsed formula. Trees depend on nothing but the text, so
// one cache serves a workbook and the copies made from it by commits. What
// a formula string reads as is noted on the string itself (copies of a
// cell share it); a string not seen before is parsed and its tree kept only
// when no tree of the same shape (the text with its relative references
// taken relative to the cell) is known. A filled-down column of formulas
// costs one tree. Failed parses are not kept.
struct ParseCache {
  ParseCache();
  uint64_t id;  // unique for the life of the process, so notes of a dropped cache are never taken for ours
  struct Shape {
    std::shared_ptr<const ParsedFormula> parsed;
    int row = 0, col = 0;  // the cell the tree's text was read for
  };
  std::unordered_map<std::string, Shape> byShape;
  std::unordered_set<std::string> buckets;
};

// Builds a ParsedFormula; throws FormulaError when the text does not parse.
std::shared_ptr<const ParsedFormula> parseForEvaluation(std::string_view formula);
// The shape key of a tree read for the cell (row, col): everything of the
// tree, with relative coordinates as offsets from that cell.
std::string formulaShape(const FormulaNode& tree, int row, int col);
// A cell's formula through the workbook's cache (created when absent);
// throws like parseForEvaluation.
FormulaUse cachedParse(Workbook& wb, const SharedStr& formula, int row, int col);
// Notes on `moved`, without parsing it, that it reads as the tree of `from`
// (what cachedParse gave for another formula of `wb`) moved by (dr, dc): the
// caller knows `moved` is that formula's text with every relative
// reference moved so, all still on the grid (a filled or shared formula).
void noteMovedFormula(Workbook& wb, const SharedStr& moved, const FormulaUse& from, int dr, int dc);

// The state of one recalculation pass: which cells are evaluated and which
// are in progress. Created per pass; nothing else survives between passes.
struct PassState {
  // Skipped: kept the file's value (a function the library lacks).
  enum : uint8_t { InProgress = 1, Done = 2, CycleClosed = 4, Skipped = 8 };
  // Every formula cell already holds its value (a recalculated workbook read
  // for display): cells are read, never evaluated or written.
  bool settled = false;
  // Only the cells given to index() are to be evaluated; every other
  // formula cell already holds its value (an incremental pass).
  bool onlyIndexed = false;
  // A circle of references was met during the pass.
  bool sawCycle = false;
  // Iterative calculation: the cell that closes a circle reads the value it
  // had before the pass (the last iteration's) instead of "#VALUE!".
  bool iterate = false;
  uint8_t get(size_t sheet, int row, int col) const;
  uint8_t& at(size_t sheet, int row, int col);
  // Lays out the flags of a sheet's formula cells (row-major order) in
  // arrays, which the pass reaches far faster than a hash table.
  void index(size_t sheet, const std::vector<std::pair<int, int>>& cells);

 private:
  struct Dense {
    int firstRow = 0;
    std::vector<uint32_t> rowStart;  // per row from firstRow, where its cells begin; one more at the end
    std::vector<int32_t> cols;
    std::vector<uint8_t> flags;
    // The position of a cell in cols/flags, or -1.
    ptrdiff_t slot(int row, int col) const;
  };
  std::vector<Dense> dense_;
  // Cells outside the index: packed address → flags, per sheet.
  std::vector<FlatTable<uint8_t>> other_;
};

class Evaluator;

// A rectangle a reference stands for: ordered corners, its sheet and workbook.
struct ArgRect {
  RangeRect rect;
  std::string sheet;
  std::optional<ExternalBookRef> external;
};

// A rectangle of values: an array constant, a range read as values, or what
// an operator or function computed element by element.
struct Matrix {
  int rows = 0, cols = 0;
  std::vector<Value> v;
  Matrix() = default;
  Matrix(int r, int c) : rows(r), cols(c), v(static_cast<size_t>(r) * static_cast<size_t>(c)) {}
  static Matrix scalar(Value x) {
    Matrix m(1, 1);
    m.v[0] = std::move(x);
    return m;
  }
  size_t size() const { return v.size(); }
  Value& at(int r, int c) { return v[static_cast<size_t>(r) * cols + c]; }
  const Value& at(int r, int c) const { return v[static_cast<size_t>(r) * cols + c]; }
  // Reading with Excel's broadcasting: a single row or column repeats, a
  // position beyond both is "#N/A".
  Value get(int r, int c) const;
};

// Thrown out of a formula that cannot be computed here (a name over another
// workbook that is not loaded): a cell read from a file keeps its stored value.
struct NotRecalculated {
  std::string name;
};

// Exact-match lookups over one column of a range, built once per pass.
struct ColumnIndex {
  std::vector<int> rows;      // rows holding a value, in order
  std::vector<Value> values;  // their values
  std::unordered_map<double, std::vector<int>> numbers;    // number cells by value
  std::unordered_map<double, std::vector<int>> numericish; // numeric texts and booleans by their number
  std::unordered_map<std::string, std::vector<int>> texts; // text cells by lower-cased text
  std::vector<int> trues, falses;
  // Numbers and texts (lower-cased) in row order, for approximate matches.
  std::vector<std::pair<double, int>> numSeq;
  std::vector<std::pair<std::string, int>> textSeq;
};

// The values of an indexed column at the rows of one of another column's
// row lists (the rows holding one key), in that list's order: conditional
// sums over a key read thousands of times walk a short contiguous array.
struct GatheredColumn {
  std::vector<double> nums;         // the number, or 0
  std::vector<unsigned char> isNum; // whether the value is a number
  std::vector<const Value*> values; // every value (an empty one where none)
};

// What every function of the library gets.
struct EvalContext {
  Workbook& workbook;
  const std::string& currentSheet;
  Evaluator& evaluator;

  // Evaluates a node on the current sheet (or the given one); throws FormulaError.
  Value eval(const FormulaNode& node) const;
  Value eval(const FormulaNode& node, const std::string& sheet) const;
  // The computed value of a cell; throws FormulaError ("#REF!" for a missing sheet).
  Value getComputed(const std::string& sheet, int row, int col,
                    const std::optional<ExternalBookRef>& external = std::nullopt) const;
};

// How large the arrays of a formula may grow: no single array beyond
// `maxElements`, and no more than `maxWork` elements built over one
// evaluation of a cell. Past either the formula gives #NUM! ("The array is too
// large") rather than running out of memory or holding the window for
// minutes. Process-wide; a tool that runs vast numbers of formulas under
// sanitizers may lower them.
struct ArrayLimits {
  double maxElements = 4e7;
  double maxWork = 2e8;
};
ArrayLimits& arrayLimits();

class Evaluator {
 public:
  Evaluator(Workbook& wb, PassState& pass);

  // Evaluates a formula cell unless it already was in this pass, storing the
  // result in its `value`. Precedents are evaluated first with an explicit
  // stack, so a long chain of cells costs no native stack.
  Value evaluateCell(size_t sheet, int row, int col);
  Value evaluateCell(const std::string& sheetName, int row, int col);
  // Walks a tree; throws FormulaError.
  Value evaluateNode(const FormulaNode& node, const std::string& currentSheet);
  // A formula that belongs to no cell, evaluated as if it were the formula
  // of (row, col) on `sheet`, its relative references moved by (dr, dc)
  // (a conditional-format rule written for the first cell of its range).
  // Errors come back as error values.
  Value evaluateFormulaAt(const ParsedFormula& formula, const std::string& sheet, int row, int col, int dr, int dc);
  Value getComputed(const std::string& sheetName, int row, int col, const std::optional<ExternalBookRef>& external);

  // Sheet position by exact name, else ignoring case.
  std::optional<size_t> findSheet(const std::string& name);

  // Where a "ref" node points, and the rectangle of a "range" node (corners
  // as written), for the formula being evaluated: its relative coordinates
  // moved by the offset of its text from the tree (see FormulaUse).
  std::pair<int, int> refCell(const FormulaNode& n) const;
  RangeRect rangeRect(const FormulaNode& n) const;
  Workbook& workbook() { return wb_; }

  // The rectangles a reference-valued node stands for (a cell, a range, a
  // name of a range, a table part, the result of OFFSET, INDEX or INDIRECT,
  // unions and intersections), or none when the node is no reference.
  // Throws FormulaError ("#REF!" for a reference that cannot be made).
  std::optional<std::vector<ArgRect>> evaluateReference(const FormulaNode& node, const std::string& sheet);
  // The same for a tree not read from the formula being evaluated (the
  // text of INDIRECT): its references are taken as written.
  std::optional<std::vector<ArgRect>> evaluateReferenceAsWritten(const FormulaNode& node, const std::string& sheet);
  // A node as an array, element by element; errors become error elements.
  Matrix evaluateArray(const FormulaNode& node, const std::string& sheet);
  // The values of a rectangle (a whole column stops at the sheet's last row).
  Matrix readArea(const ArgRect& a);
  // Counts an array of `elements` against the limits, or steps of work on
  // arrays against the work limit; throws FormulaError #NUM! past them.
  void chargeArray(double elements);
  void chargeWork(double steps);
  // Whether a node may give more than one value (a range, an array, or an
  // operator or function over them).
  bool mayBeArray(const FormulaNode& node);
  // One value of a reference used where a single value is wanted: the one
  // cell, or the cell of the range in the formula's own row or column.
  Value valueOfAreas(const std::vector<ArgRect>& areas);
  // The defined name visible from a sheet (its own scope first), or none.
  const DefinedName* findName(const std::string& name, const std::string& sheet);
  const FormulaNode& nameTree(const FormulaNode& node, const std::string& sheet);
  // The cell whose formula is being evaluated.
  int currentRow() const { return curRow_; }
  int currentCol() const { return curCol_; }
  // Exact-match index over column `col`, rows r1..r2, of a sheet position.
  const ColumnIndex& columnIndex(size_t sheet, int col, int r1, int r2);
  // `column`'s values at `rows` moved down by `shift` (rows of another
  // column's index, for a range starting `shift` rows lower), built once per
  // pass; both must live for the pass (they come from columnIndex).
  const GatheredColumn& gathered(const std::vector<int>& rows, const ColumnIndex& column, int shift);
  // The last row and column holding a cell.
  std::pair<int, int> usedExtent(size_t sheet);

 private:
  struct Target {
    size_t sheet;
    int row, col;
    bool conditional;  // named inside a branch that may not be taken
  };
  // A formula cell waiting for its precedents. Its targets are the slice
  // [next, end) of targets_; frames are stacked, so slices never overlap.
  struct Frame {
    size_t sheet;
    int row, col;
    FormulaUse use;
    size_t next, end;
    // Started ahead of need through a conditional reference: it may turn
    // out not to be needed at all.
    bool conditional = false;
  };

  // Starts a cell: returns a frame to push, or none when it finished at once.
  std::optional<Frame> begin(size_t sheet, int row, int col);
  void finish(Frame& f);
  void collectTargets(Frame& f);
  void store(size_t sheet, int row, int col, Value v);
  Value evalUnaryChain(const FormulaNode& node, const std::string& sheet);
  Value evalBinary(const FormulaNode& node, const std::string& sheet);
  Value evalName(const FormulaNode& node, const std::string& sheet);
  std::vector<ArgRect> structRefAreas(const FormulaNode& node, const std::string& sheet);
  Matrix liftCall(const FormulaNode& node, const std::string& sheet);
  Matrix combineElements(const std::string& op, Matrix a, Matrix b);
  void finishArray(Frame& f, const RangeRect& area);
  // Whether a formula cell still holds the formula and value its file stored
  // (not typed or changed since opening).
  bool keepsFileValue(size_t sheet, int row, int col);

  Workbook& wb_;
  PassState& pass_;
  std::unordered_map<std::string, std::optional<size_t>> sheetCache_;
  // The last sheet name looked up, which is nearly always the next one.
  std::string lastName_;
  std::optional<size_t> lastSheet_;
  bool haveLast_ = false;
  std::vector<Target> targets_;
  int curRow_ = 0, curCol_ = 0;
  int nameDepth_ = 0;
  double arrayWork_ = 0;  // elements of arrays built in this evaluation of a cell
  std::unordered_map<std::string, NodePtr> nameTrees_;
  // A sheet position and rectangle, the key of the per-pass caches.
  struct AreaKey {
    size_t sheet;
    int r1, c1, r2, c2;
    bool operator==(const AreaKey&) const = default;
  };
  struct AreaKeyHash {
    size_t operator()(const AreaKey& k) const noexcept {
      size_t h = k.sheet;
      for (int v : {k.r1, k.c1, k.r2, k.c2}) h = h * 1000003u ^ static_cast<size_t>(static_cast<unsigned>(v));
      return h;
    }
  };
  std::unordered_map<AreaKey, std::unique_ptr<ColumnIndex>, AreaKeyHash> indexes_;
  struct GatherKey {
    const std::vector<int>* rows;
    const ColumnIndex* column;
    int shift;
    bool operator==(const GatherKey&) const = default;
  };
  struct GatherKeyHash {
    size_t operator()(const GatherKey& k) const noexcept {
      return std::hash<const void*>()(k.rows) * 31u ^ std::hash<const void*>()(k.column) ^
             static_cast<size_t>(static_cast<unsigned>(k.shift)) * 1000003u;
    }
  };
  std::unordered_map<GatherKey, std::unique_ptr<GatheredColumn>, GatherKeyHash> gathered_;
  std::unordered_map<size_t, std::pair<int, int>> extents_;
  // The formula cells (merge masters) inside a large range, found once per
  // pass: the same lookup table read by thousands of formulas is walked once.
  const std::vector<std::pair<int, int>>& formulaCellsIn(size_t sheet, const RangeRect& rect);
  std::unordered_map<AreaKey, std::vector<std::pair<int, int>>, AreaKeyHash> formulaCells_;
  // The offset of the formula being evaluated (see FormulaUse), set for the
  // life of an OffsetScope and restored after it, also when it throws.
  int dr_ = 0, dc_ = 0;
  class OffsetScope {
   public:
    // Also where one cell's formula starts, so its array work starts at 0.
    OffsetScope(Evaluator& ev, const FormulaUse& use)
        : ev_(ev), dr_(ev.dr_), dc_(ev.dc_), work_(std::exchange(ev.arrayWork_, 0)) {
      ev.dr_ = use.dr;
      ev.dc_ = use.dc;
    }
    ~OffsetScope() {
      ev_.dr_ = dr_;
      ev_.dc_ = dc_;
      ev_.arrayWork_ = work_;
    }
    OffsetScope(const OffsetScope&) = delete;
    OffsetScope& operator=(const OffsetScope&) = delete;

   private:
    Evaluator& ev_;
    int dr_, dc_;
    double work_;
  };
};

// ---- free functions under their usual names ----

Value evaluateCell(Workbook& wb, PassState& pass, const std::string& sheetName, const Cell& cell);
Value evaluateNode(Workbook& wb, PassState& pass, const FormulaNode& node, const std::string& currentSheet);
Value getComputed(Workbook& wb, PassState& pass, const std::string& sheetName, int row, int col,
                  const std::optional<ExternalBookRef>& external = std::nullopt);

// Applies a binary operator ("&", comparisons, arithmetic); throws FormulaError.
Value applyOperator(const std::string& op, const Value& a, const Value& b);
// The same with a failure given as an error value (an error operand gives
// itself): for array operands, where many elements may fail at once.
Value operate(const std::string& op, const Value& a, const Value& b);
// -1, 0 or 1, in Excel's order: numbers, then texts (lower-cased, by
// character code), then FALSE and TRUE; an empty value reads as 0, the
// empty text or FALSE, whichever the other side is.
int compareValues(const Value& a, const Value& b);
// A finite number, TRUE/FALSE as 1/0, numeric text; none for everything else.
std::optional<double> toNumber(const Value& v);
// Throws the error of an error value.
std::string toText(const Value& v);
bool toBool(const Value& v);
bool isFormulaError(const Value& v);
// A number value, or "#NUM!" thrown when it is not finite (a non-finite
// number must never reach a cell or a file).
Value finiteNumber(double d);

// Calls f(row, col) for every position of the ordered rectangle that can
// hold a value: every existing cell and every position covered by a merge
// (which reads its master), row by row, each row by column. Positions left
// out read as empty. Costs what the sheet holds, not the rectangle's area.
void forEachOccupied(const Sheet& sheet, const RangeRect& rect, const std::function<void(int, int)>& f);

// The cell a position reads: its merge master when covered, else itself.
std::pair<int, int> masterOf(const Sheet& sheet, int row, int col);

}  // namespace ll
