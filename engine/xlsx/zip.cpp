#include "engine/xlsx/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/xlsx/crc32.h"
#include "engine/xlsx/zip_limits.h"

namespace ll {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint32_t kMax32 = 0xffffffffu;
constexpr uint16_t kMax16 = 0xffffu;

// Bounds-checked little-endian reads over the archive.
struct Bytes {
  std::span<const uint8_t> b;
  bool has(uint64_t off, uint64_t n) const { return off <= b.size() && n <= b.size() - off; }
  uint16_t u16(uint64_t off) const {
    if (!has(off, 2)) throw ZipError("Corrupt ZIP archive: record runs past the end of the file");
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
  }
  uint32_t u32(uint64_t off) const {
    if (!has(off, 4)) throw ZipError("Corrupt ZIP archive: record runs past the end of the file");
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
  }
  uint64_t u64(uint64_t off) const { return u32(off) | (static_cast<uint64_t>(u32(off + 4)) << 32); }
};

bool isCompoundFile(std::span<const uint8_t> b) {
  static const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return b.size() >= 8 && std::memcmp(b.data(), magic, 8) == 0;
}

// Entry names are only ever looked up, never extracted, but a name that
// climbs out of the package or is absolute has no business in a workbook and
// would be copied into saved files: such entries are left out.
bool isSafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::string sizeText(uint64_t n) {
  if (n >= (1ull << 20)) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

ZipReader::ZipReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
  Bytes in{bytes};
  if (isCompoundFile(bytes))
    throw ZipError(
        "Not a ZIP archive: this is an old binary Excel file (.xls) or an encrypted workbook; only .xlsx and "
        ".xlsm packages can be read");
  if (bytes.size() < 22) throw ZipError("Not a ZIP archive: the file is too short");

  // The end record sits in the last 22 bytes plus an archive comment of up to 64 KiB.
  uint64_t endPos = UINT64_MAX;
  uint64_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
  for (uint64_t pos = bytes.size() - 22 + 1; pos-- > lowest;) {
    if (in.u32(pos) == kEndSig && pos + 22 + in.u16(pos + 20) <= bytes.size()) {
      endPos = pos;
      break;
    }
  }
  if (endPos == UINT64_MAX) {
    if (in.u32(0) == kLocalSig)
      throw ZipError("Corrupt ZIP archive: the file is truncated (no central directory)");
    throw ZipError("Not a ZIP archive");
  }

  uint64_t count = in.u16(endPos + 10);
  uint64_t cdSize = in.u32(endPos + 12);
  uint64_t cdOffset = in.u32(endPos + 16);
  if (count == kMax16 || cdSize == kMax32 || cdOffset == kMax32) {
    if (endPos >= 20 && in.u32(endPos - 20) == kEnd64LocatorSig) {
      uint64_t end64 = in.u64(endPos - 20 + 8);
      if (!in.has(end64, 56) || in.u32(end64) != kEnd64Sig)
        throw ZipError("Corrupt ZIP archive: bad ZIP64 end of central directory record");
      count = in.u64(end64 + 32);
      cdSize = in.u64(end64 + 40);
      cdOffset = in.u64(end64 + 48);
    }
  }
  if (!in.has(cdOffset, cdSize))
    throw ZipError("Corrupt ZIP archive: the central directory lies outside the file (truncated?)");
  // Every central record takes at least 46 bytes, which bounds the count.
  if (count > cdSize / 46) throw ZipError("Corrupt ZIP archive: bad entry count");

  entries_.reserve(static_cast<size_t>(count));
  std::vector<uint64_t> localOffsets;  // of each entry kept, for the overlap check
  localOffsets.reserve(static_cast<size_t>(count));
  uint64_t pos = cdOffset, cdEnd = cdOffset + cdSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (pos + 46 > cdEnd || in.u32(pos) != kCentralSig)
      throw ZipError("Corrupt ZIP archive: bad central directory record");
    ZipEntryInfo e;
    e.flags = in.u16(pos + 8);
    e.method = in.u16(pos + 10);
    e.modTime = in.u16(pos + 12);
    e.modDate = in.u16(pos + 14);
    e.crc32 = in.u32(pos + 16);
    e.compressedSize = in.u32(pos + 20);
    e.uncompressedSize = in.u32(pos + 24);
    uint16_t nameLen = in.u16(pos + 28), extraLen = in.u16(pos + 30), commentLen = in.u16(pos + 32);
    uint64_t localOffset = in.u32(pos + 42);
    uint64_t next = pos + 46 + nameLen + extraLen + commentLen;
    if (next > cdEnd) throw ZipError("Corrupt ZIP archive: bad central directory record");
    e.name.assign(reinterpret_cast<const char*>(bytes.data() + pos + 46), nameLen);
    // Some Windows tools write backslashes; ZIP names use "/".
    std::replace(e.name.begin(), e.name.end(), '\\', '/');

    // ZIP64 extra: only the fields whose 32-bit slot is saturated, in this order.
    uint64_t x = pos + 46 + nameLen, xEnd = x + extraLen;
    while (x + 4 <= xEnd) {
      uint16_t id = in.u16(x), len = in.u16(x + 2);
      if (x + 4 + len > xEnd) break;
      if (id == kZip64ExtraId) {
        uint64_t f = x + 4, fEnd = f + len;
        auto take = [&](uint64_t& field) {
          if (field == kMax32 && f + 8 <= fEnd) {
            field = in.u64(f);
            f += 8;
          }
        };
        take(e.uncompressedSize);
        take(e.compressedSize);
        take(localOffset);
      }
      x += 4 + len;
    }
    pos = next;

    if (!isSafeName(e.name)) continue;
    // The compressed bytes follow the local header, whose name and extra
    // lengths may differ from the central record's.
    if (!in.has(localOffset, 30) || in.u32(localOffset) != kLocalSig) {
      e.dataOffset = UINT64_MAX;
    } else {
      uint64_t data = localOffset + 30 + in.u16(localOffset + 26) + in.u16(localOffset + 28);
      e.dataOffset = in.has(data, e.compressedSize) ? data : UINT64_MAX;
    }
    entries_.push_back(std::move(e));
    localOffsets.push_back(localOffset);
  }

