// Cell values and the small immutable string they share.
//
// A cell holds two values (`value` and `cached`) and up to two formula texts,
// so these types are kept to one machine word each: a plain number cell must
// stay small when a workbook has millions of them.
#pragma once

#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace ll {

// An immutable, reference-counted string. A null SharedStr means "absent"
// (an optional text field that is not set).
class SharedStr {
 public:
  SharedStr() = default;
  SharedStr(std::string_view s) : rep_(new Rep{{1}, std::string(s)}) {}
  SharedStr(const std::string& s) : rep_(new Rep{{1}, s}) {}
  SharedStr(std::string&& s) : rep_(new Rep{{1}, std::move(s)}) {}
  SharedStr(const char* s) : rep_(new Rep{{1}, std::string(s)}) {}
  SharedStr(const SharedStr& o) : rep_(o.rep_) { retain(); }
  SharedStr(SharedStr&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
  SharedStr& operator=(const SharedStr& o) {
    if (rep_ != o.rep_) {
      release();
      rep_ = o.rep_;
      retain();
    }
    return *this;
  }
  SharedStr& operator=(SharedStr&& o) noexcept {
    if (this != &o) {
      release();
      rep_ = std::exchange(o.rep_, nullptr);
    }
    return *this;
  }
  ~SharedStr() { release(); }

  explicit operator bool() const { return rep_ != nullptr; }
  bool has() const { return rep_ != nullptr; }
  // The text; the empty text when absent.
  const std::string& str() const { return rep_ ? rep_->s : empty(); }
  const std::string& operator*() const { return str(); }
  const std::string* operator->() const { return &str(); }
  void reset() { release(); rep_ = nullptr; }
  // A note that one cache may keep with the text (the formula engine keeps
  // what it parsed from a cell's formula here, so a recalculation finds it
  // without a lookup). Copies share it. `owner` names the cache that wrote
  // it; any other cache treats it as empty. Not for concurrent use.
  struct Memo {
    uint64_t owner = 0;
    const void* first = nullptr;
    const void* second = nullptr;
    int32_t x = 0, y = 0;
  };
  // Only for a present string.
  Memo& memo() const { return rep_->memo; }

  friend bool operator==(const SharedStr& a, const SharedStr& b) {
    if (a.rep_ == b.rep_) return true;
    if (!a.rep_ || !b.rep_) return false;
    return a.rep_->s == b.rep_->s;
  }

 private:
  struct Rep {
    std::atomic<int> refs;
    std::string s;
    mutable Memo memo{};
  };
  static const std::string& empty() {
    static const std::string e;
    return e;
  }
  void retain() {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // An absent string is the usual case: tested inline, the rest out of line.
  void release() {
    if (rep_) releaseRep();
  }
  [[gnu::noinline]] void releaseRep() {
    if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
  }
  Rep* rep_ = nullptr;
};

// The seven error codes the engine produces.
namespace errc {
inline constexpr const char* DIV0 = "#DIV/0!";
inline constexpr const char* NA = "#N/A";
inline constexpr const char* NAME = "#NAME?";
inline constexpr const char* NUL = "#NULL!";
inline constexpr const char* NUM = "#NUM!";
inline constexpr const char* REF = "#REF!";
inline constexpr const char* VALUE = "#VALUE!";
}  // namespace errc

// The error value: a code such as "#DIV/0!" and a message (the code when no
// message is given). It is both a cell value and the failure that aborts the
// evaluation of a formula, so it is also thrown.
class FormulaError {
 public:
  FormulaError() = default;
  explicit FormulaError(std::string code, std::string message = {})
      : code(std::move(code)), message(message.empty() ? this->code : std::move(message)) {}
  std::string code;
  std::string message;
  const char* what() const noexcept { return message.c_str(); }
  bool operator==(const FormulaError& o) const { return code == o.code; }
};

enum class ValueType : uint8_t { Empty, Number, Text, Boolean, Error };

// A cell value: empty, a finite number, a text, a boolean or an error value.
//
// Eight bytes: a number is stored as its double; the other kinds live in the
// NaN space (sign set, exponent all ones, tag in the top 16 bits, a pointer or
// a flag in the low 48 bits). A NaN given as a number is stored as the
// positive quiet NaN so that it never collides with a tag.
class Value {
 public:
  Value() : bits_(kTagEmpty) {}
  static Value number(double d) {
    Value v;
    v.bits_ = std::isnan(d) ? kCanonicalNaN : std::bit_cast<uint64_t>(d);
    return v;
  }
  static Value boolean(bool b) { return Value(kTagBoolean | (b ? 1u : 0u)); }
  static Value text(std::string_view s) { return fromRep(kTagText, new Rep{{1}, std::string(s), {}}); }
  static Value text(std::string&& s) { return fromRep(kTagText, new Rep{{1}, std::move(s), {}}); }
  static Value text(const char* s) { return text(std::string_view(s)); }
  static Value error(std::string_view code, std::string_view message = {}) {
    if (message.empty() || message == code)
      if (const Value* shared = sharedError(code)) return *shared;
    return fromRep(kTagError, new Rep{{1}, std::string(code), std::string(message.empty() ? code : message)});
  }
  static Value error(const FormulaError& e) { return error(e.code, e.message); }

  Value(const Value& o) : bits_(o.bits_) { retain(); }
  Value(Value&& o) noexcept : bits_(std::exchange(o.bits_, kTagEmpty)) {}
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      bits_ = std::exchange(o.bits_, kTagEmpty);
    }
    return *this;
  }
  ~Value() { release(); }
  void swap(Value& o) noexcept { std::swap(bits_, o.bits_); }

