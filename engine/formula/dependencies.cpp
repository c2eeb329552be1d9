#include "engine/formula/dependencies.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/formula/evaluator.h"
#include "engine/formula/collation.h"
#include "engine/formula/evaluator.h"

namespace ll {

namespace {

constexpr int kLevels = 8;         // row blocks of 64, 256, ... 2^20 rows
constexpr int kNarrowColumns = 4;  // rectangles this narrow are filed by exact column
constexpr int kWideBlock = 64;     // wider ones by blocks of this many columns
constexpr int kMaxNameDepth = 16;

int levelShift(int level) { return 6 + 2 * level; }

uint64_t bucketKey(uint32_t sheet, int level, int kind, int rowBlock, int colBlock) {
  return (static_cast<uint64_t>(sheet) << 40) | (static_cast<uint64_t>(level) << 36) |
         (static_cast<uint64_t>(kind) << 35) | (static_cast<uint64_t>(rowBlock) << 16) |
         static_cast<uint64_t>(colBlock);
}

std::string_view plainFunctionName(std::string_view name) {
  for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws."})
    if (name.size() > prefix.size() && toUpper(name.substr(0, prefix.size())) == toUpper(prefix))
      return name.substr(prefix.size());
  return name;
}

// Functions whose inputs are known only once they run, or that read the
// clock, chance, styles or the environment.
bool isVolatileFunction(std::string_view name) {
  std::string up = toUpper(plainFunctionName(name));
  for (const char* v : {"NOW", "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY", "INDIRECT", "OFFSET", "CELL", "INFO",
                        "COLORFUNCTION"})
    if (up == v) return true;
  return false;
}

std::optional<uint32_t> findSheetPos(const Workbook& wb, const std::string& name) {
  auto it = wb.sheetByName.find(name);
  if (it != wb.sheetByName.end() && it->second < wb.sheets.size() && wb.sheets[it->second].name == name)
    return static_cast<uint32_t>(it->second);
  for (size_t i = 0; i < wb.sheets.size(); ++i)
    if (wb.sheets[i].name == name) return static_cast<uint32_t>(i);
  std::string low = lowerText(name);
  for (size_t i = 0; i < wb.sheets.size(); ++i)
    if (lowerText(wb.sheets[i].name) == low) return static_cast<uint32_t>(i);
  return std::nullopt;
}

// What a formula reads: rectangles per sheet position, or volatile.
struct Inputs {
  bool isVolatile = false;
  std::vector<std::pair<uint32_t, RangeRect>> rects;
};

class InputCollector {
 public:
  InputCollector(const Workbook& wb, Inputs& out) : wb_(wb), out_(out) {}

  void walk(const FormulaNode& root, uint32_t here, int dr, int dc, int depth) {
    walkTree(root, [&](const FormulaNode& n) { visit(n, here, dr, dc, depth); });
  }

 private:
  // The sheet positions a reference covers (one, or all of a 3-D span).
  std::vector<uint32_t> sheetsOf(const FormulaNode& n, uint32_t here) {
    std::optional<uint32_t> first = n.sheet ? findSheetPos(wb_, *n.sheet) : std::optional<uint32_t>(here);
    if (!first) return {};
    if (!n.sheet2) return {*first};
    std::optional<uint32_t> last = findSheetPos(wb_, *n.sheet2);
    if (!last) return {};
    std::vector<uint32_t> out;
    for (uint32_t i = std::min(*first, *last); i <= std::max(*first, *last); ++i) out.push_back(i);
    return out;
  }

  void add(uint32_t sheet, RangeRect r) {
    r = r.normalized();
    if (r.r2 < 1 || r.c2 < 1 || r.r1 > kSheetMaxRow || r.c1 > kSheetMaxCol) return;
    r.r1 = std::max(r.r1, 1);
    r.c1 = std::max(r.c1, 1);
    r.r2 = std::min(r.r2, kSheetMaxRow);
    r.c2 = std::min(r.c2, kSheetMaxCol);
    out_.rects.emplace_back(sheet, r);
  }