  // Each entry's bytes, from its local header to the end of its compressed
  // data, belong to it alone. Entries that share bytes are the mark of a zip
  // bomb that multiplies one small stream into many large entries.
  std::vector<size_t> order;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].dataOffset != UINT64_MAX) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return localOffsets[a] < localOffsets[b]; });
  for (size_t k = 1; k < order.size(); ++k) {
    const ZipEntryInfo& prev = entries_[order[k - 1]];
    if (localOffsets[order[k]] < prev.dataOffset + prev.compressedSize)
      throw ZipError("Refusing ZIP archive: the entries " + prev.name.substr(0, 64) + " and " +
                     entries_[order[k]].name.substr(0, 64) + " overlap, as in a zip bomb");
  }
}

const ZipEntryInfo* ZipReader::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  // Package part names compare without regard to case.
  for (const auto& e : entries_)
    if (equalsIgnoreCase(e.name, name)) return &e;
  return nullptr;
}

std::string ZipReader::read(std::string_view name) const {
  const ZipEntryInfo* e = find(name);
  if (!e) throw ZipError("ZIP entry not found: " + std::string(name));
  return read(*e);
}

std::span<const uint8_t> ZipReader::rawData(const ZipEntryInfo& e) const {
  if (e.dataOffset == UINT64_MAX || !Bytes{bytes_}.has(e.dataOffset, e.compressedSize))
    throw ZipError("Corrupt ZIP archive: the data of " + e.name + " lies outside the file (truncated?)");
  return bytes_.subspan(e.dataOffset, e.compressedSize);
}

ZipEntryReader ZipReader::open(const ZipEntryInfo& e) const {
  if (e.flags & 0x0001) throw ZipError("Encrypted ZIP entries are not supported: " + e.name);
  if (e.method != 0 && e.method != 8)
    throw ZipError("Unsupported ZIP compression method " + std::to_string(e.method) + " for " + e.name);
  std::span<const uint8_t> raw = rawData(e);

  // Refuse before inflating: declared sizes past the limits, or a ratio no
  // spreadsheet part reaches. Inflation also stops at the declared size, so a
  // lying header cannot make a reader produce more.
  const uint64_t size = e.uncompressedSize;
  if (size > zip_limits::kMaxEntryBytes)
    throw ZipError("Refusing ZIP entry " + e.name + ": it inflates to " + sizeText(size) +
                   ", more than the limit of " + sizeText(zip_limits::kMaxEntryBytes));
  if (size >
      zip_limits::kMaxTotalBytes - std::min<uint64_t>(inflatedTotal_->load(), zip_limits::kMaxTotalBytes))
    throw ZipError("Refusing ZIP archive: its entries inflate to more than the limit of " +
                   sizeText(zip_limits::kMaxTotalBytes));
  if (e.method == 8 && size > zip_limits::kRatioCheckFrom &&
      size / std::max<uint64_t>(raw.size(), 1) > zip_limits::kMaxRatio)
    throw ZipError("Refusing ZIP entry " + e.name + ": its compression ratio (" +
                   std::to_string(size / std::max<uint64_t>(raw.size(), 1)) + ":1) is that of a zip bomb");
  if (e.method == 0 && raw.size() != size) throw ZipError("Corrupt ZIP entry " + e.name + ": size mismatch");
  return ZipEntryReader(*this, e, raw);
}

std::string ZipReader::read(const ZipEntryInfo& e) const {
  ZipEntryReader in = open(e);
  // Room to grow in place: a part read to be edited (a worksheet saved by
  // patching) then takes its changes without a second copy. Room never
  // written to is never touched, so it costs no memory.
  std::string out;
  out.reserve(e.uncompressedSize + std::max<uint64_t>(e.uncompressedSize / 16, 4096));
  out.resize(e.uncompressedSize);
  size_t produced = 0;
  while (produced < out.size()) {
    size_t got = in.read(out.data() + produced, out.size() - produced);
    if (got == 0) break;
    produced += got;
  }
  in.finish();
  return out;
}

// ---- entry reader ----

struct ZipEntryReader::Inflater {
  z_stream zs{};
  size_t srcLeft = 0;
  const uint8_t* src = nullptr;
  ~Inflater() { inflateEnd(&zs); }
};

