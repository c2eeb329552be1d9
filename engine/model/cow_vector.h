// A vector shared between copies until one of them writes to it.
//
// The workbook keeps its styles, a sheet its conditional-format rules and
// charts in these: every commit copies the workbook, and an undo history of
// such copies would otherwise hold one copy of each list per step, however
// little the step changed. Reading (the const members, or get()) never
// copies; any non-const access copies the elements first when another copy
// still shares them, so hold a const reference for lookups.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace ll {

template <class T>
class CowVector {
 public:
  using Vec = std::vector<T>;
  using value_type = T;
  using size_type = size_t;
  using iterator = typename Vec::iterator;
  using const_iterator = typename Vec::const_iterator;

  CowVector() = default;
  CowVector(Vec v) : p_(v.empty() ? nullptr : std::make_shared<Vec>(std::move(v))) {}
  CowVector(std::initializer_list<T> items) : CowVector(Vec(items)) {}
  CowVector& operator=(Vec v) {
    p_ = v.empty() ? nullptr : std::make_shared<Vec>(std::move(v));
    return *this;
  }
  CowVector& operator=(std::initializer_list<T> items) { return *this = Vec(items); }

  // ---- reading: never copies ----
  const Vec& get() const { return p_ ? *p_ : emptyVec(); }
  operator const Vec&() const { return get(); }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }
  const T& operator[](size_t i) const { return (*p_)[i]; }
  const T& at(size_t i) const { return get().at(i); }
  const T& front() const { return p_->front(); }
  const T& back() const { return p_->back(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }
  // Whether the two share their elements (a copy nobody has written to).
  bool sharesWith(const CowVector& o) const { return p_ == o.p_; }

  // ---- writing: copies the elements first when they are shared ----
  Vec& mut() {
    if (!p_)
      p_ = std::make_shared<Vec>();
    else if (p_.use_count() > 1)
      p_ = std::make_shared<Vec>(*p_);
    return *p_;
  }
  T& operator[](size_t i) { return mut()[i]; }
  T& at(size_t i) { return mut().at(i); }
  T& front() { return mut().front(); }
  T& back() { return mut().back(); }
  iterator begin() { return mut().begin(); }
  iterator end() { return mut().end(); }
  void push_back(T v) { mut().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return mut().emplace_back(std::forward<A>(a)...);
  }
  void pop_back() { mut().pop_back(); }
  template <class... A>
  iterator insert(const_iterator pos, A&&... a) {
    // `pos` may point into the shared elements: carried over by its index.
    size_t at = static_cast<size_t>(pos - get().begin());
    Vec& v = mut();
    return v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::forward<A>(a)...);
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    size_t from = static_cast<size_t>(first - get().begin()), to = static_cast<size_t>(last - get().begin());
    Vec& v = mut();
    return v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
  }
  void clear() { p_.reset(); }
  void resize(size_t n) { mut().resize(n); }
  void reserve(size_t n) { mut().reserve(n); }

  friend bool operator==(const CowVector& a, const CowVector& b) { return a.p_ == b.p_ || a.get() == b.get(); }
  friend bool operator==(const CowVector& a, const Vec& b) { return a.get() == b; }

 private:
  static const Vec& emptyVec() {
    static const Vec kEmpty;
    return kEmpty;
  }
  std::shared_ptr<Vec> p_;
};

}  // namespace ll
