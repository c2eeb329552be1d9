// A per-cell map with copy-on-write blocks of rows.
//
// Copying a GridMap copies only a vector of block pointers; a block is copied
// the first time a copy writes into it. That is what makes a commit (clone the
// workbook, change a few cells) cost memory in proportion to what it changed.
// Entries are kept in row-major order: rows inside a block ascending, and
// within a row the entries sorted by column.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ll {

// Packed (row, col) address; orders row-major. Rows and columns are 1-based.
using CellAddr = uint64_t;
inline CellAddr packAddr(int row, int col) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
}
inline int addrRow(CellAddr a) { return static_cast<int>(a >> 32); }
inline int addrCol(CellAddr a) { return static_cast<int>(a & 0xffffffffu); }

// Each entry is stored with its column; T is the payload.
template <class T>
class GridMap {
 public:
  static constexpr int kBlockRows = 64;
  struct Entry {
    int col;
    T val;
  };
  using RowVec = std::vector<Entry>;
  struct Block {
    std::array<RowVec, kBlockRows> rows;
    size_t count = 0;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T* find(int row, int col) const {
    if (row < 1 || col < 1) return nullptr;
    const Block* b = block(row);
    if (!b) return nullptr;
    const RowVec& rv = b->rows[(row - 1) % kBlockRows];
    auto it = lower(rv, col);
    return (it != rv.end() && it->col == col) ? &it->val : nullptr;
  }
  bool contains(int row, int col) const { return find(row, col) != nullptr; }

  // Mutable access to an existing entry; copies the block first when shared.
  T* findMut(int row, int col) {
    if (!find(row, col)) return nullptr;
    RowVec& rv = mutRow(row);
    auto it = lower(rv, col);
    return &it->val;
  }

  // Inserts `init` when absent; returns the entry and whether it was inserted.
  std::pair<T*, bool> insert(int row, int col, T init) {
    RowVec& rv = mutRow(row);
    auto it = std::lower_bound(rv.begin(), rv.end(), col, [](const Entry& e, int c) { return e.col < c; });
    if (it != rv.end() && it->col == col) return {&it->val, false};
    it = rv.insert(it, Entry{col, std::move(init)});
    ++blocks_[(row - 1) / kBlockRows]->count;
    ++size_;
    return {&it->val, true};
  }
  // Inserts or replaces.
  T& set(int row, int col, T v) {
    auto [p, inserted] = insert(row, col, T{});
    *p = std::move(v);
    (void)inserted;
    return *p;
  }

  // Makes room for `n` entries in a row before bulk insertion (file reading).
  void reserveRow(int row, size_t n) {
    if (row >= 1) mutRow(row).reserve(n);
  }

  bool erase(int row, int col) {
    if (!find(row, col)) return false;
    RowVec& rv = mutRow(row);
    auto it = lower(rv, col);
    rv.erase(it);
    size_t bi = (row - 1) / kBlockRows;
    if (--blocks_[bi]->count == 0) blocks_[bi].reset();
    --size_;
    return true;
  }

  void clear() {
    blocks_.clear();
    size_ = 0;
  }

  // Calls f(row, col, const T&) for every entry in row-major order.
  template <class F>
  void forEach(F&& f) const {
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
      const Block* b = blocks_[bi].get();
      if (!b) continue;
      for (int r = 0; r < kBlockRows; ++r)
        for (const Entry& e : b->rows[r]) f(static_cast<int>(bi * kBlockRows + r + 1), e.col, e.val);
    }
  }
  // Calls f(row, col, T&) for every entry; copies shared blocks as it goes.
  template <class F>
  void forEachMut(F&& f) {
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
      if (!blocks_[bi]) continue;
      Block& b = detach(bi);
      for (int r = 0; r < kBlockRows; ++r)
        for (Entry& e : b.rows[r]) f(static_cast<int>(bi * kBlockRows + r + 1), e.col, e.val);
    }
  }
  // Entries of rows r1..r2 (inclusive), row-major.
  template <class F>
  void forEachInRows(int r1, int r2, F&& f) const {
    if (r1 < 1) r1 = 1;
    for (int row = r1; row <= r2;) {
      size_t bi = (row - 1) / kBlockRows;
      if (bi >= blocks_.size()) break;
      const Block* b = blocks_[bi].get();
      if (!b) {
        row = static_cast<int>((bi + 1) * kBlockRows + 1);
        continue;
      }
      for (const Entry& e : b->rows[(row - 1) % kBlockRows]) f(row, e.col, e.val);
      ++row;
    }
  }
  // The entries of one row, sorted by column.
  const RowVec& rowEntries(int row) const {
    static const RowVec none;
    const Block* b = row >= 1 ? block(row) : nullptr;
    return b ? b->rows[(row - 1) % kBlockRows] : none;
  }
  // Largest row holding an entry, 0 when empty.
  int maxRow() const {
    for (size_t bi = blocks_.size(); bi-- > 0;) {
      const Block* b = blocks_[bi].get();
      if (!b) continue;
      for (int r = kBlockRows; r-- > 0;)
        if (!b->rows[r].empty()) return static_cast<int>(bi * kBlockRows + r + 1);
    }
    return 0;
  }

  // True when both maps share the block holding `row` (for tests of sharing).
  bool sharesBlockWith(const GridMap& o, int row) const {
    const Block* a = block(row);
    return a && a == o.block(row);
  }

  friend bool operator==(const GridMap& a, const GridMap& b) {
    if (a.size_ != b.size_) return false;
    bool same = true;
    a.forEach([&](int r, int c, const T& v) {
      if (!same) return;
      const T* o = b.find(r, c);
      if (!o || !(*o == v)) same = false;
    });
    return same;
  }

 private:
  static typename RowVec::const_iterator lower(const RowVec& rv, int col) {
    return std::lower_bound(rv.begin(), rv.end(), col, [](const Entry& e, int c) { return e.col < c; });
  }
  static typename RowVec::iterator lower(RowVec& rv, int col) {
    return std::lower_bound(rv.begin(), rv.end(), col, [](const Entry& e, int c) { return e.col < c; });
  }
  const Block* block(int row) const {
    size_t bi = (row - 1) / kBlockRows;
    return bi < blocks_.size() ? blocks_[bi].get() : nullptr;
  }
  Block& detach(size_t bi) {
    auto& p = blocks_[bi];
    if (!p) p = std::make_shared<Block>();
    else if (p.use_count() > 1) p = std::make_shared<Block>(*p);
    return *p;
  }
  RowVec& mutRow(int row) {
    size_t bi = (row - 1) / kBlockRows;
    if (bi >= blocks_.size()) blocks_.resize(bi + 1);
    return detach(bi).rows[(row - 1) % kBlockRows];
  }

  std::vector<std::shared_ptr<Block>> blocks_;
  size_t size_ = 0;
};

// Copy-on-write holder for a field that is usually shared between a workbook
// and its undo snapshots.
template <class T>
class Cow {
 public:
  Cow() : p_(std::make_shared<T>()) {}
  Cow(T v) : p_(std::make_shared<T>(std::move(v))) {}
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  const T& get() const { return *p_; }
  // Mutable access; copies the value first when it is shared.
  T& mut() {
    if (p_.use_count() > 1) p_ = std::make_shared<T>(*p_);
    return *p_;
  }
  bool sharesWith(const Cow& o) const { return p_ == o.p_; }
  friend bool operator==(const Cow& a, const Cow& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace ll
