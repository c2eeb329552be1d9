/*
 * Streams a gzip-compressed tar archive through zlib in 512-byte blocks and writes its folders and
 * regular files under an existing folder. Each header must pass the checksum, octal-field and
 * name-safety checks before its data is used. Pax "x" and GNU "L" entries only set longName, which
 * the next entry consumes and clears. Entry count and total file bytes are checked against the
 * limits before anything is written. Files are opened with O_EXCL and O_NOFOLLOW, so an existing
 * path or a symlink cannot be written through, and each file is fsynced.
 */
#include "host/updater/tar_gz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace ll::host::updater {

namespace {

using R = Outcome<Unit>;
// Tar's unit: headers take one block and data is padded to whole blocks.
constexpr size_t kBlock = 512;
// Caps the data of a pax or GNU long-name entry, so a huge declared size cannot force a huge
// allocation.
constexpr uint64_t kMaxExtendedHeader = 64 * 1024;

struct GzCloser {
  void operator()(gzFile f) const { gzclose(f); }
};
using Gz = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

// gzread may return fewer bytes than asked, so the loop continues until n bytes arrive. A return
// of 0 (end) or -1 (error) gives false. Each request is capped at 1 MiB so it fits gzread's
// unsigned length.
bool readExactly(gzFile gz, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    int got = gzread(gz, out + done, static_cast<unsigned>(std::min<size_t>(n - done, 1 << 20)));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Tar fields are NUL-padded but may fill their whole width with no NUL; strnlen keeps the read
// within the field, so a full 100-character name is read without overrunning.
std::string field(const uint8_t* header, size_t offset, size_t length) {
  const char* start = reinterpret_cast<const char*>(header + offset);
  return std::string(start, strnlen(start, length));
}

// Octal numbers as tar writes them (NUL or space terminated).
bool octal(const uint8_t* header, size_t offset, size_t length, uint64_t& out) {
  // Leading spaces are skipped and a NUL or space ends the number; any other non-octal byte fails.
  // For example, "0000644\0" gives 420.
  out = 0;
  size_t i = 0;
  while (i < length && header[offset + i] == ' ') ++i;
  bool any = false;
  for (; i < length; ++i) {
    uint8_t c = header[offset + i];
    if (c == 0 || c == ' ') break;
    if (c < '0' || c > '7') return false;
    // Refuses another digit once out reaches 2^60, so out * 8 + 7 can never leave 64 bits.
    if (out >> 60) return false;
    out = out * 8 + (c - '0');
    any = true;
  }
  // An empty or all-space field has no digits and counts as failure.
  return any;
}

// The checksum is the sum of all 512 bytes read as unsigned, with the 8 checksum bytes (148 to
// 155) counted as spaces, compared to the octal value stored there.
bool checksumMatches(const uint8_t* header) {
  uint64_t stored = 0;
  if (!octal(header, 148, 8, stored)) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum == stored;
}

// The entry's path split into parts, without "." parts; empty when unsafe.
std::vector<std::string> safeParts(const std::string& name) {
  std::vector<std::string> parts;
  if (name.empty() || name[0] == '/') return {};
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string::npos) return {};
    parts.push_back(part);
  }
  return parts;
}

// The "path" record of pax extended attributes ("<length> path=<value>\n").
std::optional<std::string> paxPath(const std::string& records) {
  // Each record's length counts the whole record, digits and newline included. For example, "16
  // path=abc/def\n" is 2 + 1 + 5 + 7 + 1 = 16 bytes, and the next record starts 16 bytes later.
  size_t at = 0;
  while (at < records.size()) {
    size_t space = records.find(' ', at);
    if (space == std::string::npos) return std::nullopt;
    size_t length = 0;
    for (size_t i = at; i < space; ++i) {
      if (records[i] < '0' || records[i] > '9') return std::nullopt;
      length = length * 10 + static_cast<size_t>(records[i] - '0');
      // Stops once the running value exceeds the text's size, which also keeps the decimal sum
      // from overflowing.
      if (length > records.size()) return std::nullopt;
    }
    // A length that ends at or before the byte after the space leaves no room for content, and one
    // that runs past the text is refused.
    if (length <= space - at + 1 || at + length > records.size()) return std::nullopt;
    // at + length - space - 2 is the text between the space and the record's last byte; that last
    // byte is dropped without being checked.
    std::string record = records.substr(space + 1, at + length - space - 2);  // without the newline
    if (record.rfind("path=", 0) == 0) return record.substr(5);
    at += length;
  }
  return std::nullopt;
}

// Rounds size up to whole blocks: 0 reads nothing, 512 reads one block, 513 reads two.
bool skip(gzFile gz, uint64_t size) {
  std::array<uint8_t, kBlock> block{};
  uint64_t blocks = (size + kBlock - 1) / kBlock;
  for (uint64_t i = 0; i < blocks; ++i) {
    if (!readExactly(gz, block.data(), kBlock)) return false;
  }
  return true;
}

// The first all-zero header ends extraction; any block after it is not read.
bool allZero(const uint8_t* block) {
  for (size_t i = 0; i < kBlock; ++i) {
    if (block[i]) return false;
  }
  return true;
}

