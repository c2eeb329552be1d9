// Opening xlsx packages: time and peak memory for 100,000 and 1,000,000
// cells, natively and in the WebAssembly build, beside the floor (inflating
// the same entries with zlib alone) and SheetJS in Node.
//   read s     the cells alone: worksheet and shared strings, no recalculation
//   open s     readWorkbook, recalculation included, in a new process: every
//              page of memory it takes comes fresh from the system
//   floor s    zlib inflating into new memory, as the open above does
//   warm s     a second open in that process, in memory the first one freed
//              (kept by the process, not handed back to the system);
//              wfloor s: inflating into memory already used. Where taking
//              fresh pages is slow (some virtual machines) the two pairs differ
//              widely; each pair compares like with like.
//   wasm       the engine module opening the file in Node (bench/reader_wasm.mjs),
//              its memory growth per cell; LEDGERLOFT_WASM_DIR=<dir holding
//              ledgerloft-engine.{js,wasm}>, default build/wasm (make wasm)
//   SheetJS    SHEETJS_DIR=<dir holding node_modules/xlsx>, default build-bench/sheetjs
//   open, edit, save B/cell
//              peak memory per cell, in a new process, after opening, after
//              one edit (a commit: a changed copy beside the opened workbook)
//              and after saving that copy (target <= 150 bytes per cell)
// `reader_bench open [cells|FILE [runs]]` only opens a package a few times, for profiling.
//
// Targets: >= 1,000,000 cells/s, within 3x of the inflate floor, faster than
// SheetJS, peak memory under 300 bytes per cell.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/sheet_reader.h"
#include "engine/xlsx/zip.h"

