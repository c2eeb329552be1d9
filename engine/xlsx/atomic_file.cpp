#include "engine/xlsx/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// A saver holds an exclusive lock on its temporary file until the rename, and
// the system drops the lock when the process dies. So a temporary file of
// ours that can be locked was left by a save that never finished (a killed
// process, a power cut) and is removed; one being written is left alone.
void removeLeftovers(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Creates and locks a fresh temporary file from `pattern` (ending in XXXXXX),
// which is replaced by the file's name. A cleaner of another process may
// remove the file between its creation and the lock; then another is made.
int createLockedTemporary(std::string& pattern, std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = pattern;
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat mine {}, there {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::stat(name.c_str(), &there) == 0 &&
        mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int replaceFileAtomically(const std::string& path, const char* data, size_t size) {
  const std::string target = resolveTarget(path);
  const std::string folder = folderOf(target);
  // Hidden, beside the target (a rename cannot cross file systems), and
  // recognisable as ours should a killed process leave it behind.
  const std::string prefix = "." + fileNameOf(target) + ".tmp-";
  removeLeftovers(folder, prefix);
  std::string pattern = folder + "/" + prefix + "XXXXXX", tmp;
  int fd = createLockedTemporary(pattern, tmp);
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
  // The file stays open, and so locked, until it has its final name.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  ::close(fd);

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
