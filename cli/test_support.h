// Helpers for the CLI's process-level tests: small ZIP packages built in
// memory, temporary folders, and running ledgerloft-cli as a child process
// with its peak memory and processor time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ll::test {

namespace fs = std::filesystem;

// The workbook part and its relationships for a package of one sheet "S"
// at xl/worksheets/sheet1.xml.
inline const char* kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
inline const char* kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
    R"(Target="worksheets/sheet1.xml"/></Relationships>)";

// A ZIP archive written by hand, so that tests can make what no well-behaved
// writer makes: entries sharing their data, names of any length.
class RawZip {
 public:
  // Adds an entry; `deflate` compresses it (raw DEFLATE), else it is stored.
  void add(const std::string& name, const std::string& content, bool deflate = true) {
    Entry e;
    e.name = name;
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
    e.size = content.size();
    std::string data = deflate ? deflateRaw(content) : content;
    e.method = deflate ? 8 : 0;
    e.compressed = data.size();
    e.offset = body_.size();
    localHeader(e);
    body_ += data;
    entries_.push_back(e);
  }
  // An entry written piece by piece (deflated), for content too large to
  // hold whole: begin(), write() as often as needed, end().
  void begin(const std::string& name) {
    open_ = Entry{};
    open_.name = name;
    open_.method = 8;
    open_.offset = body_.size();
    localHeader(open_);  // sizes and CRC patched in end()
    z_ = z_stream{};
    deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  }
  void write(const std::string& piece) {
    open_.crc =
        static_cast<uint32_t>(crc32(open_.crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    open_.size += piece.size();
    pump(piece, Z_NO_FLUSH);
  }
  void end() {
    pump({}, Z_FINISH);
    deflateEnd(&z_);
    open_.compressed = body_.size() - open_.offset - 30 - open_.name.size();
    std::string patch;
    put32(patch, open_.crc);
    put32(patch, static_cast<uint32_t>(open_.compressed));
    put32(patch, static_cast<uint32_t>(open_.size));
    body_.replace(open_.offset + 14, 12, patch);
    entries_.push_back(open_);
  }

  // A central-directory entry named `name` whose data is that of `target`
  // (added before): the overlapping entries of a zip bomb.
  void alias(const std::string& name, const std::string& target) {
    for (const Entry& e : entries_) {
      if (e.name != target) continue;
      Entry a = e;
      a.name = name;
      aliases_.push_back(a);
      return;
    }
  }
  std::string bytes() const {
    std::string cd;
    std::vector<Entry> all = entries_;
    all.insert(all.end(), aliases_.begin(), aliases_.end());
    for (const Entry& e : all) {
      put32(cd, 0x02014b50);
      put16(cd, 20);
      put16(cd, 20);
      put16(cd, 0);
      put16(cd, e.method);
      put16(cd, 0);
      put16(cd, 0x21);
      put32(cd, e.crc);
      put32(cd, static_cast<uint32_t>(e.compressed));
      put32(cd, static_cast<uint32_t>(e.size));
      put16(cd, static_cast<uint16_t>(e.name.size()));
      put16(cd, 0);
      put16(cd, 0);
      put16(cd, 0);
      put16(cd, 0);
      put32(cd, 0);
      put32(cd, static_cast<uint32_t>(e.offset));
      cd += e.name;
    }
    std::string out = body_ + cd;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(std::min<size_t>(all.size(), 0xffff)));
    put16(out, static_cast<uint16_t>(std::min<size_t>(all.size(), 0xffff)));
    put32(out, static_cast<uint32_t>(cd.size()));
    put32(out, static_cast<uint32_t>(body_.size()));
    put16(out, 0);
    return out;
  }

  static std::string deflateRaw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint64_t size = 0, compressed = 0, offset = 0;
  };
  static void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }
  static void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xffff));
    put16(s, static_cast<uint16_t>(v >> 16));
  }
  void localHeader(const Entry& e) {
    put32(body_, 0x04034b50);
    put16(body_, 20);
    put16(body_, 0);
    put16(body_, e.method);
    put16(body_, 0);
    put16(body_, 0x21);
    put32(body_, e.crc);
    put32(body_, static_cast<uint32_t>(e.compressed));
    put32(body_, static_cast<uint32_t>(e.size));
    put16(body_, static_cast<uint16_t>(e.name.size()));
    put16(body_, 0);
    body_ += e.name;
  }
  void pump(const std::string& in, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char out[1 << 16];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      deflate(&z_, flush);
      body_.append(out, sizeof out - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && z_.avail_in > 0));
  }
  std::string body_;
  std::vector<Entry> entries_, aliases_;
  Entry open_;
  z_stream z_{};
};

// A fresh folder below the system's temporary folder, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ll-cli-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a finished child process did.
struct ChildRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if any
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long peakKiB = 0;  // ru_maxrss
  std::string out, err;
};

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Starts ledgerloft-cli with `args`, its output going to files in `dir`;
// returns its process id.
// `beforeExec` runs in the child first (limits, another user).
inline pid_t startCli(const std::string& cli, const std::vector<std::string>& args, const fs::path& dir,
                      const std::function<void()>& beforeExec = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (beforeExec) beforeExec();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cli.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out = ::open((dir / "child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((dir / "child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    ::execv(cli.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for a child started by startCli and collects what it did.
inline ChildRun waitCli(pid_t pid, const fs::path& dir, double startedWall) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  run.wallSeconds = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - startedWall;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakKiB = usage.ru_maxrss;
  run.out = readFile(dir / "child.out");
  run.err = readFile(dir / "child.err");
  return run;
}

inline double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

inline ChildRun runCli(const std::string& cli, const std::vector<std::string>& args, const fs::path& dir,
                       const std::function<void()>& beforeExec = {}) {
  double start = monotonicSeconds();
  pid_t pid = startCli(cli, args, dir, beforeExec);
  return waitCli(pid, dir, start);
}

}  // namespace ll::test
