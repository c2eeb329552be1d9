// The WebAssembly build's stand-ins for std::to_chars / std::from_chars on
// floating point must write and read exactly what the native library does:
// the expected texts below are libstdc++'s.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// One value, with the exact text libstdc++ writes for it using no format and using the general,
// fixed and scientific formats.
struct ToCharsCase {
  double value;
  const char* plain;
  const char* general;
  const char* fixed;
  const char* scientific;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows cover signed zero, shortest round-trip digits, the switch between fixed and scientific,
// integers beyond double's exact range written with full digits, and infinity. The 1e-4 row tells
// two rules apart: the plain overload picks "1e-04" as shorter than "0.0001", while general stays
// fixed because -4 is not below -4.
const ToCharsCase kToChars[] = {
    {0.0, "0", "0", "0", "0e+00"},
    {-0.0, "-0", "-0", "-0", "-0e+00"},
    {1.0, "1", "1", "1", "1e+00"},
    {0.1, "0.1", "0.1", "0.1", "1e-01"},
    {0.3, "0.3", "0.3", "0.3", "3e-01"},
    {2.0 / 3, "0.6666666666666666", "0.6666666666666666", "0.6666666666666666", "6.666666666666666e-01"},
    {-42.5, "-42.5", "-42.5", "-42.5", "-4.25e+01"},
    {100.0, "100", "100", "100", "1e+02"},
    {123456.0, "123456", "123456", "123456", "1.23456e+05"},
    {1234567.0, "1234567", "1.234567e+06", "1234567", "1.234567e+06"},
    {1e6, "1e+06", "1e+06", "1000000", "1e+06"},
    {1e15, "1e+15", "1e+15", "1000000000000000", "1e+15"},
    {123456789012345678.0, "123456789012345680", "1.2345678901234568e+17", "123456789012345680",
     "1.2345678901234568e+17"},
    {12345678901234567890.0, "12345678901234567168", "1.2345678901234567e+19", "12345678901234567168",
     "1.2345678901234567e+19"},
    {1e22, "1e+22", "1e+22", "10000000000000000000000", "1e+22"},
    {1e-4, "1e-04", "0.0001", "0.0001", "1e-04"},
    {1e-5, "1e-05", "1e-05", "0.00001", "1e-05"},
    {1.5e-7, "1.5e-07", "1.5e-07", "0.00000015", "1.5e-07"},
    {1e100, "1e+100", "1e+100",
     "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104",
     "1e+100"},
    {kInf, "inf", "inf", "inf", "inf"},
    {-kInf, "-inf", "-inf", "-inf", "-inf"},
};

// Expects success, then returns the characters written between start and ptr.
std::string text(std::to_chars_result r, char* start) {
  EXPECT_EQ(r.ec, std::errc{});
  return std::string(start, r.ptr);
}

TEST(LibcxxCompat, ToCharsMatchesNativeLibrary) {
  for (const auto& c : kToChars) {
    // 400 characters hold the longest expected text, the 101 digits of 1e100 in fixed format.
    char buf[400];
    // Labels any failure with the row's plain text.
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(text(std::to_chars(buf, buf + sizeof buf, c.value), buf), c.plain);
    EXPECT_EQ(text(std::to_chars(buf, buf + sizeof buf, c.value, std::chars_format::general), buf), c.general);
    EXPECT_EQ(text(std::to_chars(buf, buf + sizeof buf, c.value, std::chars_format::fixed), buf), c.fixed);
    EXPECT_EQ(text(std::to_chars(buf, buf + sizeof buf, c.value, std::chars_format::scientific), buf),
              c.scientific);
  }
}

// A precision of -1 falls back to 6, and hex output carries no "0x" prefix.
TEST(LibcxxCompat, ToCharsWithPrecision) {
  struct {
    double value;
    std::chars_format fmt;
    int precision;
    const char* expected;
  } cases[] = {
      {3.14159, std::chars_format::fixed, 2, "3.14"},
      {2.5, std::chars_format::fixed, 0, "2"},
      {-0.000123, std::chars_format::scientific, 3, "-1.230e-04"},
      {1234567.0, std::chars_format::general, 3, "1.23e+06"},
      {0.5, std::chars_format::general, -1, "0.5"},
      {255.0, std::chars_format::hex, 2, "1.fep+7"},
  };
  for (const auto& c : cases) {
    char buf[64];
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(text(std::to_chars(buf, buf + sizeof buf, c.value, c.fmt, c.precision), buf), c.expected);
  }
}

// 123456 needs six characters. With four, the call fails, writes nothing and returns last as ptr.
TEST(LibcxxCompat, ToCharsReportsShortBuffer) {
  char buf[4];
  auto r = std::to_chars(buf, buf + sizeof buf, 123456.0);
  EXPECT_EQ(r.ec, std::errc::value_too_large);
  EXPECT_EQ(r.ptr, buf + sizeof buf);
}

// Each value's shortest text must parse back to the identical bit pattern; the values include a
// subnormal and the largest finite double.
TEST(LibcxxCompat, ShortestTextReadsBackExactly) {
  const double values[] = {0.1 + 0.2, 1.0 / 3, 5e-324, 1.7976931348623157e308, 43831.5, 2.2250738585072014e-308};
  for (double v : values) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    double back = 0;
    auto p = std::from_chars(buf, r.ptr, back);
    EXPECT_EQ(p.ec, std::errc{});
    // Comparing bit patterns also tells apart values that == treats as equal, such as 0.0 and
    // -0.0. The text is printed on failure.
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << std::string(buf, r.ptr);
  }
}

