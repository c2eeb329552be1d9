// A per-cell map with copy-on-write blocks of rows.
//
// Copying a GridMap copies only a vector of block pointers; a block, and then
// the row inside it, is copied the first time a copy writes into it. That is what makes a commit (clone the
// workbook, change a few cells) cost memory in proportion to what it changed.
// Entries are kept in row-major order: rows inside a block ascending, and
// within a row the entries sorted by column.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace ll {

namespace grid_detail {
// Memory for many rows at once (see GridMap::Batch), faulted in with one
// call where the system offers one: a large rewrite then does not stop at
// every fresh page.
void* allocChunk(size_t bytes);
void freeChunk(void* p);
}  // namespace grid_detail

// Packed (row, col) address; orders row-major. Rows and columns are 1-based.
using CellAddr = uint64_t;
inline CellAddr packAddr(int row, int col) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
}
inline int addrRow(CellAddr a) { return static_cast<int>(a >> 32); }
inline int addrCol(CellAddr a) { return static_cast<int>(a & 0xffffffffu); }

// Each entry is stored with its column; T is the payload.
//
// Storage: a vector of shared blocks of kBlockRows rows; each row of a block
// is its own reference-counted allocation holding its entries inline (one
// header and the entries, no separate vector). Writing to a copy detaches the
// block (a small array of row pointers) and then only the row written to, so
// a commit that edits one cell copies one row, however wide the sheet.
//
// A rewrite of many rows (a recalculation that changes thousands of values)
// opens a Batch: while it is open, the rows this thread copies for writing
// are laid out one after another in shared chunks of memory instead of one
// allocation each. A chunk is freed with the last of its rows.
template <class T>
class GridMap {
  struct Row;
  struct Chunk;

 public:
  static constexpr int kBlockRows = 64;
  struct Entry {
    int col;
    T val;
  };

  // Open on this thread from construction to destruction; batches nest.
  class Batch {
   public:
    Batch() : outer_(current()) { current() = this; }
    ~Batch() {
      closeChunk();
      current() = outer_;
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Room for a row of `cap` entries, or null when a row that large is
    // better off on its own.
    Row* take(size_t cap) {
      size_t bytes = roundUp(sizeof(Row) + cap * sizeof(Entry));
      if (bytes > kChunkBytes / 8) return nullptr;
      if (!chunk_ || used_ + bytes > kChunkBytes) {
        closeChunk();
        chunk_ = static_cast<Chunk*>(grid_detail::allocChunk(kChunkBytes));
        new (chunk_) Chunk{{1}};  // the batch's own hold while it fills the chunk
        used_ = roundUp(sizeof(Chunk));
      }
      char* at = reinterpret_cast<char*>(chunk_) + used_;
      Row* r = new (at) Row{{1}, 0, static_cast<uint32_t>(cap), static_cast<uint32_t>(used_)};
      used_ += bytes;
      chunk_->live.fetch_add(1, std::memory_order_relaxed);
      return r;
    }
    static Batch*& current() {
      static thread_local Batch* open = nullptr;
      return open;
    }

   private:
    static constexpr size_t kChunkBytes = 64 * 1024;
    static constexpr size_t roundUp(size_t n) { return (n + alignof(Row) - 1) / alignof(Row) * alignof(Row); }
    void closeChunk() {
      if (chunk_) releaseChunk(chunk_);
      chunk_ = nullptr;
    }
    Batch* outer_;
    Chunk* chunk_ = nullptr;
    size_t used_ = 0;
  };
  // The entries of one row, sorted by column.
  using RowVec = std::span<const Entry>;

  GridMap() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T* find(int row, int col) const {
    const Row* r = rowAt(row);
    if (!r || col < 1) return nullptr;
    const Entry* e = lower(r, col);
    return (e != r->end() && e->col == col) ? &e->val : nullptr;
  }
  bool contains(int row, int col) const { return find(row, col) != nullptr; }

  // Mutable access to an existing entry; copies shared storage first.
  T* findMut(int row, int col) {
    const Row* r = rowAt(row);
    if (!r || col < 1) return nullptr;
    const Entry* e = lower(r, col);
    if (e == r->end() || e->col != col) return nullptr;
    size_t at = static_cast<size_t>(e - r->begin());  // a copy keeps the positions
    return &mutRow(row)->begin()[at].val;
  }

