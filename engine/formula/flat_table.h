// An open-addressing hash table from non-zero 64-bit keys to small values,
// for the per-pass bookkeeping of recalculation, where std::unordered_map's
// node per entry costs more than the evaluation of a simple formula. A key
// and its value share a slot, so a lookup touches one cache line.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ll {

template <class V>
class FlatTable {
 public:
  explicit FlatTable(size_t expected = 0) { rehash(capacityFor(expected)); }

  // The value of a key, or nullptr. Key 0 is never present.
  const V* find(uint64_t key) const {
    if (key == 0) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].val;
      if (slots_[i].key == 0) return nullptr;
    }
  }
  V* find(uint64_t key) { return const_cast<V*>(static_cast<const FlatTable*>(this)->find(key)); }
  // The value of a key, inserted as V{} when absent. Key must not be 0.
  V& operator[](uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    size_t i = slot(key);
    while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask_;
    if (slots_[i].key == 0) {
      slots_[i].key = key;
      slots_[i].val = V{};
      ++size_;
    }
    return slots_[i].val;
  }
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t key = 0;
    V val{};
  };
  static size_t capacityFor(size_t n) {
    size_t cap = 16;
    while (cap < n * 2 + 2) cap *= 2;
    return cap;
  }
  size_t slot(uint64_t key) const {
    // Fibonacci hashing spreads packed addresses (row in the high half,
    // column in the low half) and aligned pointers over the table.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void rehash(size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(cap);
    mask_ = cap - 1;
    shift_ = 64;
    for (size_t c = cap; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (Slot& s : old)
      if (s.key != 0) (*this)[s.key] = std::move(s.val);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

}  // namespace ll
