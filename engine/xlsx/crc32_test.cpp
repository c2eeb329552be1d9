#include "engine/xlsx/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace ll {
namespace {

uint32_t zlibCrc(uint32_t crc, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

TEST(Crc32, KnownValues) {
  // The check value of CRC-32/ISO-HDLC, and the empty input.
  const std::string digits = "123456789";
  EXPECT_EQ(crc32Update(0, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  EXPECT_EQ(crc32Update(0, nullptr, 0), 0u);
  EXPECT_EQ(crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
  // 4096 zero bytes cross every folding width.
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(crc32Update(0, zeros.data(), zeros.size()), zlibCrc(0, zeros.data(), zeros.size()));
}

TEST(Crc32, AgreesWithZlibAtEveryLengthOffsetAndSeed) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(70000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  // Below one fold, around the 16- and 64-byte steps, and long runs; each
  // from unaligned starts and from a running value.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {255, 256, 257, 1000, 1023, 1024, 4095, 4097, 65536, 69000}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t offset : {0, 1, 3, 7, 15, 17, 63}) {
      if (offset + n > buf.size()) continue;
      for (uint32_t seed : {0u, 0xFFFFFFFFu, 0xCBF43926u}) {
        ASSERT_EQ(crc32Update(seed, buf.data() + offset, n), zlibCrc(seed, buf.data() + offset, n))
            << "length " << n << " offset " << offset << " seed " << seed;
      }
    }
  }
}

TEST(Crc32, PiecesGiveTheSameAsTheWhole) {
  // The streaming reader checks an entry in the pieces it inflates.
  std::mt19937 rng(11);
  std::vector<uint8_t> buf(50000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const uint32_t whole = zlibCrc(0, buf.data(), buf.size());
  for (int trial = 0; trial < 50; ++trial) {
    uint32_t crc = 0;
    size_t at = 0;
    while (at < buf.size()) {
      size_t n = std::min<size_t>(buf.size() - at, rng() % 300);
      crc = crc32Update(crc, buf.data() + at, n);
      at += n;
    }
    ASSERT_EQ(crc, whole) << "trial " << trial;
  }
}

}  // namespace
}  // namespace ll