// Makes every folder of `parts` below `root` (all but the last part when
// `lastIsFile`); a part that exists as anything but a real folder fails.
bool makeFolders(const std::string& root, const std::vector<std::string>& parts, bool lastIsFile) {
  std::string path = root;
  size_t n = parts.size() - (lastIsFile ? 1 : 0);
  for (size_t i = 0; i < n; ++i) {
    path += "/" + parts[i];
    if (mkdir(path.c_str(), 0755) != 0) {
      struct stat st;
      if (errno != EEXIST || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
  }
  return true;
}

}  // namespace

// Each loop pass reads one header and consumes exactly that entry's data and padding, so the next
// read starts on a header.
Outcome<Unit> extractTarGz(const std::string& archive, const std::string& destination, const ExtractLimits& limits) {
  Gz gz(gzopen(archive.c_str(), "rb"));
  if (!gz) return R::failure("the archive cannot be opened");
  // Sets zlib's internal buffer to 64 KiB, matching the copy buffer below.
  gzbuffer(gz.get(), 1 << 16);

  std::array<uint8_t, kBlock> header{};
  std::string longName;  // from a GNU "L" entry, for the entry that follows
  uint64_t total = 0, entries = 0;
  std::vector<uint8_t> buffer(1 << 16);
  while (true) {
    if (!readExactly(gz.get(), header.data(), kBlock)) return R::failure("the archive ends too early");
    // Success is returned only on an end block; every other way out of the loop is a failure.
    if (allZero(header.data())) return R::success({});
    if (!checksumMatches(header.data())) return R::failure("the archive is damaged");
    // Counted after the checksum passes, so "x", "L" and "g" headers count toward the limit too.
    if (++entries > limits.maxEntries) return R::failure("the archive holds too many entries");

    uint64_t size = 0;
    if (!octal(header.data(), 124, 12, size)) return R::failure("the archive is damaged");
    uint64_t mode = 0;
    // A bad mode field is not an error; whatever digits were read before the failure decide the
    // execute bit below.
    octal(header.data(), 100, 8, mode);
    char type = static_cast<char>(header[156]);

    if (type == 'g') {  // global pax attributes: nothing we need
      if (!skip(gz.get(), size)) return R::failure("the archive ends too early");
      continue;
    }
    if (type == 'x' || type == 'L') {  // the next entry's long name (pax "path", or GNU tar's)
      if (size > kMaxExtendedHeader) return R::failure("the archive holds an overlong name");
      // Read in whole padded blocks, but only the first size bytes are kept as text.
      std::vector<uint8_t> data((size + kBlock - 1) / kBlock * kBlock);
      if (!readExactly(gz.get(), data.data(), data.size())) return R::failure("the archive ends too early");
      std::string text(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(size));
      if (type == 'L') {
        // The GNU name ends at its first NUL within the data.
        longName = text.substr(0, strnlen(text.c_str(), text.size()));
      } else if (auto path = paxPath(text)) {
        longName = *path;
      }
      continue;
    }

    // The long name belongs to this entry alone and is cleared, so it cannot carry over to the
    // entry after.
    std::string name = longName;
    longName.clear();
    if (name.empty()) {
      name = field(header.data(), 0, 100);
      // The prefix field is read only when the ustar magic is at byte 257. Prefix "usr/share" and
      // name "doc" give "usr/share/doc".
      bool ustar = std::memcmp(header.data() + 257, "ustar", 5) == 0;
      std::string prefix = ustar ? field(header.data(), 345, 155) : "";
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    auto parts = safeParts(name);
    if (parts.empty()) {
      // Archives made from "." begin with a "." or "./" folder entry, which is skipped rather than
      // refused.
      if (type == '5' && (name == "." || name == "./")) continue;
      return R::failure("the archive holds an unsafe name: " + name);
    }

    if (type == '5') {
      if (!makeFolders(destination, parts, false)) return R::failure("could not create the folder " + name);
      // Folder entries normally declare size 0; skip still consumes any data a folder entry
      // declares, keeping the stream on block boundaries.
      if (!skip(gz.get(), size)) return R::failure("the archive ends too early");
      continue;
    }
    // '0' and '\0' are regular files and '7' (contiguous file) is written the same way; every
    // other type, links and devices included, fails.
    if (type != '0' && type != '\0' && type != '7') {
      return R::failure("the archive holds something other than files and folders: " + name);
    }
    // The running total counts declared file sizes and is checked before the file is created.
    total += size;
    if (total > limits.maxTotalBytes) return R::failure("the archive unpacks to more than the allowed size");
    if (!makeFolders(destination, parts, true)) return R::failure("could not create the folder for " + name);

    std::string path = destination;
    for (auto& p : parts) path += "/" + p;
    // Any execute bit in the archived mode gives 0755, otherwise 0644; the process umask still
    // applies in open.
    mode_t fileMode = (mode & 0111) ? 0755 : 0644;
    // O_EXCL fails on any existing path, so a name repeated in the archive, or a file over an
    // existing one, fails the extraction.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) return R::failure("could not create " + name + ": " + std::strerror(errno));
    uint64_t left = size;
    bool ok = true;
    while (left > 0 && ok) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (!readExactly(gz.get(), buffer.data(), chunk)) {
        ok = false;
        break;
      }
      size_t written = 0;
      while (written < chunk) {
        // write may write fewer bytes than asked, so it repeats until the whole chunk is written;
        // 0 or -1 counts as failure.
        ssize_t w = write(fd, buffer.data() + written, chunk - written);
        if (w <= 0) {
          ok = false;
          break;
        }
        written += static_cast<size_t>(w);
      }
      left -= chunk;
    }
    // fsync runs only when all data was written, and close runs either way, so the descriptor
    // never stays open.
    if (ok) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) return R::failure("could not unpack " + name);
    // Pads the data to a whole block: size 1000 gives (512 - 488) % 512 = 24 bytes, and size 1024
    // gives 0.
    uint64_t padding = (kBlock - size % kBlock) % kBlock;
    if (padding && !readExactly(gz.get(), buffer.data(), padding)) return R::failure("the archive ends too early");
  }
}

}  // namespace ll::host::updater
