/*
 * Implements the host's file operations over POSIX calls: whole-file reads through a retrying read
 * loop, writes that create missing parent folders and then hand the bytes to
 * replaceFileAtomically, and stat-based checks. writeFileBytesUnlessChanged compares the file's
 * present size and modification time with a caller's earlier FileStat before writing. transferFile
 * parses that earlier state from string parameters and reports a mismatch as JSON text. Errors
 * carry osErrorText of an errno value, and the quiet helpers answer none instead of failing.
 */
#include "host/commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/xlsx/atomic_file.h"

namespace ll::host {

namespace fs = std::filesystem;

namespace {

// Reads the whole of an open descriptor; returns errno on failure, else 0.
int readAll(int fd, Bytes& out) {
  // For a regular file the fstat size only pre-sizes the buffer; the loop below still reads to end
  // of file, so a file that grows or shrinks meanwhile is read as it then is.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported; any other error returns
      // errno, leaving whatever was already appended in out.
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes means end of file, the only successful exit from the loop.
    if (n == 0) return 0;
    out.insert(out.end(), buf, buf + n);
  }
}

}  // namespace

Outcome<Bytes> readFileBytes(const std::string& path) {
  auto fail = [&](int err) {
    return Outcome<Bytes>::failure("Could not read " + path + ": " + osErrorText(err));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  Bytes bytes;
  // The descriptor is closed on both paths before the error is checked, so a failed read does not
  // keep it open.
  int err = readAll(fd, bytes);
  ::close(fd);
  if (err != 0) return fail(err);
  return Outcome<Bytes>::success(std::move(bytes));
}

Outcome<Unit> replaceFileContents(const std::string& path, const char* data, size_t size) {
  // A nonzero return is an errno value; the message is only its text, with no path, which
  // writeFileBytes adds.
  if (int err = replaceFileAtomically(path, data, size)) return Outcome<Unit>::failure(osErrorText(err));
  return Outcome<Unit>::success({});
}

Outcome<Unit> writeFileBytes(const std::string& path, const Bytes& contents) {
  fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent and needs no folder.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Outcome<Unit>::failure(osErrorText(ec.value()));
  }
  auto written = replaceFileContents(path, reinterpret_cast<const char*>(contents.data()), contents.size());
  if (!written.ok()) return Outcome<Unit>::failure("Could not write " + path + ": " + written.error);
  return written;
}

Outcome<std::optional<FileStat>> writeFileBytesUnlessChanged(const std::string& path, const Bytes& contents,
                                                             const FileStat& since) {
  using Answer = Outcome<std::optional<FileStat>>;
  std::optional<FileStat> now = fileStat(path);
  // The write is refused only when the file exists and its size or exact mtime differs; a missing
  // file falls through and is written anew. Example: since holds size 3 and the file now has 4
  // bytes, so the present FileStat is answered and nothing is written.
  if (now && (now->size != since.size || now->mtime_ms != since.mtime_ms)) return Answer::success(now);
  auto written = writeFileBytes(path, contents);
  if (!written.ok()) return Answer::failure(written.error);
  return Answer::success(std::nullopt);
}

Outcome<Bytes> transferFile(const std::string& op, const std::string& path,
                            const std::map<std::string, std::string>& params, const Bytes& body) {
  if (op == "read") return readFileBytes(path);
  if (op != "write") return Outcome<Bytes>::failure("unknown file transfer");
  auto size = params.find("size");
  auto mtime = params.find("mtime_ms");
  // Neither parameter present means an unconditional write; exactly one present is refused as
  // invalid below.
  if (size == params.end() && mtime == params.end()) {
    auto written = writeFileBytes(path, body);
    return written.ok() ? Outcome<Bytes>::success({}) : Outcome<Bytes>::failure(written.error);
  }
  FileStat since;
  char* end = nullptr;
  bool valid = size != params.end() && mtime != params.end() && !size->second.empty() && !mtime->second.empty();
  if (valid) {
    errno = 0;
    since.size = std::strtoull(size->second.c_str(), &end, 10);
    // strtoull accepts a leading minus and wraps it to a huge value, so "-1" is refused by its
    // first character; end must reach the terminator, so "4x" fails too.
    valid = errno == 0 && *end == '\0' && size->second[0] != '-';
  }
  if (valid) {
    // The time is later compared with ==, so the caller must send it with enough digits to
    // reproduce the double that fileStat produced.
    since.mtime_ms = std::strtod(mtime->second.c_str(), &end);
    valid = *end == '\0' && std::isfinite(since.mtime_ms);
  }
  if (!valid) return Outcome<Bytes>::failure("invalid args `unchangedSince` for file transfer");
  auto r = writeFileBytesUnlessChanged(path, body, since);
  if (!r.ok()) return Outcome<Bytes>::failure(r.error);
  if (!r.value) return Outcome<Bytes>::success({});
  // A changed file answers its present state instead of being written; an unchanged one was
  // written above and answers empty bytes.
  nlohmann::json answer = {{"changed", {{"mtime_ms", r.value->mtime_ms}, {"size", r.value->size}}}};
  std::string text = answer.dump();
  return Outcome<Bytes>::success(Bytes(text.begin(), text.end()));
}

std::optional<FileStat> fileStat(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Modification times before 1970 are reported as unavailable.
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  FileStat result;
  double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  // Example: tv_sec 1700000000 and tv_nsec 250000000 give 1700000000.25 seconds, so mtime_ms is
  // 1700000000250.
  result.mtime_ms = seconds * 1000.0;
  result.size = static_cast<uint64_t>(st.st_size);
  return result;
}

std::optional<Bytes> readFileIfExists(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // A file of exactly the limit is still read; only larger ones are refused. stat succeeds on a
  // folder, which is then turned away when the read fails.
  if (static_cast<uint64_t>(st.st_size) > kReadIfExistsLimit) return std::nullopt;
  auto bytes = readFileBytes(path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes.value);
}

// The result of unlink is ignored; unlink does not remove folders, so a folder path stays in
// place.
void removeFileQuiet(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace ll::host
