// ZIP container over archives held in memory, with DEFLATE through zlib.
// The reader checks CRC-32 and refuses archives whose entries inflate to
// absurd sizes; the writer can copy an entry's compressed bytes unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ll {

struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ZipEntryInfo {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint16_t flags = 0;
  uint16_t modTime = 0, modDate = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t dataOffset = 0;  // offset of the compressed bytes in the archive
};

class ZipReader;

// The content of one entry, inflated piece by piece with the checks of
// ZipReader::read: the limits before the first byte, the declared size as it
// goes, the CRC-32 once the end is reached.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();
  // Writes up to `max` more bytes of the content to `out` and returns how
  // many; 0 once all of it has been read and checked. Throws ZipError.
  size_t read(char* out, size_t max);
  // Reads and checks whatever is left; throws ZipError.
  void finish();

 private:
  friend class ZipReader;
  struct Inflater;
  ZipEntryReader(const ZipReader& zip, const ZipEntryInfo& e, std::span<const uint8_t> raw);
  size_t inflateSome(char* out, size_t max);

  const ZipReader* zip_;
  const ZipEntryInfo* entry_;
  std::span<const uint8_t> raw_;
  std::unique_ptr<Inflater> z_;  // null for a stored entry
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool ended_ = false, done_ = false;
};

// An entry read through a ZipEntryReader that runs ahead on a second thread
// when `ahead` is set (and the build has threads), so that inflating and
// checking a large part overlap with scanning it. Reads the same bytes and
// throws the same errors as reading the entry directly (an error may come
// sooner: the bytes read ahead just before it are not handed out). At most
// a few pieces are held ahead of the caller.
// Entries at least this large (inflated) are worth reading ahead.
inline constexpr uint64_t kReadAheadFrom = 1 << 20;

class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryReader in, bool ahead);
  ~ZipEntryStream();  // stops the second thread, if any
  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;
  size_t read(char* out, size_t max);
  void finish();

 private:
  struct Ahead;
  ZipEntryReader in_;
  std::unique_ptr<Ahead> ahead_;
};

class ZipReader {
 public:
  // Parses the central directory; throws ZipError when the bytes are not a
  // readable ZIP archive. The bytes must outlive the reader.
  explicit ZipReader(std::span<const uint8_t> bytes);
  const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  const ZipEntryInfo* find(std::string_view name) const;
  // The inflated content of an entry (CRC checked, size limits applied);
  // throws ZipError.
  std::string read(std::string_view name) const;
  std::string read(const ZipEntryInfo& e) const;
  // The same content, to be read piece by piece; throws ZipError for what
  // can be refused before inflating. `e` must outlive the reader returned.
  ZipEntryReader open(const ZipEntryInfo& e) const;
  // The entry's bytes exactly as stored in the archive.
  std::span<const uint8_t> rawData(const ZipEntryInfo& e) const;

 private:
  friend class ZipEntryReader;
  std::span<const uint8_t> bytes_;
  std::vector<ZipEntryInfo> entries_;
  // Bytes handed out so far, against the total cap; entries may be read on
  // other threads (ZipEntryStream).
  std::shared_ptr<std::atomic<uint64_t>> inflatedTotal_ = std::make_shared<std::atomic<uint64_t>>(0);
};

class ZipWriter {
 public:
  // Adds an entry from its content, deflated unless `deflate` is false.
  void add(const std::string& name, std::string_view content, bool deflate = true);
  // Adds an entry by copying its stored bytes from another archive.
  void addRaw(const ZipEntryInfo& info, std::span<const uint8_t> stored);
  // The finished archive (ZIP64 records where sizes or counts need them).
  std::vector<uint8_t> finish();

 private:
  struct Written {
    ZipEntryInfo info;
    uint64_t localOffset = 0;
  };
  std::vector<uint8_t> out_;
  std::vector<Written> written_;
};

}  // namespace ll