namespace {

using Clock = std::chrono::steady_clock;

// A package shaped like a typical data sheet: per row an id, a name (shared
// string), two amounts and a formula, like an export with a computed column.
std::vector<uint8_t> makePackage(int cells) {
  const int cols = 5;
  int rows = cells / cols;
  std::string sheet;
  sheet.reserve(static_cast<size_t>(cells) * 40);
  sheet += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (int r = 1; r <= rows; ++r) {
    std::string rs = std::to_string(r);
    sheet += "<row r=\"" + rs + "\">";
    sheet += "<c r=\"A" + rs + "\"><v>" + rs + "</v></c>";
    sheet += "<c r=\"B" + rs + "\" t=\"s\"><v>" + std::to_string(r % 1000) + "</v></c>";
    sheet += "<c r=\"C" + rs + "\" s=\"1\"><v>" + std::to_string(r * 1.25) + "</v></c>";
    sheet += "<c r=\"D" + rs + "\"><v>" + std::to_string((r * 7919) % 10007) + "</v></c>";
    if (r == 1)
      sheet += "<c r=\"E1\"><f t=\"shared\" ref=\"E1:E" + std::to_string(rows) + "\" si=\"0\">C1*D1</f><v>" +
               std::to_string(1.25 * 7919) + "</v></c>";
    else
      sheet += "<c r=\"E" + rs + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string sst = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (int i = 0; i < 1000; ++i) sst += "<si><t>Name " + std::to_string(i) + "</t></si>";
  sst += "</sst>";

  ll::ZipWriter w;
  w.add(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(</Types>)");
  w.add(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  w.add("xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                           R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)");
  w.add(
      "xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(</Relationships>)");
  w.add(
      "xl/styles.xml",
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border/></borders>)"
      R"(<cellXfs count="2"><xf/><xf numFmtId="4" applyNumberFormat="1"/></cellXfs></styleSheet>)");
  w.add("xl/sharedStrings.xml", sst);
  w.add("xl/worksheets/sheet1.xml", sheet);
  return w.finish();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Inflating every entry with zlib alone: what no reader can beat. Into
// `out`, which is new memory unless the caller hands in one already used.
double inflateFloor(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  ll::ZipReader zip(std::span<const uint8_t>(bytes.data(), bytes.size()));
  auto start = Clock::now();
  for (const auto& e : zip.entries()) {
    auto raw = zip.rawData(e);
    out.resize(e.uncompressedSize + 1);
    z_stream zs{};
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
  }
  return seconds(Clock::now() - start);
}

long currentRssKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct OpenResult {
  double secs = 0;
  double warmSecs = 0;  // a second open in the same process
  long peakExtraKb = 0;
  size_t cells = 0;
};

// Opened from bytes the workbook keeps, as the command line and the
// WebAssembly module hand them over.
OpenResult openMeasured(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
  OpenResult r;
  long before = currentRssKb();
  auto start = Clock::now();
  ll::Workbook wb = ll::readWorkbook(bytes, "bench.xlsx");
  r.secs = seconds(Clock::now() - start);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  r.peakExtraKb = ru.ru_maxrss - before;
  r.cells = wb.sheets[0].cells.size();
  // What the first open frees is to stay with the process for the second:
  // glibc otherwise hands much of it back at once (a thread's arena
  // especially), and the second open would take fresh pages again.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  wb = ll::Workbook{};
  start = Clock::now();
  wb = ll::readWorkbook(bytes, "bench.xlsx");
  r.warmSecs = seconds(Clock::now() - start);
  return r;
}

// The cells alone, streamed from the package as readWorkbook does, without
// the rest of the workbook and the recalculation.
double readCellsSeconds(const std::vector<uint8_t>& bytes) {
  auto start = Clock::now();
  ll::ZipReader zip(std::span<const uint8_t>(bytes.data(), bytes.size()));
  std::vector<ll::Value> strings = ll::parseEntry(zip, *zip.find("xl/sharedStrings.xml"),
                                                  [](const auto& in) { return ll::readSharedStrings(in); });
  // The sheet as the open reads it (on two threads when large).
  ll::Sheet s = ll::readWorksheet(zip, *zip.find("xl/worksheets/sheet1.xml"), strings, {});
  double secs = seconds(Clock::now() - start);
  if (s.cells.empty()) std::abort();
  return secs;
}

long peakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Opening, one edit and a save as the application makes them: the edit is a
// changed copy of the opened workbook (the opened one stays for undo), the
// save patches the package the workbook was read from. The peak above what
// the process held with the file's bytes, after each step, in KiB.
std::vector<long> openEditSavePeaks(const std::shared_ptr<const std::vector<uint8_t>>& bytes, size_t* cells) {
  long before = currentRssKb();
  std::vector<long> peaks;
  auto opened = std::make_shared<ll::Workbook>(ll::readWorkbook(bytes, "bench.xlsx"));
  ll::noteSavedState(*opened);
  *cells = opened->sheets[0].cells.size();
  peaks.push_back(peakRssKb() - before);
  ll::Workbook edited = ll::cloneWorkbook(*opened);
  ll::setCellFromText(edited.sheets[0], 1000, 3, "12345");
  edited.dirty = true;
  peaks.push_back(peakRssKb() - before);
  std::vector<uint8_t> saved = ll::writeWorkbook(edited);
  if (saved.size() < bytes->size() / 2) std::abort();
  peaks.push_back(peakRssKb() - before);
  return peaks;
}

// Runs a command and reads numbers from the first line it prints.
std::vector<double> runForNumbers(const std::string& cmd, size_t count) {
  std::vector<double> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  double v = 0;
  while (out.size() < count && fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

// Each measurement runs in a process of its own (this program, started
// again): what one measurement allocates, and the allocator keeps, cannot
// hide the next one's peak, and the first open meets memory as a user's
// first open does. A fork would share this process's heap, whose pages then
// fault again when written.
std::vector<double> measureInNewProcess(const char* kind, const std::string& file, size_t count) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  std::string cmd = "'";
  cmd.append(self).append("' measure ").append(kind).append(" '").append(file).append("'");
  return runForNumbers(cmd, count);
}

std::vector<uint8_t> readFileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `reader_bench measure floor|read|open FILE`: one measurement, its numbers
// on one line.
int measure(const std::string& kind, const std::string& file) {
  std::vector<uint8_t> bytes = readFileBytes(file);
  if (bytes.empty()) return 1;
  if (kind == "floor") {
    // A first inflate into new memory, then a second into the same buffer.
    std::vector<uint8_t> out;
    double cold = inflateFloor(bytes, out);
    std::printf("%.6f %.6f\n", cold, inflateFloor(bytes, out));
  } else if (kind == "read") {
    std::printf("%.6f\n", readCellsSeconds(bytes));
  } else if (kind == "open") {
    OpenResult r = openMeasured(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    std::printf("%.6f %.6f %ld %zu\n", r.secs, r.warmSecs, r.peakExtraKb, r.cells);
  } else if (kind == "save") {
    size_t cells = 0;
    std::vector<long> peaks = openEditSavePeaks(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), &cells);
    std::printf("%ld %ld %ld %zu\n", peaks[0], peaks[1], peaks[2], cells);
  } else {
    return 1;
  }
  return 0;
}

struct WasmResult {
  double secs = -1;
  double heapBytes = 0;
};

std::filesystem::path wasmDir() {
  const char* env = std::getenv("LEDGERLOFT_WASM_DIR");
  return env ? std::filesystem::path(env) : std::filesystem::path(LL_SOURCE_DIR) / "build" / "wasm";
}

// Best of `runs` opens in Node, each in a fresh process and module.
WasmResult wasmOpen(const std::string& file, int runs) {
  namespace fs = std::filesystem;
  WasmResult best;
  fs::path dir = wasmDir();
  if (!fs::exists(dir / "ledgerloft-engine.js") || !fs::exists(dir / "ledgerloft-engine.wasm")) return best;
  std::string script = (fs::path(LL_SOURCE_DIR) / "bench" / "reader_wasm.mjs").string();
  for (int run = 0; run < runs; ++run) {
    auto v = runForNumbers("node '" + script + "' '" + dir.string() + "' '" + file + "'", 2);
    if (v.size() != 2) continue;
    if (best.secs < 0 || v[0] < best.secs) best = WasmResult{v[0], v[1]};
  }
  return best;
}

std::filesystem::path sheetJsDir() {
  const char* env = std::getenv("SHEETJS_DIR");
  return env ? std::filesystem::path(env) : std::filesystem::path(LL_SOURCE_DIR) / "build-bench" / "sheetjs";
}

bool sheetJsAvailable() { return std::filesystem::exists(sheetJsDir() / "node_modules" / "xlsx"); }

double sheetJsSeconds(const std::string& file) {
  namespace fs = std::filesystem;
  fs::path dir = sheetJsDir();
  if (!sheetJsAvailable()) return -1;
  std::string script = (dir / "open.cjs").string();
  {
    std::ofstream s(script);
    s << "const XLSX = require('xlsx'); const fs = require('fs');\n"
         "const buf = fs.readFileSync(process.argv[2]);\n"
         "const t0 = process.hrtime.bigint();\n"
         "const wb = XLSX.read(buf, {type: 'buffer'});\n"
         "const t1 = process.hrtime.bigint();\n"
         "console.log(Number(t1 - t0) / 1e9);\n";
  }
  std::string cmd = "cd '" + dir.string() + "' && node '" + script + "' '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double secs = -1;
  if (fscanf(p, "%lf", &secs) != 1) secs = -1;
  pclose(p);
  return secs;
}

std::string cell(double v, const char* fmt) {
  if (v < 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "measure") return measure(argv[2], argv[3]);
  // `reader_bench package CELLS FILE`: writes the generated grid, for the
  // window benchmark to open.
  if (argc > 3 && std::string(argv[1]) == "package") {
    std::vector<uint8_t> bytes = makePackage(std::atoi(argv[2]));
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
  }
  // `reader_bench open [cells|FILE [runs]]`: open one package a few times in this
  // process and print each time, for a profiler to watch.
  if (argc > 1 && std::string(argv[1]) == "open") {
    // The package is made here, or read from a file: `open FILE [runs]`.
    bool fromFile = argc > 2 && !std::isdigit(static_cast<unsigned char>(argv[2][0]));
    int cells = argc > 2 && !fromFile ? std::atoi(argv[2]) : 1000000;
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<uint8_t> bytes = fromFile ? readFileBytes(argv[2]) : makePackage(cells);
    if (bytes.empty()) return 1;
    for (int run = 0; run < runs; ++run) {
      auto start = Clock::now();
      ll::Workbook wb = ll::readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), "bench.xlsx");
      std::printf("open %.3f s, %zu cells\n", seconds(Clock::now() - start), wb.sheets[0].cells.size());
    }
    return 0;
  }
  std::printf("%-9s %8s %8s %10s %8s %8s %8s %8s %8s %8s %10s %8s %11s %8s\n", "cells", "read s", "open s",
              "cells/s", "floor s", "x floor", "warm s", "wfloor s", "x wfloor", "peak MB", "bytes/cell",
              "wasm s", "wasm B/cell", "SheetJS s");
  for (int cells : {100000, 1000000}) {
    std::vector<uint8_t> bytes = makePackage(cells);
    std::string file =
        (std::filesystem::temp_directory_path() / ("ll_reader_bench_" + std::to_string(cells) + ".xlsx"))
            .string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    double floor = -1, warmFloor = -1, read = -1, warm = -1;
    OpenResult best;
    best.secs = -1;
    auto lower = [](double& best, double v) {
      if (v > 0 && (best < 0 || v < best)) best = v;
    };
    // Best of five: times on a shared machine vary by a third from run to run.
    for (int run = 0; run < 5; ++run) {
      if (auto f = measureInNewProcess("floor", file, 2); f.size() == 2) {
        lower(floor, f[0]);
        lower(warmFloor, f[1]);
      }
      if (auto r = measureInNewProcess("read", file, 1); r.size() == 1) lower(read, r[0]);
      if (auto o = measureInNewProcess("open", file, 4); o.size() == 4) {
        if (best.secs < 0 || o[0] < best.secs) {
          best.secs = o[0];
          best.peakExtraKb = static_cast<long>(o[2]);
          best.cells = static_cast<size_t>(o[3]);
        }
        lower(warm, o[1]);
      }
    }
    if (best.secs < 0 || best.cells == 0) {
      std::fprintf(stderr, "reader_bench: the measuring process failed\n");
      return 1;
    }
    WasmResult wasm = wasmOpen(file, 3);
    double sheetjs = sheetJsSeconds(file);
    std::printf("%-9zu %8.3f %8.3f %10.0f %8.3f %8.2f %8.3f %8.3f %8.2f %8.1f %10.0f %8s %11s %8s\n",
                best.cells, read, best.secs, best.cells / best.secs, floor, best.secs / floor, warm, warmFloor,
                warm / warmFloor, best.peakExtraKb / 1024.0, best.peakExtraKb * 1024.0 / best.cells,
                cell(wasm.secs, "%.3f").c_str(),
                cell(wasm.secs < 0 ? -1 : wasm.heapBytes / best.cells, "%.0f").c_str(),
                cell(sheetjs, "%.3f").c_str());
    if (auto p = measureInNewProcess("save", file, 4); p.size() == 4 && p[3] > 0)
      std::printf("%-9.0f open %.0f B/cell, open+edit %.0f B/cell, open+edit+save %.0f B/cell peak (target <= 150)\n",
                  p[3], p[0] * 1024 / p[3], p[1] * 1024 / p[3], p[2] * 1024 / p[3]);
    std::filesystem::remove(file);
  }
  if (!std::filesystem::exists(wasmDir() / "ledgerloft-engine.wasm"))
    std::printf("wasm: n/a, no engine module in %s (make wasm, or set LEDGERLOFT_WASM_DIR)\n",
                wasmDir().c_str());
  if (!sheetJsAvailable())
    std::printf("SheetJS: n/a, xlsx is not installed (make bench installs it, or set SHEETJS_DIR)\n");
  return 0;
}
