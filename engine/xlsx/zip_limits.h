// Limits that keep a hostile package (a "zip bomb": gigabytes of XML packed
// into a few megabytes) from exhausting memory or time. Real workbooks stay
// far below them: a sheet of a million cells is about 50 MiB of XML, and
// spreadsheet XML rarely compresses better than 100:1.
#pragma once

#include <cstdint>

namespace ll::zip_limits {

// Largest inflated size of one entry.
inline constexpr uint64_t kMaxEntryBytes = 256ull << 20;
// Largest inflated size of all entries read from one archive.
inline constexpr uint64_t kMaxTotalBytes = 512ull << 20;
// Entries inflating beyond this size must not exceed kMaxRatio:1.
inline constexpr uint64_t kRatioCheckFrom = 1ull << 20;
inline constexpr uint64_t kMaxRatio = 250;

}  // namespace ll::zip_limits
