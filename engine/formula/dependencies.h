// The dependency index and incremental recalculation.
//
// The index knows, for every formula cell of a workbook, which cells and
// rectangles it reads, and answers the other way round: which formulas read a
// given cell. Single cells are kept in a hash map; rectangles go into buckets
// of a few granularities (a rectangle is filed where it spans at most two
// row blocks, by exact column when narrow, by blocks of 64 columns when
// wide), so `SUM(A:A)` is one entry, not a million. Formulas whose inputs
// cannot be known before they run (NOW, RAND, INDIRECT, OFFSET, CELL, INFO,
// COLORFUNCTION, a range built by ":" from a function's result, a table
// that does not exist) are volatile: every commit evaluates them, as Excel
// does, and what reads them follows.
//
// A commit then evaluates only the formulas downstream of the cells that
// changed, in dependency order, with the evaluator's cycle detection, and
// brings the match report up to date by difference. Whatever the index does
// not follow cell by cell (sheets added, removed or renamed, defined names,
// merges, tables, array formulas, hidden rows and columns, structural moves,
// links to other workbooks) makes the commit fall back to the full pass.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"

namespace ll {

// The defined name a formula on `sheet` sees by that name: the sheet's own
// first, else the workbook's; none when there is neither.
const DefinedName* findDefinedName(const Workbook& wb, const std::string& name, const std::string& sheet);

class DependencyIndex {
 public:
  // A cell of the workbook: its sheet position and address.
  struct CellRef {
    uint32_t sheet;
    int row, col;
  };

  // Indexes every formula of `wb` (whose values are those of a full pass).
  void build(Workbook& wb);
  // Formula cells indexed.
  size_t formulaCount() const { return formulas_.size(); }
  size_t volatileCount() const { return volatile_.size(); }

  // Forgets the formula at a cell (if any) and indexes the one `wb` now has
  // there (if any).
  void reindexCell(Workbook& wb, const CellRef& at);
  // The formula cells downstream of `changed` (and every volatile formula
  // with what follows it), per sheet in row-major order. False when the
  // search grew past `budget` entries visited (a full pass is cheaper).
  // `grown` names the sheets whose used extent (last row or column
  // holding a cell) changed: whole columns and rows read as arrays stop
  // there, so their readers are downstream too.
  bool downstream(const Workbook& wb, const std::vector<CellRef>& changed, const std::vector<uint32_t>& grown,
                  FormulaCells& out, size_t budget) const;
  // Formulas that read `at` (single cell or rectangle), for tests.
  std::vector<CellRef> readersOf(const CellRef& at) const;

  // Cells whose formula kept the file's value in the last pass.
  bool skipped(const CellRef& at) const { return skipped_.count(key(at)) != 0; }
  void setSkipped(const CellRef& at, bool on);

  // Whether stale entries outweigh live ones (time to build again).
  bool worn() const { return stale_ > 4 * (live_ + 1024); }

  static uint64_t key(const CellRef& c) {
    return (static_cast<uint64_t>(c.sheet) << 40) | (static_cast<uint64_t>(static_cast<uint32_t>(c.row)) << 16) |
           static_cast<uint64_t>(static_cast<uint32_t>(c.col));
  }
  static CellRef unkey(uint64_t k) {
    return CellRef{static_cast<uint32_t>(k >> 40), static_cast<int>((k >> 16) & 0xffffff),
                   static_cast<int>(k & 0xffff)};
  }

 private:
  struct Reader {
    uint64_t cell;  // key of the formula cell
    uint32_t gen;   // its registration; entries of an older one are stale
  };
  struct RangeReader {
    int r1, c1, r2, c2;
    Reader reader;
  };
  struct FormulaEntry {
    uint32_t gen = 0;
    bool isVolatile = false;
    // The search of downstream() that last reached the formula.
    mutable uint32_t visited = 0;
  };

  void index(Workbook& wb, const CellRef& at);
  void unindex(uint64_t cellKey);
  void addCell(uint32_t sheet, int row, int col, const Reader& r);
  void addRange(uint32_t sheet, RangeRect rect, const Reader& r);
  // The formula an entry names, unless the entry is stale.
  const FormulaEntry* live(const Reader& r) const {
    auto it = formulas_.find(r.cell);
    return it != formulas_.end() && it->second.gen == r.gen ? &it->second : nullptr;
  }
  // Calls f(reader key, its FormulaEntry) for every live reader of the cell;
  // answers the entries looked at.
  template <class F>
  size_t forEachReader(uint32_t sheet, int row, int col, F&& f) const;

  std::unordered_map<uint64_t, FormulaEntry> formulas_;
  std::unordered_set<uint64_t> volatile_;
  std::unordered_map<uint64_t, std::vector<Reader>> cellReaders_;
  // Bucket key → rectangles; which (level, kind) pairs are in use per sheet.
  std::unordered_map<uint64_t, std::vector<RangeReader>> rangeReaders_;
  std::unordered_map<uint32_t, uint32_t> levelsUsed_;
  // Per sheet, the readers of whole columns or rows.
  std::unordered_map<uint32_t, std::vector<Reader>> wholeReaders_;
  std::unordered_set<uint64_t> skipped_;
  uint32_t gen_ = 0;
  // Numbers the searches of downstream(), which marks the formulas it
  // reaches with it (so one index serves one search at a time).
  mutable uint32_t visit_ = 0;
  size_t live_ = 0, stale_ = 0;
};

// Brings `after` (a copy of `before` with an edit applied) up to date by
// evaluating only what the edit can have changed; `index` describes `before`
// on entry and `after` on a true return. False (the index is then out of
// date, and `after` may hold partly evaluated cells) when the edit changed
// more than cells or too much for this to pay, or closed a circle of
// references; the caller then runs the full pass and builds the index again.
bool recalculateIncrementally(DependencyIndex& index, const Workbook& before, Workbook& after);

}  // namespace ll