  void visit(const FormulaNode& n, uint32_t here, int dr, int dc, int depth) {
    switch (n.kind) {
      case NodeKind::Ref: {
        if (n.external) return;  // other workbooks change only by reloading, which recalculates everything
        int row = n.absRow ? n.row : n.row + dr, col = n.absCol ? n.col : n.col + dc;
        for (uint32_t s : sheetsOf(n, here)) add(s, RangeRect{row, col, row, col});
        return;
      }
      case NodeKind::Range: {
        if (n.external) return;
        RangeRect r{n.absRow ? n.r1 : n.r1 + dr, n.absCol ? n.c1 : n.c1 + dc, n.absRow2 ? n.r2 : n.r2 + dr,
                    n.absCol2 ? n.c2 : n.c2 + dc};
        for (uint32_t s : sheetsOf(n, here)) add(s, r);
        return;
      }
      case NodeKind::Name: {
        if (depth >= kMaxNameDepth) {
          out_.isVolatile = true;
          return;
        }
        // Looked up as the evaluator does: the qualifying sheet's scope, else
        // the formula's sheet; a name that does not exist reads nothing (a new
        // name changes the workbook's structure, which rebuilds the index).
        const std::string& scopeSheet = n.sheet ? *n.sheet : wb_.sheets[here].name;
        const DefinedName* d = findDefinedName(wb_, n.text, scopeSheet);
        if (!d) return;
        NodePtr tree;
        try {
          tree = parseFormula(d->formula);
        } catch (const FormulaError&) {
          return;
        }
        bool external = false;
        walkTree(*tree, [&](const FormulaNode& x) { external = external || x.external.has_value(); });
        // A name over another workbook keeps or reads stored values by mode:
        // evaluated every time, so that what it kept is always known.
        if (external) out_.isVolatile = true;
        walk(*tree, here, 0, 0, depth + 1);
        if (n.sheet)
          if (auto s = findSheetPos(wb_, *n.sheet)) walk(*tree, *s, 0, 0, depth + 1);
        return;
      }
      case NodeKind::StructRef: {
        std::string low = lowerText(n.text);
        for (size_t si = 0; si < wb_.sheets.size(); ++si)
          for (const TableDef& t : wb_.sheets[si].tables)
            if (lowerText(t.name) == low) {
              add(static_cast<uint32_t>(si), t.ref);
              return;
            }
        out_.isVolatile = true;
        return;
      }
      case NodeKind::Call:
        if (isVolatileFunction(n.text)) out_.isVolatile = true;
        return;
      case NodeKind::Binary:
        // A range joined from a function's result (A1:INDEX(...)) covers
        // cells that neither side names.
        if (n.op == ":" && n.left && n.right) {
          auto plain = [](const FormulaNode& x) { return x.kind == NodeKind::Ref || x.kind == NodeKind::Range; };
          if (!plain(*n.left) || !plain(*n.right)) out_.isVolatile = true;
        }
        return;
      default:
        return;
    }
  }

