// Cell values and the small immutable string they share.
//
// A cell holds two values (`value` and `cached`) and up to two formula texts,
// so these types are kept to one pointer or one tag + 8 bytes: a plain number
// cell must stay small when a workbook has millions of them.
#pragma once

#include <atomic>
#include <cstdint>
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

  friend bool operator==(const SharedStr& a, const SharedStr& b) {
    if (a.rep_ == b.rep_) return true;
    if (!a.rep_ || !b.rep_) return false;
    return a.rep_->s == b.rep_->s;
  }

 private:
  struct Rep {
    std::atomic<int> refs;
    std::string s;
  };
  static const std::string& empty() {
    static const std::string e;
    return e;
  }
  void retain() {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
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
class Value {
 public:
  Value() : type_(ValueType::Empty) { u_.num = 0; }
  static Value number(double d) { Value v; v.type_ = ValueType::Number; v.u_.num = d; return v; }
  static Value boolean(bool b) { Value v; v.type_ = ValueType::Boolean; v.u_.b = b; return v; }
  static Value text(std::string_view s) { return Value(ValueType::Text, new Rep{{1}, std::string(s), {}}); }
  static Value text(std::string&& s) { return Value(ValueType::Text, new Rep{{1}, std::move(s), {}}); }
  static Value error(std::string_view code, std::string_view message = {}) {
    return Value(ValueType::Error,
                 new Rep{{1}, std::string(code), std::string(message.empty() ? code : message)});
  }
  static Value error(const FormulaError& e) { return error(e.code, e.message); }

  Value(const Value& o) : type_(o.type_), u_(o.u_) { retain(); }
  Value(Value&& o) noexcept : type_(o.type_), u_(o.u_) { o.type_ = ValueType::Empty; }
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
      type_ = o.type_;
      u_ = o.u_;
      o.type_ = ValueType::Empty;
    }
    return *this;
  }
  ~Value() { release(); }
  void swap(Value& o) noexcept {
    std::swap(type_, o.type_);
    std::swap(u_, o.u_);
  }

  ValueType type() const { return type_; }
  // True for no value. The empty text also counts as empty (see isBlank).
  bool isEmpty() const { return type_ == ValueType::Empty; }
  // No value, or the empty text.
  bool isBlank() const { return type_ == ValueType::Empty || (type_ == ValueType::Text && u_.rep->a.empty()); }
  bool isNumber() const { return type_ == ValueType::Number; }
  bool isText() const { return type_ == ValueType::Text; }
  bool isBoolean() const { return type_ == ValueType::Boolean; }
  bool isError() const { return type_ == ValueType::Error; }

  double num() const { return type_ == ValueType::Number ? u_.num : 0.0; }
  bool boolean() const { return type_ == ValueType::Boolean && u_.b; }
  // Text of a text value; the empty text for other types.
  const std::string& str() const { return type_ == ValueType::Text ? u_.rep->a : emptyStr(); }
  const std::string& errorCode() const { return type_ == ValueType::Error ? u_.rep->a : emptyStr(); }
  const std::string& errorMessage() const { return type_ == ValueType::Error ? u_.rep->b : emptyStr(); }
  FormulaError asError() const { return FormulaError(errorCode(), errorMessage()); }

  // Same type and same content; errors compare by code only.
  friend bool operator==(const Value& a, const Value& b) {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
      case ValueType::Empty: return true;
      case ValueType::Number: return a.u_.num == b.u_.num;
      case ValueType::Boolean: return a.u_.b == b.u_.b;
      case ValueType::Text:
      case ValueType::Error: return a.u_.rep == b.u_.rep || a.u_.rep->a == b.u_.rep->a;
    }
    return false;
  }

 private:
  struct Rep {
    std::atomic<int> refs;
    std::string a;  // text, or error code
    std::string b;  // error message
  };
  Value(ValueType t, Rep* r) : type_(t) { u_.rep = r; }
  bool hasRep() const { return type_ == ValueType::Text || type_ == ValueType::Error; }
  void retain() {
    if (hasRep()) u_.rep->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (hasRep() && u_.rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.rep;
    type_ = ValueType::Empty;
  }
  static const std::string& emptyStr() {
    static const std::string e;
    return e;
  }
  ValueType type_;
  union U {
    double num;
    bool b;
    Rep* rep;
  } u_;
};

}  // namespace ll
