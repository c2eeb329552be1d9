#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/outcome.h"

namespace ll::host {

using Bytes = std::vector<uint8_t>;

struct FileStat {
  double mtime_ms = 0;  // milliseconds since the Unix epoch, with a fraction
  uint64_t size = 0;
};

// Larger files are refused by readFileIfExists: it serves small status files.
constexpr uint64_t kReadIfExistsLimit = 2'000'000;

// read_file_bytes: "Could not read <path>: <os error>" on any failure.
Outcome<Bytes> readFileBytes(const std::string& path);

// write_file_bytes. Creates missing parent folders (a failure there is the
// bare OS error text), then replaces the file atomically: the bytes go to a
// temporary file in the same folder, which is flushed and renamed over the
// target, so a failed save leaves the previous file untouched.
Outcome<Unit> writeFileBytes(const std::string& path, const Bytes& contents);

// write_file_bytes for a file the document was read from or last saved to,
// when it then had the size and modification time `since`: if the file
// there now differs (another program changed it), nothing is written and the
// answer is the file's present FileStat, for the user to decide; otherwise
// writeFileBytes, answering none. A file that has gone is written anew.
Outcome<std::optional<FileStat>> writeFileBytesUnlessChanged(const std::string& path, const Bytes& contents,
                                                             const FileStat& since);

// The page's raw file transfers: "read" answers the file's contents;
// "write" replaces them with `body` and answers nothing, or, when `params`
// hold the `size` and `mtime_ms` the file had when the document read or last
// saved it, writes only if it still has them and otherwise answers
// {"changed": {"mtime_ms", "size"}} as JSON text (nothing written).
Outcome<Bytes> transferFile(const std::string& op, const std::string& path,
                            const std::map<std::string, std::string>& params, const Bytes& body);

// The atomic replace on its own; the error is the bare OS error text.
Outcome<Unit> replaceFileContents(const std::string& path, const char* data, size_t size);

// file_stat, read_file_if_exists, remove_file_quiet: never fail.
std::optional<FileStat> fileStat(const std::string& path);
std::optional<Bytes> readFileIfExists(const std::string& path);
void removeFileQuiet(const std::string& path);

}  // namespace ll::host