// used is the number of characters from_chars must consume. A failing row expects value to keep
// the -1 it starts with.
TEST(LibcxxCompat, FromChars) {
  struct {
    const char* input;
    std::chars_format fmt;
    std::errc ec;
    size_t used;
    double value;
  } cases[] = {
      {"12.5", std::chars_format::general, std::errc{}, 4, 12.5},
      {"-3e2x", std::chars_format::general, std::errc{}, 4, -300},
      {"1e", std::chars_format::general, std::errc{}, 1, 1},
      {"0x1p3", std::chars_format::general, std::errc{}, 1, 0},
      {"1p3", std::chars_format::hex, std::errc{}, 3, 8},
      {"2.5e3", std::chars_format::fixed, std::errc{}, 3, 2.5},
      {"2.5", std::chars_format::scientific, std::errc::invalid_argument, 0, -1},
      {"+1", std::chars_format::general, std::errc::invalid_argument, 0, -1},
      {" 1", std::chars_format::general, std::errc::invalid_argument, 0, -1},
      {"abc", std::chars_format::general, std::errc::invalid_argument, 0, -1},
      {"", std::chars_format::general, std::errc::invalid_argument, 0, -1},
      {"1e400", std::chars_format::general, std::errc::result_out_of_range, 5, -1},
      {"1e-400", std::chars_format::general, std::errc::result_out_of_range, 6, -1},
      {"4e-320", std::chars_format::general, std::errc{}, 6, 4e-320},
      {"inf", std::chars_format::general, std::errc{}, 3, kInf},
      // Plain decimals take a shorter way; the same answers.
      {"1.250000", std::chars_format::general, std::errc{}, 8, 1.25},
      {"00012.50", std::chars_format::general, std::errc{}, 8, 12.5},
      {"0.1", std::chars_format::general, std::errc{}, 3, 0.1},
      {"1.", std::chars_format::general, std::errc{}, 2, 1},
      {".5", std::chars_format::general, std::errc{}, 2, 0.5},
      {"-0.000", std::chars_format::general, std::errc{}, 6, 0},
      {"1.5e+3", std::chars_format::general, std::errc{}, 6, 1500},
      {"3.14159e-5", std::chars_format::general, std::errc{}, 10, 3.14159e-5},
      {"2.5e", std::chars_format::general, std::errc{}, 3, 2.5},
      {"7e22", std::chars_format::general, std::errc{}, 4, 7e22},
      {"1e23", std::chars_format::general, std::errc{}, 4, 1e23},
      {"0.000000000000000000000001", std::chars_format::general, std::errc{}, 26, 1e-24},
      {"123456789012345", std::chars_format::general, std::errc{}, 15, 123456789012345.0},
      {"9007199254740993", std::chars_format::general, std::errc{}, 16, 9007199254740992.0},
      {"0.30000000000000004", std::chars_format::general, std::errc{}, 19, 0.30000000000000004},
      {"-7.25x", std::chars_format::fixed, std::errc{}, 5, -7.25},
      {".", std::chars_format::general, std::errc::invalid_argument, 0, -1},
      {"-", std::chars_format::general, std::errc::invalid_argument, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    double v = -1;
    // The range ends before the NUL, so parsing must stop at last rather than at a terminator.
    const char* end = c.input + std::char_traits<char>::length(c.input);
    auto r = std::from_chars(c.input, end, v, c.fmt);
    EXPECT_EQ(r.ec, c.ec);
    // ptr is checked as an offset, so a wrong count of consumed characters fails even when the
    // value is right.
    EXPECT_EQ(r.ptr, c.input + c.used);
    EXPECT_EQ(v, c.value);
  }
}

// bit_cast must convert both ways between a double and its 64-bit pattern.
TEST(LibcxxCompat, BitCast) {
  EXPECT_EQ(std::bit_cast<uint64_t>(1.0), 0x3FF0000000000000ull);
  EXPECT_EQ(std::bit_cast<double>(0xC000000000000000ull), -2.0);
}

}  // namespace
