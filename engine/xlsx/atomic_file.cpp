#include "engine/xlsx/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ll {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the bytes must finally land: a symbolic link is replaced through,
// so that saving to a linked workbook updates the linked file.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      ::free(real);
      return resolved;
    }
  }
  return path;
}

mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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

}  // namespace

int replaceFileAtomically(const std::string& path, const char* data, size_t size) {
  const std::string target = resolveTarget(path);
  const std::string folder = folderOf(target);
  // Hidden, beside the target (a rename cannot cross file systems), and
  // recognisable as ours should a killed process leave it behind.
  std::string tmp = folder + "/." + fileNameOf(target) + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };

  // mkstemp makes the file private to its owner; the replacement keeps the
  // permissions of the file it replaces, a new file gets the usual ones.
  struct stat old {};
  mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (int err = writeAll(fd, data, size)) return fail(err);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here cannot undo the save.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
  if (int err = replaceFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size()))
    throw FileWriteError("Could not write " + path + ": " + std::strerror(err));
}

}  // namespace ll
