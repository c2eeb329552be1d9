// ZIP container over archives held in memory, with DEFLATE through zlib.
// The reader checks CRC-32 and refuses archives whose entries inflate to
// absurd sizes; the writer can copy an entry's compressed bytes unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// Entries at least this large (inflated) are worth reading ahead.
inline constexpr uint64_t kReadAheadFrom = 1 << 20;

// An entry read through a ZipEntryReader that runs ahead on a second thread
// when `ahead` is set (and the build has threads), so that inflating and
// checking a large part overlap with scanning it. Reads the same bytes and
// throws the same errors as reading the entry directly (an error may come
// sooner: the bytes read ahead just before it are not handed out). At most
// a few pieces are held ahead of the caller.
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

// An entry inflated whole on a second thread into memory that is kept,
// handed out through read() as it comes in, with the errors of reading it
// directly. Once all of it is in and checked, and before read() hands out
// anything more, `split(text, handed)` runs on that thread: it may name a
// place at or past `handed` (what read() has handed out so far) where read()
// is to end, else npos. From there the thread runs `tail(text, at)`, so that
// the caller can work on the text from that place while it reads what comes
// before it. Only where threads can be had (available()).
class ZipEntryWhole {
 public:
  using Split = std::function<size_t(std::string_view text, size_t handed)>;
  using Tail = std::function<void(std::string_view text, size_t at)>;
  static bool available();
  // Throws std::system_error when no thread can be had, std::bad_alloc when
  // the memory cannot.
  ZipEntryWhole(ZipEntryReader in, uint64_t size, Split split, Tail tail);
  ~ZipEntryWhole();  // waits for the thread
  ZipEntryWhole(const ZipEntryWhole&) = delete;
  ZipEntryWhole& operator=(const ZipEntryWhole&) = delete;
  // Like ZipEntryReader::read, ending at the split when there is one.
  size_t read(char* out, size_t max);
  // Waits for the thread (and `tail`); rethrows what ended the inflating.
  void finish();
  // After finish(): the whole text, and the split (npos when none).
  std::string_view text() const;
  size_t splitAt() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lets go of the memory the last large entry read whole was inflated into,
// which is otherwise kept for the next one (a save needs it more).
void releaseKeptReadMemory();

// Hands `parse` the content of `in` (a ZipEntryStream or ZipEntryWhole) as a
// source pulled piece by piece (`parse(const std::function<size_t(char*,
// size_t)>&)`). The entry is inflated to its end and checked even when
// `parse` stops early or throws, so that a damaged entry is reported as
// such, not by whatever the damage made of its content.
template <class Stream, class Parse>
auto parseStream(Stream& in, Parse&& parse) {
  std::function<size_t(char*, size_t)> source = [&in](char* out, size_t max) { return in.read(out, max); };
  try {
    auto result = parse(source);
    in.finish();
    return result;
  } catch (const ZipError&) {
    throw;
  } catch (...) {
    in.finish();
    throw;
  }
}

// parseStream over an entry, read ahead on a second thread when large.
template <class Parse>
auto parseEntry(const ZipReader& zip, const ZipEntryInfo& e, Parse&& parse);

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
  // The size of the archive.
  size_t sourceSize() const { return bytes_.size(); }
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

template <class Parse>
auto parseEntry(const ZipReader& zip, const ZipEntryInfo& e, Parse&& parse) {
  ZipEntryStream in(zip.open(e), e.uncompressedSize >= kReadAheadFrom);
  return parseStream(in, std::forward<Parse>(parse));
}

// Where a block of an entry's deflated data begins: its offset in the
// inflated content and the bit of the stored bytes its header starts at.
struct DeflateBlockStart {
  uint64_t out = 0;
  uint64_t bit = 0;
};

// How a new text for an entry differs from the entry's content: one changed
// stretch, [first, oldEnd) of the content replaced by [first, newEnd) of the
// text, everything before and after it the same. With the places where the
// stored data's blocks begin, so that a writer can keep the stored bytes of
// what did not change (ZipWriter::addEdited).
struct EntryChange {
  bool same = false;  // the text is the entry's content
  uint64_t first = 0, oldEnd = 0, newEnd = 0;
  std::vector<DeflateBlockStart> blocks;  // in order; the first at {0, 0}
  uint64_t endBit = 0;                    // where the stored data's last block ends
};

// Inflates the entry once, comparing it with `text` as it goes (the content
// is never held whole). Throws ZipError when the entry cannot be read.
EntryChange compareWithEntry(const ZipReader& zip, const ZipEntryInfo& e, std::string_view text);

class ZipWriter {
 public:
  // Adds an entry from its content, deflated unless `deflate` is false.
  void add(const std::string& name, std::string_view content, bool deflate = true);
  // Makes room for `bytes` of archive, so that it is not moved as it grows.
  void reserve(size_t bytes) { out_.reserve(bytes); }
  // Adds an entry by copying its stored bytes from another archive.
  void addRaw(const ZipEntryInfo& info, std::span<const uint8_t> stored);
  // Adds `content`, a new text for the deflated entry `old` (its stored
  // bytes `stored`) that differs from it as `change` says: the stored bytes
  // before and after the changed stretch are kept, and only the blocks
  // around it are deflated again, so that a small edit of a large part costs
  // little. Falls back to add() when the change is not of that kind.
  void addEdited(const std::string& name, std::string_view content, const ZipEntryInfo& old,
                 std::span<const uint8_t> stored, const EntryChange& change);
  // The finished archive (ZIP64 records where sizes or counts need them).
  std::vector<uint8_t> finish();

 private:
  struct Written {
    ZipEntryInfo info;
    uint64_t localOffset = 0;
  };
  // Fills in the compressed size of the last entry, written after its
  // header at `headerAt` with a size still to come.
  void finishLastEntry(size_t headerAt, bool zip64);
  std::vector<uint8_t> out_;
  std::vector<Written> written_;
};

}  // namespace ll