  const Workbook& wb_;
  Inputs& out_;
};

// Whether a formula cell keeps the value its file stored when the library
// cannot compute it (the evaluator's rule).
bool keepsFileValue(const Workbook& wb, const Sheet& s, const Cell& c, int row, int col) {
  if (c.cached.isBlank()) return false;
  if (!wb.savedCells) return wb.sourceBytes != nullptr;
  auto it = wb.savedCells->find(s.sourcePart);
  if (s.sourcePart.empty() || it == wb.savedCells->end()) return false;
  const Cell* saved = it->second.find(row, col);
  return saved && saved->formula == c.formula;
}

}  // namespace

const DefinedName* findDefinedName(const Workbook& wb, const std::string& name, const std::string& sheet) {
  std::string low = lowerText(name), lowSheet = lowerText(sheet);
  const DefinedName* global = nullptr;
  for (const DefinedName& d : wb.definedNames) {
    if (lowerText(d.name) != low) continue;
    if (!d.scope) {
      if (!global) global = &d;
    } else if (lowerText(*d.scope) == lowSheet) {
      return &d;
    }
  }
  return global;
}

// ---- the index ----

void DependencyIndex::build(Workbook& wb) {
  *this = DependencyIndex{};
  for (size_t si = 0; si < wb.sheets.size(); ++si) {
    std::vector<std::pair<int, int>> cells;
    wb.sheets[si].cells.forEach([&](int row, int col, const Cell& c) {
      if (c.hasFormula()) cells.emplace_back(row, col);
    });
    formulas_.reserve(formulas_.size() + cells.size());
    for (auto [row, col] : cells) {
      CellRef at{static_cast<uint32_t>(si), row, col};
      index(wb, at);
      // What the last pass kept, by the evaluator's rule for a function the
      // library lacks (names over other workbooks are volatile and are
      // noted by the first pass that evaluates them).
      const Cell* c = wb.sheets[si].cell(row, col);
      try {
        FormulaUse use = cachedParse(wb, c->formula, row, col);
        bool keptExternal = use.parsed->hasExternal && wb.externalMode && *wb.externalMode != "live";
        if (!keptExternal && !use.parsed->unknownFunction.empty() && keepsFileValue(wb, wb.sheets[si], *c, row, col) &&
            !wb.sheets[si].arrayFormulas.count({row, col}))
          skipped_.insert(key(at));
      } catch (const FormulaError&) {
      } catch (const std::exception&) {
      }
    }
  }
}

void DependencyIndex::setSkipped(const CellRef& at, bool on) {
  if (on)
    skipped_.insert(key(at));
  else
    skipped_.erase(key(at));
}

void DependencyIndex::reindexCell(Workbook& wb, const CellRef& at) {
  unindex(key(at));
  if (at.sheet < wb.sheets.size()) {
    const Cell* c = wb.sheets[at.sheet].cell(at.row, at.col);
    if (c && c->hasFormula()) index(wb, at);
  }
}

void DependencyIndex::unindex(uint64_t cellKey) {
  auto it = formulas_.find(cellKey);
  if (it == formulas_.end()) return;
  formulas_.erase(it);
  volatile_.erase(cellKey);
  // Its entries stay behind, recognised as stale by their generation.
  ++stale_;
  --live_;
}

void DependencyIndex::index(Workbook& wb, const CellRef& at) {
  const Cell* c = wb.sheets[at.sheet].cell(at.row, at.col);
  if (!c || !c->hasFormula()) return;
  uint64_t k = key(at);
  FormulaEntry& e = formulas_[k];
  e.gen = ++gen_;
  ++live_;
  Inputs inputs;
  try {
    FormulaUse use = cachedParse(wb, c->formula, at.row, at.col);
    InputCollector(wb, inputs).walk(*use.parsed->tree, at.sheet, use.dr, use.dc, 0);
  } catch (const FormulaError&) {
    // Does not parse: its value is that error whatever the other cells hold.
  } catch (const std::exception&) {
  }
  e.isVolatile = inputs.isVolatile;
  if (inputs.isVolatile) volatile_.insert(k);
  Reader r{k, e.gen};
  for (const auto& [sheet, rect] : inputs.rects) {
    if (rect.r1 == rect.r2 && rect.c1 == rect.c2)
      addCell(sheet, rect.r1, rect.c1, r);
    else
      addRange(sheet, rect, r);
  }
}

void DependencyIndex::addCell(uint32_t sheet, int row, int col, const Reader& r) {
  std::vector<Reader>& v = cellReaders_[key(CellRef{sheet, row, col})];
  // The same cell named twice by one formula is kept once.
  if (!v.empty() && v.back().cell == r.cell && v.back().gen == r.gen) return;
  v.push_back(r);
}

void DependencyIndex::addRange(uint32_t sheet, RangeRect rect, const Reader& r) {
  int level = 0;
  while (level < kLevels - 1 &&
         ((rect.r2 - 1) >> levelShift(level)) - ((rect.r1 - 1) >> levelShift(level)) > 1)
    ++level;
  int kind = rect.c2 - rect.c1 + 1 <= kNarrowColumns ? 0 : 1;
  int shift = levelShift(level);
  int cb1 = kind == 0 ? rect.c1 : (rect.c1 - 1) / kWideBlock, cb2 = kind == 0 ? rect.c2 : (rect.c2 - 1) / kWideBlock;
  for (int rb = (rect.r1 - 1) >> shift; rb <= (rect.r2 - 1) >> shift; ++rb)
    for (int cb = cb1; cb <= cb2; ++cb)
      rangeReaders_[bucketKey(sheet, level, kind, rb, cb)].push_back(RangeReader{rect.r1, rect.c1, rect.r2, rect.c2, r});
  levelsUsed_[sheet] |= 1u << (level * 2 + kind);
  if (rect.r2 == kSheetMaxRow || rect.c2 == kSheetMaxCol) {
    std::vector<Reader>& whole = wholeReaders_[sheet];
    if (whole.empty() || whole.back().cell != r.cell || whole.back().gen != r.gen) whole.push_back(r);
  }
}

template <class F>
size_t DependencyIndex::forEachReader(uint32_t sheet, int row, int col, F&& f) const {
  size_t looked = 0;
  auto cit = cellReaders_.find(key(CellRef{sheet, row, col}));
  if (cit != cellReaders_.end()) {
    looked += cit->second.size();
    for (const Reader& r : cit->second)
      if (const FormulaEntry* e = live(r)) f(r.cell, *e);
  }
  auto lit = levelsUsed_.find(sheet);
  if (lit == levelsUsed_.end()) return looked;
  uint32_t used = lit->second;
  for (int level = 0; level < kLevels; ++level) {
    for (int kind = 0; kind < 2; ++kind) {
      if (!(used & (1u << (level * 2 + kind)))) continue;
      int cb = kind == 0 ? col : (col - 1) / kWideBlock;
      auto bit = rangeReaders_.find(bucketKey(sheet, level, kind, (row - 1) >> levelShift(level), cb));
      if (bit == rangeReaders_.end()) continue;
      looked += bit->second.size();
      for (const RangeReader& rr : bit->second)
        if (row >= rr.r1 && row <= rr.r2 && col >= rr.c1 && col <= rr.c2)
          if (const FormulaEntry* e = live(rr.reader)) f(rr.reader.cell, *e);
    }
  }
  return looked;
}

std::vector<DependencyIndex::CellRef> DependencyIndex::readersOf(const CellRef& at) const {
  std::vector<uint64_t> keys;
  forEachReader(at.sheet, at.row, at.col, [&](uint64_t k, const FormulaEntry&) { keys.push_back(k); });
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<CellRef> out;
  for (uint64_t k : keys) out.push_back(unkey(k));
  return out;
}

bool DependencyIndex::downstream(const Workbook& wb, const std::vector<CellRef>& changed,
                                 const std::vector<uint32_t>& grown, FormulaCells& out, size_t budget) const {
  if (++visit_ == 0) {  // numbers used up: start again with every mark cleared
    for (auto& [k, e] : formulas_) e.visited = 0;
    visit_ = 1;
  }
  const uint32_t visit = visit_;
  std::vector<uint64_t> queue, dirtyKeys;
  size_t looked = 0;
  auto reach = [&](uint64_t k, const FormulaEntry& e) {
    if (e.visited == visit) return;
    e.visited = visit;
    dirtyKeys.push_back(k);
    queue.push_back(k);
  };
  for (const CellRef& c : changed) {
    uint64_t k = key(c);
    auto it = formulas_.find(k);
    if (it != formulas_.end())
      reach(k, it->second);
    else
      queue.push_back(k);  // a value: only its readers are dirty
  }
  for (uint64_t k : volatile_) {
    auto it = formulas_.find(k);
    if (it != formulas_.end()) reach(k, it->second);
  }
  for (uint32_t sheet : grown) {
    auto it = wholeReaders_.find(sheet);
    if (it == wholeReaders_.end()) continue;
    looked += it->second.size();
    for (const Reader& r : it->second)
      if (const FormulaEntry* e = live(r)) reach(r.cell, *e);
  }

  // Cells that stand for more than themselves: a merge's master is read at
  // every covered position, an array formula's result fills its rectangle.
  std::vector<std::unordered_map<uint64_t, RangeRect>> areas(wb.sheets.size());
  for (size_t si = 0; si < wb.sheets.size(); ++si) {
    const Sheet& s = wb.sheets[si];
    for (const RangeRect& m : s.merges) {
      RangeRect n = m.normalized();
      areas[si][key(CellRef{static_cast<uint32_t>(si), n.r1, n.c1})] = n;
    }
    for (const auto& [at, rect] : s.arrayFormulas)
      areas[si][key(CellRef{static_cast<uint32_t>(si), at.first, at.second})] = rect.normalized();
  }

  for (size_t qi = 0; qi < queue.size(); ++qi) {
    CellRef c = unkey(queue[qi]);
    looked += forEachReader(c.sheet, c.row, c.col, reach);
    if (c.sheet < areas.size() && !areas[c.sheet].empty()) {
      auto it = areas[c.sheet].find(queue[qi]);
      if (it != areas[c.sheet].end()) {
        const RangeRect& r = it->second;
        if (static_cast<int64_t>(r.r2 - r.r1 + 1) * (r.c2 - r.c1 + 1) > 1 << 16) return false;
        for (int row = r.r1; row <= r.r2; ++row)
          for (int col = r.c1; col <= r.c2; ++col)
            if (row != c.row || col != c.col) looked += forEachReader(c.sheet, row, col, reach);
      }
    }
    if (looked > budget) return false;
  }

  out.assign(wb.sheets.size(), {});
  std::sort(dirtyKeys.begin(), dirtyKeys.end());
  for (uint64_t k : dirtyKeys) {
    CellRef c = unkey(k);
    if (c.sheet < out.size()) out[c.sheet].emplace_back(c.row, c.col);
  }
  return true;
}

// ---- incremental recalculation ----

namespace {

// Everything besides cell contents that formulas read.
bool sameStructure(const Workbook& a, const Workbook& b) {
  if (a.sheets.size() != b.sheets.size()) return false;
  for (size_t i = 0; i < a.sheets.size(); ++i) {
    const Sheet& x = a.sheets[i];
    const Sheet& y = b.sheets[i];
    if (x.name != y.name || x.merges != y.merges || x.arrayFormulas != y.arrayFormulas || x.tables != y.tables ||
        x.movesSinceSave.size() != y.movesSinceSave.size() || x.columns != y.columns || !(x.rows == y.rows) ||
        x.sourcePart != y.sourcePart)
      return false;
  }
  return a.definedNames == b.definedNames && a.externalMode == b.externalMode && a.externalBooks == b.externalBooks &&
         a.externalLinks == b.externalLinks && a.date1904 == b.date1904 && a.savedCells == b.savedCells &&
         a.sourceBytes == b.sourceBytes && a.sheetByName == b.sheetByName;
}

// The cells that differ between two workbooks of the same structure; false
// past `limit`. Rows both share are skipped without a look.
bool changedCells(const Workbook& before, const Workbook& after, size_t limit,
                  std::vector<DependencyIndex::CellRef>& out) {
  for (size_t si = 0; si < after.sheets.size(); ++si) {
    const GridMap<Cell>& a = before.sheets[si].cells;
    const GridMap<Cell>& b = after.sheets[si].cells;
    int last = std::max(a.maxRow(), b.maxRow());
    for (int row = 1; row <= last; ++row) {
      if ((row - 1) % GridMap<Cell>::kBlockRows == 0 && a.sharesBlockWith(b, row)) {
        row += GridMap<Cell>::kBlockRows - 1;
        continue;
      }
      if (a.sharesRowWith(b, row)) continue;
      auto ra = a.rowEntries(row), rb = b.rowEntries(row);
      size_t i = 0, j = 0;
      while (i < ra.size() || j < rb.size()) {
        int col;
        if (j >= rb.size() || (i < ra.size() && ra[i].col < rb[j].col)) {
          col = ra[i++].col;
        } else if (i >= ra.size() || rb[j].col < ra[i].col) {
          col = rb[j++].col;
        } else {
          bool same = ra[i].val == rb[j].val;
          col = ra[i].col;
          ++i;
          ++j;
          if (same) continue;
        }
        out.push_back({static_cast<uint32_t>(si), row, col});
        if (out.size() > limit) return false;
      }
    }
  }
  return true;
}

// The last row and column holding a cell or covered by a merge (what
// whole columns and rows read as arrays stop at).
std::pair<int, int> usedExtentOf(const Sheet& s) {
  int maxRow = 0, maxCol = 0;
  s.cells.forEach([&](int row, int col, const Cell&) {
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
  });
  for (const RangeRect& m : s.merges) {
    RangeRect n = m.normalized();
    maxRow = std::max(maxRow, n.r2);
    maxCol = std::max(maxCol, n.c2);
  }
  return {maxRow, maxCol};
}

// The sheets whose used extent the changed cells moved. Only a cell put in
// or taken away can move it; the extents are compared only then.
std::vector<uint32_t> sheetsWithNewExtent(const Workbook& before, const Workbook& after,
                                          const std::vector<DependencyIndex::CellRef>& changed) {
  std::vector<uint32_t> grown;
  std::vector<bool> checked(after.sheets.size(), false);
  for (const auto& c : changed) {
    if (checked[c.sheet]) continue;
    bool was = before.sheets[c.sheet].cell(c.row, c.col) != nullptr;
    bool is = after.sheets[c.sheet].cell(c.row, c.col) != nullptr;
    if (was == is) continue;
    checked[c.sheet] = true;
    if (usedExtentOf(before.sheets[c.sheet]) != usedExtentOf(after.sheets[c.sheet])) grown.push_back(c.sheet);
  }
  return grown;
}

enum class Outcome : uint8_t { Matched, Mismatched, Errors, Skipped };

Outcome outcomeOf(const Value& v, const Value& cached, bool skipped) {
  if (skipped) return Outcome::Skipped;
  if (valuesMatch(v, cached)) return Outcome::Matched;
  if (v.isError() && !cached.isError()) return Outcome::Errors;
  return Outcome::Mismatched;
}

// Counts to add to (or take from) a report.
struct ReportDelta {
  struct Counts {
    int total = 0, matched = 0;
  };
  int total = 0, matched = 0, mismatched = 0, errors = 0, skipped = 0;
  std::unordered_map<const std::string*, Counts> interned;
  std::unordered_map<std::string, Counts> other;

