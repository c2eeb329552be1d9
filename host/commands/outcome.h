#pragma once

#include <string>
#include <utility>

namespace ll::host {

// Result of a host operation: a value, or the one line of text the bridge
// hands back to the user interface.
template <typename T>
struct Outcome {
  T value{};
  std::string error;
  bool failed = false;

  static Outcome success(T v) { return Outcome{std::move(v), {}, false}; }
  static Outcome failure(std::string message) { return Outcome{T{}, std::move(message), true}; }
  bool ok() const { return !failed; }
};

struct Unit {};

// The operating system's text for errno `err`, then " (os error N)".
std::string osErrorText(int err);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8Lossy(const std::string& text);
bool isValidUtf8(const std::string& text);

}  // namespace ll::host
