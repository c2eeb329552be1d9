// Writing a file so that readers see either the old content or the new one,
// never a half-written file: the bytes go to a temporary file in the same
// folder, are flushed to disk, and the temporary file is renamed over the
// target.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ll {

struct FileWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws FileWriteError ("Could not write PATH: reason"); the target is then
// unchanged and no temporary file is left behind.
void writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace ll