  void add(Workbook& wb, const Cell& c, int row, int col, bool wasSkipped, int sign) {
    Counts* bucket;
    try {
      bucket = &interned[cachedParse(wb, c.formula, row, col).bucket];
    } catch (...) {
      bucket = &other[functionBucket(c.formula.str())];
    }
    total += sign;
    bucket->total += sign;
    switch (outcomeOf(c.value, c.cached, wasSkipped)) {
      case Outcome::Skipped: skipped += sign; break;
      case Outcome::Matched:
        matched += sign;
        bucket->matched += sign;
        break;
      case Outcome::Errors: errors += sign; break;
      case Outcome::Mismatched: mismatched += sign; break;
    }
  }

  MatchReport applyTo(MatchReport r) const {
    r.total += total;
    r.matched += matched;
    r.mismatched += mismatched;
    r.errors += errors;
    r.skipped += skipped;
    auto put = [&](const std::string& name, const Counts& d) {
      if (d.total == 0 && d.matched == 0) return;
      FunctionMatch& m = r.byFunction[name];
      m.total += d.total;
      m.matched += d.matched;
      if (m.total <= 0) r.byFunction.erase(name);
    };
    for (const auto& [name, d] : interned)
      if (name) put(*name, d);
    for (const auto& [name, d] : other) put(name, d);
    r.percent = r.total == 0 ? 100.0 : std::floor(static_cast<double>(r.matched) / r.total * 10000 + 0.5) / 100;
    return r;
  }
};

}  // namespace

bool recalculateIncrementally(DependencyIndex& index, const Workbook& before, Workbook& after) {
  if (!before.match || index.worn() || !sameStructure(before, after)) return false;
  // Circles under iterative calculation are iterated again by every
  // recalculation, which is the full pass's to do.
  if (after.calc.iterate && before.circular) return false;
  size_t formulas = index.formulaCount();
  std::vector<DependencyIndex::CellRef> changed;
  // A change of many cells (a sort, a large paste) is cheaper as one pass.
  if (!changedCells(before, after, 4096 + formulas / 8, changed)) return false;
  if (!after.parseCache) after.parseCache = before.parseCache ? before.parseCache : std::make_shared<ParseCache>();
  for (const auto& c : changed) index.reindexCell(after, c);
  FormulaCells dirty;
  std::vector<uint32_t> grown = sheetsWithNewExtent(before, after, changed);
  if (!index.downstream(after, changed, grown, dirty, 64 * (formulas + 1024))) return false;

  // What the cells about to change counted in the report before. A formula
  // that stays and keeps its outcome changes no count, so only outcomes
  // are kept for the comparison; buckets are looked up where counts move.
  ReportDelta delta;
  std::vector<int8_t> was;  // per cell in visiting order: outcome, or -1 for no formula
  auto each = [&](auto&& f) {
    for (size_t si = 0; si < dirty.size(); ++si)
      for (auto [row, col] : dirty[si]) f(DependencyIndex::CellRef{static_cast<uint32_t>(si), row, col});
    for (const auto& c : changed) {
      const Cell* now = after.sheets[c.sheet].cell(c.row, c.col);
      if (!now || !now->hasFormula()) f(c);  // formulas removed; those put in are dirty
    }
  };
  each([&](const DependencyIndex::CellRef& c) {
    const Cell* old = before.sheets[c.sheet].cell(c.row, c.col);
    was.push_back(old && old->hasFormula()
                      ? static_cast<int8_t>(outcomeOf(old->value, old->cached, index.skipped(c)))
                      : int8_t{-1});
  });

  PassState pass;
  pass.onlyIndexed = true;
  pass.iterate = after.calc.iterate;
  for (size_t si = 0; si < dirty.size(); ++si) pass.index(si, dirty[si]);
  // Iterating starts from the values the cells had: kept so that the full
  // pass a circle falls back to starts from the same ones.
  std::vector<Value> start;
  if (pass.iterate)
    for (size_t si = 0; si < dirty.size(); ++si)
      for (auto [row, col] : dirty[si]) {
        const Cell* c = after.sheets[si].cell(row, col);
        start.push_back(c ? c->value : Value());
      }
  {
    // Rows copied to take new values are laid out together when there are many.
    size_t count = 0;
    for (const auto& cells : dirty) count += cells.size();
    std::optional<GridMap<Cell>::Batch> batch;
    if (count >= 1024) batch.emplace();
    Evaluator ev(after, pass);
    for (size_t si = 0; si < dirty.size(); ++si)
      for (auto [row, col] : dirty[si]) ev.evaluateCell(si, row, col);
  }
  // Which cells of a circle show the error depends on the order the whole
  // workbook is walked in: with a circle among the cells, let the full pass
  // decide, as it would have from the start.
  if (pass.sawCycle) {
    size_t at = 0;
    if (pass.iterate)
      for (size_t si = 0; si < dirty.size(); ++si)
        for (auto [row, col] : dirty[si]) {
          Value& v = start[at++];
          Cell* c = after.sheets[si].cellMut(row, col);
          if (c && !c->value.identical(v)) c->value = std::move(v);
        }
    return false;
  }

  size_t at = 0;
  each([&](const DependencyIndex::CellRef& c) {
    const Cell* now = after.sheets[c.sheet].cell(c.row, c.col);
    bool isFormula = now && now->hasFormula();
    bool kept = isFormula && (pass.get(c.sheet, c.row, c.col) & PassState::Skipped);
    if (kept != index.skipped(c)) index.setSkipped(c, kept);
    int8_t before_ = was[at++];
    const Cell* old = before.sheets[c.sheet].cell(c.row, c.col);
    if (isFormula && before_ >= 0 && old->formula == now->formula &&
        before_ == static_cast<int8_t>(outcomeOf(now->value, now->cached, kept)))
      return;  // same bucket, same outcome
    if (before_ >= 0) delta.add(after, *old, c.row, c.col, before_ == static_cast<int8_t>(Outcome::Skipped), -1);
    if (isFormula) delta.add(after, *now, c.row, c.col, kept, +1);
  });
  after.match = delta.applyTo(*before.match);
  return true;
}

}  // namespace ll