ZipEntryReader::ZipEntryReader(const ZipReader& zip, const ZipEntryInfo& e, std::span<const uint8_t> raw)
    : zip_(&zip), entry_(&e), raw_(raw), crc_(0) {
  if (e.method == 8) {
    // The stream lives on the heap: zlib keeps a pointer back to it.
    auto z = std::make_unique<Inflater>();
    if (inflateInit2(&z->zs, -MAX_WBITS) != Z_OK) {
      z->zs.state = nullptr;  // nothing for inflateEnd to free
      throw ZipError("Cannot start DEFLATE decoder");
    }
    z->src = raw.data();
    z->srcLeft = raw.size();
    z_ = std::move(z);
  }
}

ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

size_t ZipEntryReader::inflateSome(char* out, size_t max) {
  z_stream& zs = z_->zs;
  const std::string& name = entry_->name;
  const uint64_t left = entry_->uncompressedSize - produced_;
  uint8_t probe = 0;
  while (true) {
    if (zs.avail_in == 0 && z_->srcLeft > 0) {
      zs.next_in = const_cast<Bytef*>(z_->src);
      zs.avail_in = static_cast<uInt>(std::min<size_t>(z_->srcLeft, 1u << 30));
      z_->src += zs.avail_in;
      z_->srcLeft -= zs.avail_in;
    }
    bool intoProbe = left == 0;
    if (intoProbe) {
      // All declared bytes are out: one more would mean the declared size lied.
      zs.next_out = &probe;
      zs.avail_out = 1;
    } else {
      zs.next_out = reinterpret_cast<Bytef*>(out);
      zs.avail_out = static_cast<uInt>(std::min<uint64_t>({max, left, 1u << 30}));
    }
    uInt before = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = before - zs.avail_out;
    if (intoProbe && got > 0)
      throw ZipError("Corrupt ZIP entry " + name + ": it inflates to more than its declared size");
    if (rc == Z_STREAM_END) {
      ended_ = true;
      if (produced_ + got != entry_->uncompressedSize)
        throw ZipError("Corrupt ZIP entry " + name + ": size mismatch");
      return got;
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
      throw ZipError("Corrupt ZIP entry " + name + ": invalid compressed data");
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && z_->srcLeft == 0)
      throw ZipError("Corrupt ZIP entry " + name + ": compressed data ends early (truncated?)");
    if (got > 0) return got;
  }
}

size_t ZipEntryReader::read(char* out, size_t max) {
  if (done_) return 0;
  size_t got = 0;
  if (z_) {
    if (max == 0 && !ended_) return 0;
    got = inflateSome(out, max);
  } else {
    got = static_cast<size_t>(std::min<uint64_t>(max, entry_->uncompressedSize - produced_));
    if (got) std::memcpy(out, raw_.data() + produced_, got);
    ended_ = produced_ + got == entry_->uncompressedSize;
  }
  // Checked while the piece is still in cache.
  crc_ = crc32Update(crc_, reinterpret_cast<const uint8_t*>(out), got);
  produced_ += got;
  if (ended_) {
    done_ = true;
    *zip_->inflatedTotal_ += produced_;
    if (crc_ != entry_->crc32) throw ZipError("Corrupt ZIP entry " + entry_->name + ": CRC-32 mismatch");
  }
  return got;
}

void ZipEntryReader::finish() {
  char piece[16384];
  while (!done_) read(piece, sizeof piece);
}

// ---- reading ahead ----

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define LL_ZIP_READ_AHEAD 1
#endif

struct ZipEntryStream::Ahead {
  static constexpr size_t kPiece = 256 * 1024;
  static constexpr size_t kPieces = 4;  // in flight at most: being filled, waiting, being read

  struct Piece {
    std::vector<char> bytes;
    size_t size = 0;
  };
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Piece> ready;  // filled, in order
  std::vector<Piece> spare;
  size_t pieces = 0;  // allocated so far
  bool ended = false, stop = false;
  std::exception_ptr error;  // what the reader threw after the pieces in `ready`
  Piece current;             // being read by the caller
  size_t offset = 0;
#ifdef LL_ZIP_READ_AHEAD
  std::thread worker;
#endif

  void run(ZipEntryReader& in) {
    while (true) {
      Piece p;
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return stop || !spare.empty() || pieces < kPieces; });
        if (stop) return;
        if (!spare.empty()) {
          p = std::move(spare.back());
          spare.pop_back();
        } else {
          ++pieces;
        }
      }
      p.bytes.resize(kPiece);
      p.size = 0;
      std::exception_ptr failed;
      bool end = false;
      try {
        while (p.size < p.bytes.size()) {
          size_t got = in.read(p.bytes.data() + p.size, p.bytes.size() - p.size);
          if (got == 0) {
            end = true;
            break;
          }
          p.size += got;
        }
      } catch (...) {
        failed = std::current_exception();
      }
      std::lock_guard lock(mu);
      if (p.size) ready.push_back(std::move(p));
      if (failed || end) {
        error = failed;
        ended = true;
        changed.notify_all();
        return;
      }
      changed.notify_all();
    }
  }
};

ZipEntryStream::ZipEntryStream(ZipEntryReader in, bool ahead) : in_(std::move(in)) {
#ifdef LL_ZIP_READ_AHEAD
  if (ahead) {
    ahead_ = std::make_unique<Ahead>();
    try {
      ahead_->worker = std::thread([a = ahead_.get(), r = &in_] { a->run(*r); });
    } catch (const std::system_error&) {
      ahead_.reset();  // no thread to be had: read in place
    }
  }
#else
  (void)ahead;
#endif
}

