#include "engine/xlsx/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#define LL_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace ll {

namespace {

uint32_t crcTable(uint32_t crc, const uint8_t* p, size_t n) {
  // zlib's length parameter is 32-bit.
  while (n > 0) {
    uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

#ifdef LL_CRC_CLMUL

// Folding with carry-less multiplication (Gopal et al., "Fast CRC
// computation for generic polynomials using PCLMULQDQ", Intel 2009), for the
// reflected polynomial 0x104C11DB7. The constants are powers of x modulo the
// polynomial, bit-reflected and shifted by one:
//   fold by 512 bits: x^(4*128+32) and x^(4*128-32)
//   fold by 128 bits: x^(128+32) and x^(128-32)
//   128 to 64 bits: x^64; Barrett: the polynomial and floor(x^64 / P).
#define LL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// a times k's low half for its low half, and k's high half for its high
// half, plus the next 16 bytes.
LL_CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

LL_CLMUL_TARGET inline __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `crc` is the register (not inverted); n is a multiple of 16, at least 64.
LL_CLMUL_TARGET uint32_t crcFold(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = fold(x1, fold512, load(p));
    x2 = fold(x2, fold512, load(p + 16));
    x3 = fold(x3, fold512, load(p + 32));
    x4 = fold(x4, fold512, load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = fold(x1, fold128, x2);
  x1 = fold(x1, fold128, x3);
  x1 = fold(x1, fold128, x4);
  while (n >= 16) {
    x1 = fold(x1, fold128, load(p));
    p += 16;
    n -= 16;
  }

  // 128 bits to 64.
  __m128i x2r = _mm_clmulepi64_si128(x1, fold128, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
  __m128i high = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), high);

  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

#endif

}  // namespace

uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t n) {
#ifdef LL_CRC_CLMUL
  if (n >= 64 && haveClmul()) {
    size_t folded = n & ~size_t{15};
    crc = ~crcFold(~crc, data, folded);
    data += folded;
    n -= folded;
  }
#endif
  return crcTable(crc, data, n);
}

}  // namespace ll