  // Inserts `init` when absent; returns the entry and whether it was inserted.
  std::pair<T*, bool> insert(int row, int col, T init) {
    assert(row >= 1 && col >= 1);
    Row*& slot = mutSlot(row);
    size_t idx = 0;
    if (slot && slot->size && (slot->end() - 1)->col < col) {
      idx = slot->size;  // past the last entry: the usual case when a row is filled left to right
    } else if (slot) {
      Entry* e = lower(slot, col);
      if (e != slot->end() && e->col == col) return {&e->val, false};
      idx = static_cast<size_t>(e - slot->begin());
    }
    Entry* e = insertAt(slot, idx, Entry{col, std::move(init)});
    ++blocks_[(row - 1) / kBlockRows]->count;
    ++size_;
    return {&e->val, true};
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
    if (row < 1 || n == 0) return;
    Row*& slot = mutSlot(row);
    if (!slot || slot->cap < n) grow(slot, n);
  }
  // Gives back room a row has reserved and not used, past a little slack.
  void shrinkRow(int row) {
    const Row* r = rowAt(row);
    if (!r || r->size == 0 || r->cap <= r->size + std::max<size_t>(8, r->size / 4)) return;
    Row*& slot = mutSlot(row);
    grow(slot, slot->size);
  }

  bool erase(int row, int col) {
    if (!find(row, col)) return false;
    Row*& slot = mutSlot(row);
    Entry* e = lower(slot, col);
    for (Entry* p = e; p + 1 < slot->end(); ++p) *p = std::move(*(p + 1));
    (slot->end() - 1)->~Entry();
    --slot->size;
    if (slot->size == 0) {
      release(slot);
      slot = nullptr;
    }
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
        if (const Row* row = b->rows[r])
          for (const Entry& e : *row) f(static_cast<int>(bi * kBlockRows + r + 1), e.col, e.val);
    }
  }
  // Calls f(row, col, T&) for every entry; copies shared storage as it goes.
  template <class F>
  void forEachMut(F&& f) {
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
      if (!blocks_[bi]) continue;
      for (int r = 0; r < kBlockRows; ++r) {
        int row = static_cast<int>(bi * kBlockRows + r + 1);
        if (!blocks_[bi]->rows[r]) continue;
        for (Entry& e : *mutRow(row)) f(row, e.col, e.val);
      }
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
      if (const Row* r = b->rows[(row - 1) % kBlockRows])
        for (const Entry& e : *r) f(row, e.col, e.val);
      ++row;
    }
  }
  // The entries of one row, sorted by column.
  RowVec rowEntries(int row) const {
    const Row* r = rowAt(row);
    return r ? RowVec(r->begin(), r->size) : RowVec();
  }
  // Largest row holding an entry, 0 when empty.
  int maxRow() const {
    for (size_t bi = blocks_.size(); bi-- > 0;) {
      const Block* b = blocks_[bi].get();
      if (!b) continue;
      for (int r = kBlockRows; r-- > 0;)
        if (b->rows[r] && b->rows[r]->size) return static_cast<int>(bi * kBlockRows + r + 1);
    }
    return 0;
  }

  // Smallest row holding an entry, 0 when empty.
  int firstRow() const {
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
      const Block* b = blocks_[bi].get();
      if (!b) continue;
      for (int r = 0; r < kBlockRows; ++r)
        if (b->rows[r] && b->rows[r]->size) return static_cast<int>(bi * kBlockRows + r + 1);
    }
    return 0;
  }

  // Moves the rows of `other` into this map, which holds none of them (a
  // sheet read in parts). `other` is left empty.
  void adoptRows(GridMap&& other) {
    if (other.blocks_.size() > blocks_.size()) blocks_.resize(other.blocks_.size());
    for (size_t bi = 0; bi < other.blocks_.size(); ++bi) {
      std::shared_ptr<Block>& from = other.blocks_[bi];
      if (!from) continue;
      std::shared_ptr<Block>& to = blocks_[bi];
      if (!to) {
        to = std::move(from);
        continue;
      }
      if (to.use_count() > 1) to = std::make_shared<Block>(*to);
      bool shared = from.use_count() > 1;
      for (int r = 0; r < kBlockRows; ++r) {
        Row*& src = from->rows[r];
        if (!src) continue;
        assert(!to->rows[r]);
        release(to->rows[r]);
        to->rows[r] = src;
        if (shared)
          src->refs.fetch_add(1, std::memory_order_relaxed);
        else
          src = nullptr;
      }
      to->count += from->count;
    }
    size_ += other.size_;
    other.clear();
  }

  // True when both maps share the block holding `row` (for tests of sharing).
  bool sharesBlockWith(const GridMap& o, int row) const {
    const Block* a = block(row);
    return a && a == o.block(row);
  }
  // Room for entries `row` has, used or not (for tests of reserving).
  size_t rowCapacity(int row) const {
    const Row* r = rowAt(row);
    return r ? r->cap : 0;
  }
  // True when the storage of `row` lies in a batch chunk (for tests of batches).
  bool rowInChunk(int row) const {
    const Row* r = rowAt(row);
    return r && r->chunk != 0;
  }
  // True when both maps share the storage of `row`.
  bool sharesRowWith(const GridMap& o, int row) const {
    const Row* a = rowAt(row);
    return a && a == o.rowAt(row);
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
  // A row: this header, then `cap` entry slots of which the first `size` live.
  // `chunk`: 0 for a row allocated on its own, else how far past the start
  // of its batch chunk it lies.
  struct alignas(alignof(Entry)) Row {
    std::atomic<int> refs;
    uint32_t size;
    uint32_t cap;
    uint32_t chunk;
    Entry* begin() { return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + sizeof(Row)); }
    const Entry* begin() const {
      return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(this) + sizeof(Row));
    }
    Entry* end() { return begin() + size; }
    const Entry* end() const { return begin() + size; }
  };
  struct Block {
    std::array<Row*, kBlockRows> rows{};
    size_t count = 0;
    Block() = default;
    Block(const Block& o) : rows(o.rows), count(o.count) {
      for (Row* r : rows)
        if (r) r->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Block& operator=(const Block&) = delete;
    ~Block() {
      for (Row* r : rows) release(r);
    }
  };

  // The head of a batch chunk: how many of its rows live (and whether the
  // batch still fills it).
  struct alignas(alignof(Row)) Chunk {
    std::atomic<uint32_t> live;
  };
  static void releaseChunk(Chunk* c) {
    if (c->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    c->~Chunk();
    grid_detail::freeChunk(c);
  }

  static Row* allocRow(size_t cap) {
    void* mem = ::operator new(sizeof(Row) + cap * sizeof(Entry));
    return new (mem) Row{{1}, 0, static_cast<uint32_t>(cap), 0};
  }
  // A row for a copy being written to: from the open batch, if any.
  static Row* allocCopy(size_t cap) {
    if (Batch* b = Batch::current())
      if (Row* r = b->take(cap)) return r;
    return allocRow(cap);
  }
  static void release(Row* r) {
    if (!r || r->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (Entry* e = r->begin(); e != r->end(); ++e) e->~Entry();
    uint32_t chunk = r->chunk;
    r->~Row();
    if (chunk)
      releaseChunk(reinterpret_cast<Chunk*>(reinterpret_cast<char*>(r) - chunk));
    else
      ::operator delete(static_cast<void*>(r));
  }
  // Replaces `slot` (owned by this map alone, or null) by a row with room for `cap`.
  static void grow(Row*& slot, size_t cap) {
    Row* n = allocRow(cap);
    if (slot) {
      for (Entry* e = slot->begin(); e != slot->end(); ++e) {
        new (n->end()) Entry(std::move(*e));
        ++n->size;
      }
      release(slot);
    }
    slot = n;
  }
  static Entry* insertAt(Row*& slot, size_t idx, Entry&& e) {
    size_t n = slot ? slot->size : 0;
    if (!slot || n == slot->cap) grow(slot, n + n / 2 + 1);
    Entry* d = slot->begin();
    if (idx == n) {
      new (d + n) Entry(std::move(e));
    } else {
      new (d + n) Entry(std::move(d[n - 1]));
      for (size_t i = n - 1; i > idx; --i) d[i] = std::move(d[i - 1]);
      d[idx] = std::move(e);
    }
    ++slot->size;
    return d + idx;
  }
  static const Entry* lower(const Row* r, int col) {
    return std::lower_bound(r->begin(), r->end(), col, [](const Entry& e, int c) { return e.col < c; });
  }
  static Entry* lower(Row* r, int col) {
    return std::lower_bound(r->begin(), r->end(), col, [](const Entry& e, int c) { return e.col < c; });
  }
  const Block* block(int row) const {
    if (row < 1) return nullptr;
    size_t bi = static_cast<size_t>(row - 1) / kBlockRows;
    return bi < blocks_.size() ? blocks_[bi].get() : nullptr;
  }
  const Row* rowAt(int row) const {
    const Block* b = block(row);
    return b ? b->rows[(row - 1) % kBlockRows] : nullptr;
  }
  // The slot of `row` in a block owned by this map alone, its row (when
  // present) owned alone as well.
  Row*& mutSlot(int row) {
    size_t bi = static_cast<size_t>(row - 1) / kBlockRows;
    if (bi >= blocks_.size()) blocks_.resize(bi + 1);
    auto& p = blocks_[bi];
    if (!p) p = std::make_shared<Block>();
    else if (p.use_count() > 1) p = std::make_shared<Block>(*p);
    Row*& slot = p->rows[(row - 1) % kBlockRows];
    if (slot && slot->refs.load(std::memory_order_acquire) > 1) {
      Row* copy = allocCopy(slot->size);
      for (const Entry* e = slot->begin(); e != slot->end(); ++e) {
        new (copy->end()) Entry(*e);
        ++copy->size;
      }
      release(slot);
      slot = copy;
    }
    return slot;
  }
  Row* mutRow(int row) { return mutSlot(row); }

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