ZipEntryStream::~ZipEntryStream() {
#ifdef LL_ZIP_READ_AHEAD
  if (ahead_) {
    {
      std::lock_guard lock(ahead_->mu);
      ahead_->stop = true;
    }
    ahead_->changed.notify_all();
    ahead_->worker.join();
  }
#endif
}

size_t ZipEntryStream::read(char* out, size_t max) {
  if (!ahead_) return in_.read(out, max);
  Ahead& a = *ahead_;
  if (a.offset == a.current.size) {
    std::unique_lock lock(a.mu);
    if (!a.current.bytes.empty()) a.spare.push_back(std::move(a.current));
    a.current = Ahead::Piece{};
    a.offset = 0;
    a.changed.notify_all();
    a.changed.wait(lock, [&] { return !a.ready.empty() || a.ended; });
    if (a.ready.empty()) {
      if (a.error) std::rethrow_exception(std::exchange(a.error, nullptr));
      return 0;
    }
    a.current = std::move(a.ready.front());
    a.ready.pop_front();
  }
  size_t n = std::min(max, a.current.size - a.offset);
  std::memcpy(out, a.current.bytes.data() + a.offset, n);
  a.offset += n;
  return n;
}

void ZipEntryStream::finish() {
  if (!ahead_) return in_.finish();
  char piece[16384];
  while (read(piece, sizeof piece) > 0) {
  }
}

// ---- inflating whole ----

namespace {

// The memory of the last whole entry, kept for the next one: a large part is
// then inflated into pages the process already has, as a file read again
// would be. One buffer, of at most kKeptAtMost bytes.
constexpr size_t kKeptAtMost = size_t{64} << 20;
std::mutex keptLock;
std::unique_ptr<char[]> kept;
size_t keptSize = 0;

[[maybe_unused]] std::unique_ptr<char[]> takeBuffer(size_t size, size_t* allocated) {
  {
    std::lock_guard lock(keptLock);
    if (kept && keptSize >= size) {
      *allocated = keptSize;
      keptSize = 0;
      return std::move(kept);
    }
  }
  *allocated = std::max<size_t>(size, 1);
  // Not cleared: every byte handed out has been written first.
  return std::unique_ptr<char[]>(new char[*allocated]);
}

void keepBuffer(std::unique_ptr<char[]> bytes, size_t size) {
  if (!bytes || size > kKeptAtMost) return;
  std::lock_guard lock(keptLock);
  if (!kept || keptSize < size) {
    kept = std::move(bytes);
    keptSize = size;
  }
}

}  // namespace

void releaseKeptReadMemory() {
  std::unique_ptr<char[]> old;
  std::lock_guard lock(keptLock);
  old = std::move(kept);
  keptSize = 0;
}

struct ZipEntryWhole::State {
  static constexpr size_t kPiece = 256 * 1024;  // handed over at a time

  ZipEntryReader in;
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;   // the declared size
  size_t allocated = 0;  // the size of `bytes`
  Split split;
  Tail tail;
  std::mutex mu;
  std::condition_variable changed;
  size_t filled = 0;                    // inflated and handed over to read()
  size_t handed = 0;                    // handed out by read()
  size_t end = std::string_view::npos;  // where read() stops: the split, or `filled` once complete
  size_t at = std::string_view::npos;   // the split
  bool complete = false;
  std::exception_ptr error;
#ifdef LL_ZIP_READ_AHEAD
  std::thread worker;
#endif

  explicit State(ZipEntryReader r) : in(std::move(r)) {}

  void run() {
    try {
      while (true) {
        // The reader never gives more than the declared size; once that is
        // in, a last read confirms the end (and checks the CRC), before the
        // last piece is handed over with the split.
        size_t room = std::min(kPiece, capacity - filled);
        size_t got = 0;
        while (got < room) {
          size_t n = in.read(bytes.get() + filled + got, room - got);
          if (n == 0) break;
          got += n;
        }
        bool last = got < room || filled + got == capacity;
        char probe;
        if (got == room && last && in.read(&probe, 1) != 0)
          throw ZipError("Corrupt ZIP entry: it inflates to more than its declared size");
        std::unique_lock lock(mu);
        filled += got;
        if (!last) {
          changed.notify_all();
          continue;
        }
        complete = true;
        std::string_view whole(bytes.get(), filled);
        at = split ? split(whole, handed) : std::string_view::npos;
        if (at != std::string_view::npos && (at < handed || at > filled)) at = std::string_view::npos;
        end = at != std::string_view::npos ? at : filled;
        changed.notify_all();
        lock.unlock();
        if (at != std::string_view::npos) tail(whole, at);
        return;
      }
    } catch (...) {
      std::lock_guard lock(mu);
      error = std::current_exception();
      complete = true;
      end = filled;
      changed.notify_all();
    }
  }
};

bool ZipEntryWhole::available() {
#ifdef LL_ZIP_READ_AHEAD
  return true;
#else
  return false;
#endif
}

