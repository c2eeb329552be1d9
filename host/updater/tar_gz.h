#pragma once

#include <cstdint>
#include <string>

#include "host/commands/outcome.h"

namespace ll::host::updater {

struct ExtractLimits {
  uint64_t maxTotalBytes = 1ull << 30;
  uint64_t maxEntries = 10000;
};

// Unpacks a gzip-compressed tar archive (ustar or GNU tar) into the existing
// folder `destination`. Only folders and regular files are accepted; a
// link, a device, an absolute name or one that climbs out with ".." fails
// the whole archive, as do sizes beyond the limits. Files keep their
// execute bits; nothing is made writable for others.
Outcome<Unit> extractTarGz(const std::string& archive, const std::string& destination,
                           const ExtractLimits& limits = {});

}  // namespace ll::host::updater
