#include "engine/xlsx/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ll {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
  auto fail = [&](const std::string& tmp, int err) {
    if (!tmp.empty()) ::unlink(tmp.c_str());
    throw FileWriteError("Could not write " + path + ": " + std::strerror(err));
  };
  std::string tmpl = path + ".XXXXXX";
  std::string tmp(tmpl);
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) fail({}, errno);
  // mkstemp creates the file readable by its owner only; take the target's
  // permissions, or the usual ones for a new file.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    fail(tmp, err);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      fail(tmp, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    fail(tmp, err);
  }
  if (::close(fd) != 0) fail(tmp, errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(tmp, errno);
  // Make the rename itself durable; a failure here does not undo the write.
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace ll