ZipEntryWhole::ZipEntryWhole(ZipEntryReader in, uint64_t size, Split split, Tail tail)
    : state_(std::make_unique<State>(std::move(in))) {
#ifdef LL_ZIP_READ_AHEAD
  if (size > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
  state_->capacity = static_cast<size_t>(size);
  state_->bytes = takeBuffer(state_->capacity, &state_->allocated);
  state_->split = std::move(split);
  state_->tail = std::move(tail);
  state_->worker = std::thread([s = state_.get()] { s->run(); });
#else
  (void)size;
  (void)split;
  (void)tail;
  throw std::system_error(std::make_error_code(std::errc::operation_not_supported));
#endif
}

ZipEntryWhole::~ZipEntryWhole() {
#ifdef LL_ZIP_READ_AHEAD
  if (state_ && state_->worker.joinable()) state_->worker.join();
#endif
  if (state_) keepBuffer(std::move(state_->bytes), state_->allocated);
}

size_t ZipEntryWhole::read(char* out, size_t max) {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  s.changed.wait(lock, [&] { return s.handed < s.filled || s.complete; });
  size_t stop = s.complete ? s.end : s.filled;
  if (s.handed >= stop) {
    if (s.error) std::rethrow_exception(s.error);
    return 0;
  }
  size_t n = std::min(max, stop - s.handed);
  const char* from = s.bytes.get() + s.handed;
  s.handed += n;
  lock.unlock();
  // The bytes below `filled` are not written again.
  std::memcpy(out, from, n);
  return n;
}

void ZipEntryWhole::finish() {
#ifdef LL_ZIP_READ_AHEAD
  if (state_->worker.joinable()) state_->worker.join();
#endif
  if (state_->error) std::rethrow_exception(state_->error);
}

std::string_view ZipEntryWhole::text() const { return {state_->bytes.get(), state_->filled}; }

size_t ZipEntryWhole::splitAt() const { return state_->at; }

// ---- comparing with an entry ----

EntryChange compareWithEntry(const ZipReader& zip, const ZipEntryInfo& e, std::string_view text) {
  // The checks of reading the entry, before inflating any of it.
  (void)zip.open(e);
  std::span<const uint8_t> raw = zip.rawData(e);
  const uint64_t oldSize = e.uncompressedSize, newSize = text.size();
  // Where the content's byte i is to be found in the text once the changed
  // stretch is passed: at i + shift.
  const int64_t shift = static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
  EntryChange change;
  bool differs = false;     // a difference was found from the start
  uint64_t lastDiffer = 0;  // one past the last content byte unlike its place from the end
  uint64_t produced = 0;
  uint32_t crc = 0;
  // The content's bytes [at, at + n), as they come.
  auto take = [&](const char* p, size_t n, uint64_t at) {
    crc = crc32Update(crc, reinterpret_cast<const uint8_t*>(p), n);
    if (!differs) {
      size_t m = at < newSize ? static_cast<size_t>(std::min<uint64_t>(n, newSize - at)) : 0;
      if (std::memcmp(p, text.data() + at, m) != 0) {
        size_t i = 0;
        while (p[i] == text[at + i]) ++i;
        change.first = at + i;
        differs = true;
      } else if (m < n) {
        change.first = at + m;
        differs = true;
      }
    }
    // From the end: byte at + i against the text's at + i + shift, which
    // exists for i >= lo (before it the text has no counterpart).
    const int64_t mapped = static_cast<int64_t>(at) + shift;
    const size_t lo = mapped >= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(-mapped, static_cast<int64_t>(n)));
    if (lo < n && std::memcmp(p + lo, text.data() + (mapped + static_cast<int64_t>(lo)), n - lo) != 0) {
      size_t j = n;
      while (p[j - 1] == text[static_cast<size_t>(mapped + static_cast<int64_t>(j) - 1)]) --j;
      lastDiffer = at + j;
    } else if (lo > 0) {
      lastDiffer = at + lo;
    }
  };

  if (e.method != 8) {
    // Stored: the bytes are the content (open() checked the size).
    take(reinterpret_cast<const char*>(raw.data()), raw.size(), 0);
    produced = raw.size();
  } else {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipError("Cannot start DEFLATE decoder");
    struct End {
      z_stream* zs;
      ~End() { inflateEnd(zs); }
    } end{&zs};
    change.blocks.push_back({0, 0});
    const uint8_t* src = raw.data();
    size_t srcLeft = raw.size();
    std::vector<char> piece(size_t{1} << 16);
    while (true) {
      if (zs.avail_in == 0 && srcLeft > 0) {
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = static_cast<uInt>(std::min<size_t>(srcLeft, 1u << 30));
        src += zs.avail_in;
        srcLeft -= zs.avail_in;
      }
      zs.next_out = reinterpret_cast<Bytef*>(piece.data());
      zs.avail_out = static_cast<uInt>(piece.size());
      // Z_BLOCK: stop at the end of each block, to note where the next begins.
      int rc = inflate(&zs, Z_BLOCK);
      size_t got = piece.size() - zs.avail_out;
      if (got > oldSize - produced)
        throw ZipError("Corrupt ZIP entry " + e.name + ": it inflates to more than its declared size");
      if (got) take(piece.data(), got, produced);
      produced += got;
      const uint64_t bit = (raw.size() - srcLeft - zs.avail_in) * 8 - static_cast<uint64_t>(zs.data_type & 7);
      if (rc == Z_STREAM_END) {
        change.endBit = bit;
        break;
      }
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
        throw ZipError("Corrupt ZIP entry " + e.name + ": invalid compressed data");
      if (rc == Z_BUF_ERROR && zs.avail_in == 0 && srcLeft == 0)
        throw ZipError("Corrupt ZIP entry " + e.name + ": compressed data ends early (truncated?)");
      // Between two blocks, the last one not yet begun.
      if ((zs.data_type & 128) && !(zs.data_type & 64) && bit > change.blocks.back().bit)
        change.blocks.push_back({produced, bit});
    }
  }
  if (produced != oldSize) throw ZipError("Corrupt ZIP entry " + e.name + ": size mismatch");
  if (crc != e.crc32) throw ZipError("Corrupt ZIP entry " + e.name + ": CRC-32 mismatch");
  if (!differs) {
    change.first = std::min(oldSize, newSize);
    change.same = oldSize == newSize;
  }
  // The stretch starts where the texts part and ends where they meet again
  // from the end; when the two overlap (a repeated piece of text inserted or
  // removed), the end moves out so that neither side is negative.
  const uint64_t fromFirst = shift < 0 ? change.first + static_cast<uint64_t>(-shift) : change.first;
  change.oldEnd = std::max({lastDiffer, change.first, fromFirst});
  change.newEnd = static_cast<uint64_t>(static_cast<int64_t>(change.oldEnd) + shift);
  return change;
}