  ValueType type() const {
    switch (bits_ >> 48) {
      case kTagEmpty >> 48: return ValueType::Empty;
      case kTagBoolean >> 48: return ValueType::Boolean;
      case kTagText >> 48: return ValueType::Text;
      case kTagError >> 48: return ValueType::Error;
      default: return ValueType::Number;
    }
  }
  // True for no value. The empty text also counts as empty (see isBlank).
  bool isEmpty() const { return bits_ == kTagEmpty; }
  // No value, or the empty text.
  bool isBlank() const { return isEmpty() || (isText() && rep()->a.empty()); }
  bool isNumber() const { return type() == ValueType::Number; }
  bool isText() const { return (bits_ >> 48) == (kTagText >> 48); }
  bool isBoolean() const { return (bits_ >> 48) == (kTagBoolean >> 48); }
  bool isError() const { return (bits_ >> 48) == (kTagError >> 48); }

  double num() const { return isNumber() ? std::bit_cast<double>(bits_) : 0.0; }
  bool boolean() const { return isBoolean() && (bits_ & 1); }
  // Text of a text value; the empty text for other types.
  const std::string& str() const { return isText() ? rep()->a : emptyStr(); }
  const std::string& errorCode() const { return isError() ? rep()->a : emptyStr(); }
  const std::string& errorMessage() const { return isError() ? rep()->b : emptyStr(); }
  FormulaError asError() const { return FormulaError(errorCode(), errorMessage()); }

  // Same type and same content down to the bits of a number and an error's
  // message; what decides whether a stored value must be rewritten.
  bool identical(const Value& o) const {
    if (bits_ == o.bits_) return true;
    if ((bits_ >> 48) != (o.bits_ >> 48) || !hasRep()) return false;
    return rep()->a == o.rep()->a && rep()->b == o.rep()->b;
  }

  // Same type and same content; errors compare by code only.
  friend bool operator==(const Value& a, const Value& b) {
    ValueType t = a.type();
    if (t != b.type()) return false;
    switch (t) {
      case ValueType::Empty: return true;
      case ValueType::Number: return a.num() == b.num();
      case ValueType::Boolean: return a.bits_ == b.bits_;
      case ValueType::Text:
      case ValueType::Error: return a.bits_ == b.bits_ || a.rep()->a == b.rep()->a;
    }
    return false;
  }

 private:
  struct Rep {
    std::atomic<int> refs;
    std::string a;  // text, or error code
    std::string b;  // error message
  };
  static constexpr uint64_t kCanonicalNaN = 0x7ff8000000000000ull;
  static constexpr uint64_t kTagEmpty = 0xfff9000000000000ull;
  static constexpr uint64_t kTagBoolean = 0xfffa000000000000ull;
  static constexpr uint64_t kTagText = 0xfffb000000000000ull;
  static constexpr uint64_t kTagError = 0xfffc000000000000ull;
  static constexpr uint64_t kPayload = 0x0000ffffffffffffull;
  // In the payload of a shared value (a Rep is aligned, so its pointer's
  // lowest bit is free): not counted, never freed.
  static constexpr uint64_t kShared = 1;

  explicit Value(uint64_t bits) : bits_(bits) {}
  // The engine's own codes without a message of their own: one value each,
  // shared by the whole process and never freed, marked so that copies keep
  // no count. An array full of #N/A or #DIV/0! then costs no allocation and
  // no atomic operation per element.
  static const Value* sharedError(std::string_view code) {
    // The records live in static storage and are never destroyed: a copy
    // made during exit cannot outlive them, and a leak checker, which cannot
    // follow the tagged pointers, finds no heap block behind them (the codes
    // fit in the strings' own buffers).
    alignas(Rep) static unsigned char storage[7][sizeof(Rep)];
    static const Value* const table = [] {
      const char* codes[] = {errc::DIV0, errc::NA, errc::NAME, errc::NUL, errc::NUM, errc::REF, errc::VALUE};
      auto* t = new Value[7];
      for (int i = 0; i < 7; ++i) {
        Rep* rep = new (storage[i]) Rep{{1}, codes[i], codes[i]};
        t[i] = Value(kTagError | reinterpret_cast<uintptr_t>(rep) | kShared);
      }
      return t;
    }();
    for (int i = 0; i < 7; ++i)
      if (table[i].rep()->a == code) return &table[i];
    return nullptr;
  }
  static Value fromRep(uint64_t tag, Rep* r) {
    uint64_t p = reinterpret_cast<uintptr_t>(r);
    assert((p & ~kPayload) == 0 && "heap pointer wider than 48 bits");
    return Value(tag | p);
  }
  bool hasRep() const { return isText() || isError(); }
  bool counted() const { return hasRep() && !(bits_ & kShared); }
  Rep* rep() const { return reinterpret_cast<Rep*>(static_cast<uintptr_t>(bits_ & kPayload & ~kShared)); }
  void retain() {
    if (counted()) rep()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Numbers, booleans and the empty value own nothing: that test stays
  // inline, the rest is out of line (a cell is made and moved through
  // several temporaries, each destroyed).
  void release() {
    if (counted()) releaseRep();
    bits_ = kTagEmpty;
  }
  [[gnu::noinline]] void releaseRep() {
    if (rep()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep();
  }
  static const std::string& emptyStr() {
    static const std::string e;
    return e;
  }
  uint64_t bits_;
};

static_assert(sizeof(Value) == 8);

}  // namespace ll
