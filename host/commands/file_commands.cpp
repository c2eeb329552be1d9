#include "host/commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace ll::host {

namespace fs = std::filesystem;

namespace {

// Reads the whole of an open descriptor; returns errno on failure, else 0.
int readAll(int fd, Bytes& out) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.insert(out.end(), buf, buf + n);
  }
}

int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Where the bytes must finally land: a symbolic link is replaced through,
// so that saving to a linked workbook updates the linked file.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

Outcome<Bytes> readFileBytes(const std::string& path) {
  auto fail = [&](int err) {
    return Outcome<Bytes>::failure("Could not read " + path + ": " + osErrorText(err));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  Bytes bytes;
  int err = readAll(fd, bytes);
  ::close(fd);
  if (err != 0) return fail(err);
  return Outcome<Bytes>::success(std::move(bytes));
}

Outcome<Unit> replaceFileContents(const std::string& path, const char* data, size_t size) {
  const std::string target = resolveTarget(path);
  fs::path targetPath(target);
  fs::path folder = targetPath.parent_path();
  if (folder.empty()) folder = ".";
  std::string tmpl = (folder / ("." + targetPath.filename().string() + ".tmp-XXXXXX")).string();

  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Outcome<Unit>::failure(osErrorText(errno));

  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmpl.c_str());
    return Outcome<Unit>::failure(osErrorText(err));
  };

  // The replacement keeps the permissions of the file it replaces; a new file
  // gets the usual ones rather than mkstemp's private 0600.
  struct stat old {};
  mode_t mode = (stat(target.c_str(), &old) == 0) ? (old.st_mode & 07777) : (0666 & ~currentUmask());
  if (fchmod(fd, mode) != 0) return fail(errno);

  if (int err = writeAll(fd, data, size)) return fail(err);
  if (fsync(fd) != 0) return fail(errno);
  int closeResult = ::close(fd);
  fd = -1;
  if (closeResult != 0) return fail(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here cannot undo the save.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
  return Outcome<Unit>::success({});
}

Outcome<Unit> writeFileBytes(const std::string& path, const Bytes& contents) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Outcome<Unit>::failure(osErrorText(ec.value()));
  }
  auto written = replaceFileContents(path, reinterpret_cast<const char*>(contents.data()), contents.size());
  if (!written.ok()) return Outcome<Unit>::failure("Could not write " + path + ": " + written.error);
  return written;
}

std::optional<FileStat> fileStat(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  FileStat result;
  double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  result.mtime_ms = seconds * 1000.0;
  result.size = static_cast<uint64_t>(st.st_size);
  return result;
}

std::optional<Bytes> readFileIfExists(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > kReadIfExistsLimit) return std::nullopt;
  auto bytes = readFileBytes(path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes.value);
}

void removeFileQuiet(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace ll::host