// ---- writer ----

namespace {

void put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& o, uint64_t v) {
  for (int i = 0; i < 8; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putBytes(std::vector<uint8_t>& o, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  o.insert(o.end(), b, b + n);
}

// Deflates `content` (raw, no zlib header), handing the output to `put`
// piece by piece. `dictionary`: the text before `content`, which it may
// refer back to; `leadBits` low bits of `lead` go out first (what is left of
// the last byte of stored data this output continues); `flush`: Z_FINISH
// ends the stream, Z_SYNC_FLUSH leaves it open at a byte boundary.
template <class Put>
void deflatePieces(std::string_view content, Put&& put, std::string_view dictionary = {}, int leadBits = 0,
                   int lead = 0, int flush = Z_FINISH) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ZipError("Cannot start DEFLATE encoder");
  if ((!dictionary.empty() &&
       deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                            static_cast<uInt>(dictionary.size())) != Z_OK) ||
      (leadBits > 0 && deflatePrime(&zs, leadBits, lead) != Z_OK)) {
    deflateEnd(&zs);
    throw ZipError("Cannot start DEFLATE encoder");
  }
  const char* src = content.data();
  size_t left = content.size();
  int rc = Z_OK;
  uint8_t piece[65536];
  while (true) {
    if (zs.avail_in == 0 && left > 0) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src));
      zs.avail_in = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      src += zs.avail_in;
      left -= zs.avail_in;
    }
    zs.next_out = piece;
    zs.avail_out = sizeof piece;
    const bool last = left == 0;
    rc = deflate(&zs, last ? flush : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      throw ZipError("DEFLATE failed");
    }
    put(piece, sizeof piece - zs.avail_out);
    // Done once the stream ended, or once a flush left room in the piece
    // with all the input taken.
    if (rc == Z_STREAM_END || (last && flush != Z_FINISH && zs.avail_in == 0 && zs.avail_out != 0)) break;
  }
  deflateEnd(&zs);
}

