// CRC-32 as ZIP uses it (the gzip polynomial, reflected; zlib's crc32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ll {

// Continues `crc` (0 to start) over `n` bytes. Where the processor has a
// carry-less multiply this folds 64 bytes a step, several times faster than
// zlib's table walk, which does the rest.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t n);

}  // namespace ll
