// Writing a file so that readers see either the old content or the new one,
// never a half-written file, whatever happens part-way (a full disk, a
// killed process, a power cut): the bytes go to a temporary file in the same
// folder, are flushed to disk, the temporary file is renamed over the
// target, and the folder is flushed so that the rename lasts.
//
// Plain POSIX and no workbook knowledge: the desktop host compiles this file
// for its own file commands, so that every save takes the same path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ll {

struct FileWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Replaces the content of `path` (through a symbolic link: the linked file is
// replaced). The new file keeps the old one's permissions; a new file gets
// the usual ones. Returns 0, or the errno of the step that failed; the target
// is then unchanged and no temporary file is left behind. Temporary files
// that killed saves of the same target left behind are removed first.
int replaceFileAtomically(const std::string& path, const char* data, size_t size);

// The same; throws FileWriteError ("Could not write PATH: reason").
void writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace ll