std::vector<uint8_t> deflateRaw(std::string_view content) {
  std::vector<uint8_t> out;
  deflatePieces(content, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

}  // namespace

void ZipWriter::add(const std::string& name, std::string_view content, bool deflate) {
  ZipEntryInfo info;
  info.name = name;
  info.crc32 = crc32Update(0, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  info.uncompressedSize = content.size();
  // A fixed timestamp (1980-01-01) keeps saved packages reproducible.
  info.modDate = 0x0021;
  if (!deflate) {
    info.method = 0;
    info.compressedSize = content.size();
    addRaw(info, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    return;
  }
  info.method = 8;
  if (content.size() < (size_t{1} << 20)) {
    std::vector<uint8_t> packed = deflateRaw(content);
    info.compressedSize = packed.size();
    addRaw(info, packed);
    return;
  }
  // A large entry is deflated straight into the archive, after a header
  // whose compressed size is filled in at the end; it is never held twice.
  // Its inflated size decides the ZIP64 form.
  size_t at = out_.size();
  addRaw(info, {});
  Written& w = written_.back();
  const bool zip64 = w.info.uncompressedSize >= kMax32 || w.info.compressedSize >= kMax32;
  deflatePieces(content, [&](const uint8_t* p, size_t n) { putBytes(out_, p, n); });
  finishLastEntry(at, zip64);
}

void ZipWriter::finishLastEntry(size_t headerAt, bool zip64) {
  Written& w = written_.back();
  const uint64_t packed = out_.size() - w.info.dataOffset;
  if (!zip64 && packed >= kMax32) throw ZipError("ZIP entry too large: " + w.info.name);
  w.info.compressedSize = packed;
  // The local header's compressed size: its 32-bit field, or the ZIP64 extra
  // field's second number.
  auto patch = [&](size_t pos, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_[pos + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (zip64)
    patch(headerAt + 30 + w.info.name.size() + 4 + 8, packed, 8);
  else
    patch(headerAt + 18, packed, 4);
}

namespace {

// Whether the deflated data `packed`, decoded from bit `fromBit` with the
// text before `from` as its window, gives content[from, to).
bool decodesTo(std::span<const uint8_t> packed, uint64_t fromBit, std::string_view content, size_t from,
               size_t to) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  const size_t window = std::min<size_t>(from, 32768);
  if (window > 0 && inflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(content.data() + from - window),
                                         static_cast<uInt>(window)) != Z_OK)
    return false;
  size_t byte = static_cast<size_t>(fromBit / 8);
  const int skip = static_cast<int>(fromBit % 8);
  if (byte >= packed.size()) return false;
  if (skip > 0 && inflatePrime(&zs, 8 - skip, packed[byte++] >> skip) != Z_OK) return false;
  if (packed.size() - byte > (1u << 30)) return false;
  zs.next_in = const_cast<Bytef*>(packed.data() + byte);
  zs.avail_in = static_cast<uInt>(packed.size() - byte);
  std::vector<char> piece(size_t{1} << 16);
  size_t at = from;
  while (at < to) {
    zs.next_out = reinterpret_cast<Bytef*>(piece.data());
    zs.avail_out = static_cast<uInt>(std::min(piece.size(), to - at));
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = static_cast<size_t>(zs.next_out - reinterpret_cast<Bytef*>(piece.data()));
    if (std::memcmp(piece.data(), content.data() + at, got) != 0) return false;
    at += got;
    if (rc == Z_STREAM_END) return at == to && to == content.size();
    if (rc != Z_OK) return false;
  }
  if (to < content.size()) return true;
  // The whole rest was checked: the stream must end there.
  uint8_t probe = 0;
  zs.next_out = &probe;
  zs.avail_out = 1;
  return inflate(&zs, Z_NO_FLUSH) == Z_STREAM_END && zs.avail_out == 1;
}

// Appends the stored data from `fromBit` (an even bit, where a block
// begins) to `endBit`, after a byte boundary: empty blocks with fixed codes
// (10 bits each) fill the bits before `fromBit` in its byte, so that the kept
// blocks stay where they were in their bytes (a stored block among them
// depends on that).
void putTail(std::vector<uint8_t>& o, std::span<const uint8_t> stored, uint64_t fromBit, uint64_t endBit) {
  const int phase = static_cast<int>(fromBit % 8);
  size_t byte = static_cast<size_t>(fromBit / 8);
  const size_t end = static_cast<size_t>((endBit + 7) / 8);
  if (phase > 0) {
    // Each empty block: BFINAL 0, BTYPE 01 (fixed codes), then the end-of-block
    // code, seven zero bits.
    uint32_t fill = 0;
    for (int k = 0; k < phase / 2; ++k) fill |= 1u << (10 * k + 1);
    // 10 * (phase / 2) bits: phase / 2 whole bytes, and `phase` bits that
    // share the byte the kept data begins in.
    const int whole = phase / 2;
    for (int i = 0; i < whole; ++i) o.push_back(static_cast<uint8_t>(fill >> (8 * i)));
    const uint8_t low = static_cast<uint8_t>((fill >> (8 * whole)) & ((1u << phase) - 1));
    o.push_back(static_cast<uint8_t>(low | (stored[byte] & ~((1u << phase) - 1))));
    ++byte;
  }
  if (end > byte) putBytes(o, stored.data() + byte, end - byte);
}

}  // namespace

void ZipWriter::addEdited(const std::string& name, std::string_view content, const ZipEntryInfo& old,
                          std::span<const uint8_t> stored, const EntryChange& change) {
  const int64_t shift = static_cast<int64_t>(content.size()) - static_cast<int64_t>(old.uncompressedSize);
  const bool fits = old.method == 8 && !change.blocks.empty() && change.blocks.front().bit == 0 &&
                    change.endBit > change.blocks.back().bit && change.endBit <= uint64_t{stored.size()} * 8 &&
                    change.first <= change.oldEnd && change.oldEnd <= old.uncompressedSize &&
                    static_cast<int64_t>(change.newEnd) == static_cast<int64_t>(change.oldEnd) + shift &&
                    change.newEnd <= content.size();
  if (!fits) return add(name, content);
  // Kept before the change: the blocks up to the last that begins at or
  // before it. Kept after it: the blocks from the first that begins a whole
  // window (32 KiB, the farthest a block refers back) past it, whose window
  // the new text then holds unchanged, at an even bit (see putTail).
  const DeflateBlockStart* from = &change.blocks.front();
  const DeflateBlockStart* to = nullptr;
  for (const DeflateBlockStart& b : change.blocks) {
    if (b.out <= change.first) from = &b;
    if (b.out >= change.oldEnd + 32768 && b.bit % 2 == 0) {
      to = &b;
      break;
    }
  }
  if (from->out == 0 && !to) return add(name, content);
  const size_t midFrom = static_cast<size_t>(from->out);
  const size_t midTo = to ? static_cast<size_t>(static_cast<int64_t>(to->out) + shift) : content.size();

  ZipEntryInfo info;
  info.name = name;
  info.crc32 = crc32Update(0, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  info.uncompressedSize = content.size();
  info.modDate = 0x0021;
  info.method = 8;
  const size_t at = out_.size();
  addRaw(info, {});
  Written& w = written_.back();
  const uint64_t dataStart = w.info.dataOffset;
  const bool zip64 = w.info.uncompressedSize >= kMax32 || w.info.compressedSize >= kMax32;
  putBytes(out_, stored.data(), static_cast<size_t>(from->bit / 8));
  const int leadBits = static_cast<int>(from->bit % 8);
  const int lead = leadBits ? stored[from->bit / 8] & ((1 << leadBits) - 1) : 0;
  const size_t window = std::min<size_t>(midFrom, 32768);
  deflatePieces(
      content.substr(midFrom, midTo - midFrom), [&](const uint8_t* p, size_t n) { putBytes(out_, p, n); },
      content.substr(midFrom - window, window), leadBits, lead, to ? Z_SYNC_FLUSH : Z_FINISH);
  if (to) putTail(out_, stored, to->bit, change.endBit);
  // The seams checked: the new blocks and a piece of the kept ones after
  // them decode to the text. Should they not, the entry is deflated whole.
  std::span<const uint8_t> packed(out_.data() + dataStart, out_.size() - dataStart);
  const size_t checkTo = to ? std::min<size_t>(content.size(), midTo + 65536) : content.size();
  if (!decodesTo(packed, from->bit, content, midFrom, checkTo)) {
    out_.resize(at);
    written_.pop_back();
    return add(name, content);
  }
  finishLastEntry(at, zip64);
}

void ZipWriter::addRaw(const ZipEntryInfo& source, std::span<const uint8_t> stored) {
  if (!isSafeName(source.name))
    throw ZipError("Refusing to write ZIP entry with unsafe name: " + source.name);
  if (source.name.size() > kMax16) throw ZipError("ZIP entry name too long: " + source.name.substr(0, 64));
  Written w;
  w.info = source;
  w.info.compressedSize = stored.size();
  // Sizes go into the local header, so no data descriptor follows.
  w.info.flags = static_cast<uint16_t>((source.flags & ~kFlagDescriptor) | kFlagUtf8);
  w.localOffset = out_.size();

  bool zip64 = w.info.uncompressedSize >= kMax32 || w.info.compressedSize >= kMax32;
  put32(out_, kLocalSig);
  put16(out_, zip64 ? 45 : 20);
  put16(out_, w.info.flags);
  put16(out_, w.info.method);
  put16(out_, w.info.modTime);
  put16(out_, w.info.modDate);
  put32(out_, w.info.crc32);
  put32(out_, zip64 ? kMax32 : static_cast<uint32_t>(w.info.compressedSize));
  put32(out_, zip64 ? kMax32 : static_cast<uint32_t>(w.info.uncompressedSize));
  put16(out_, static_cast<uint16_t>(w.info.name.size()));
  put16(out_, zip64 ? 20 : 0);
  putBytes(out_, w.info.name.data(), w.info.name.size());
  if (zip64) {
    put16(out_, kZip64ExtraId);
    put16(out_, 16);
    put64(out_, w.info.uncompressedSize);
    put64(out_, w.info.compressedSize);
  }
  w.info.dataOffset = out_.size();
  putBytes(out_, stored.data(), stored.size());
  written_.push_back(std::move(w));
}

std::vector<uint8_t> ZipWriter::finish() {
  uint64_t cdOffset = out_.size();
  for (const Written& w : written_) {
    const ZipEntryInfo& e = w.info;
    bool bigU = e.uncompressedSize >= kMax32, bigC = e.compressedSize >= kMax32,
         bigO = w.localOffset >= kMax32;
    uint16_t extraLen = (bigU || bigC || bigO) ? static_cast<uint16_t>(4 + 8 * (bigU + bigC + bigO)) : 0;
    put32(out_, kCentralSig);
    put16(out_, 0x031e);  // made by: Unix, 3.0
    put16(out_, extraLen ? 45 : 20);
    put16(out_, e.flags);
    put16(out_, e.method);
    put16(out_, e.modTime);
    put16(out_, e.modDate);
    put32(out_, e.crc32);
    put32(out_, bigC ? kMax32 : static_cast<uint32_t>(e.compressedSize));
    put32(out_, bigU ? kMax32 : static_cast<uint32_t>(e.uncompressedSize));
    put16(out_, static_cast<uint16_t>(e.name.size()));
    put16(out_, extraLen);
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, bigO ? kMax32 : static_cast<uint32_t>(w.localOffset));
    putBytes(out_, e.name.data(), e.name.size());
    if (extraLen) {
      put16(out_, kZip64ExtraId);
      put16(out_, static_cast<uint16_t>(extraLen - 4));
      if (bigU) put64(out_, e.uncompressedSize);
      if (bigC) put64(out_, e.compressedSize);
      if (bigO) put64(out_, w.localOffset);
    }
  }
  uint64_t cdSize = out_.size() - cdOffset;
  uint64_t count = written_.size();
  if (count >= kMax16 || cdSize >= kMax32 || cdOffset >= kMax32) {
    uint64_t end64 = out_.size();
    put32(out_, kEnd64Sig);
    put64(out_, 44);
    put16(out_, 0x031e);
    put16(out_, 45);
    put32(out_, 0);
    put32(out_, 0);
    put64(out_, count);
    put64(out_, count);
    put64(out_, cdSize);
    put64(out_, cdOffset);
    put32(out_, kEnd64LocatorSig);
    put32(out_, 0);
    put64(out_, end64);
    put32(out_, 1);
  }
  put32(out_, kEndSig);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
  put16(out_, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
  put32(out_, static_cast<uint32_t>(std::min<uint64_t>(cdSize, kMax32)));
  put32(out_, static_cast<uint32_t>(std::min<uint64_t>(cdOffset, kMax32)));
  put16(out_, 0);
  written_.clear();
  return std::exchange(out_, {});
}

}  // namespace ll
