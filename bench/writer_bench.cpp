// Save times of the xlsx writer on a 1,000,000-cell workbook: patching the
// package after a one-cell edit, and writing a complete new package.
//
// BM_SaveTopEditOfGrid is the window's Ctrl+S after typing into B2 of a
// 1,000,000-cell grid: the save natively, the same save in WebAssembly in
// Node (bench/writer_wasm.mjs, when build/wasm or LEDGERLOFT_WASM_DIR holds
// the engine module), and, for scale, what deflating the whole worksheet
// again (as saves did before they kept the stored bytes around an edit)
// costs alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace {

constexpr int kRows = 50000;
constexpr int kCols = 20;  // 1,000,000 cells

// Numbers, texts (a few thousand distinct ones) and a formula per row.
ll::Workbook bigWorkbook() {
  ll::Workbook wb = ll::newWorkbook("Big.xlsx");
  ll::Sheet& s = wb.sheets[0];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      ll::Cell& cell = ll::getOrCreateCell(s, r, c);
      if (c == 1) {
        cell.value = cell.cached = ll::Value::text("Candidate " + std::to_string(r % 5000));
      } else if (c == kCols) {
        cell.formula = cell.formulaRaw = ll::SharedStr("SUM(B" + std::to_string(r) + ":S" + std::to_string(r) + ")");
        cell.value = cell.cached = ll::Value::number(r * 18.5);
      } else {
        cell.value = cell.cached = ll::Value::number(r * 0.25 + c);
      }
    }
  }
  return wb;
}

void BM_WriteNewPackage(benchmark::State& state) {
  ll::Workbook wb = bigWorkbook();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = ll::writeNewPackage(wb);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["package_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteNewPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PatchOneCellEdit(benchmark::State& state) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(ll::writeNewPackage(bigWorkbook()));
  ll::Workbook opened = ll::readWorkbook(bytes, "Big.xlsx");
  ll::noteSavedState(opened);
  ll::Workbook wb = ll::cloneWorkbook(opened);
  ll::setCellFromText(wb.sheets[0], kRows / 2, 3, "12345");
  wb.dirty = true;
  for (auto _ : state) {
    std::vector<uint8_t> out = ll::writeWorkbook(wb);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PatchOneCellEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window's grid: 200,000 rows of four values and a formula.
ll::Workbook gridWorkbook() {
  ll::Workbook wb = ll::newWorkbook("Grid.xlsx");
  ll::Sheet& s = wb.sheets[0];
  for (int r = 1; r <= 200000; ++r) {
    for (int c = 1; c <= 4; ++c) {
      ll::Cell& cell = ll::getOrCreateCell(s, r, c);
      cell.value = cell.cached = ll::Value::number(c == 2 ? r % 1000 : r * 1.25 + c);
    }
    ll::Cell& f = ll::getOrCreateCell(s, r, 5);
    f.formula = f.formulaRaw = ll::SharedStr("C" + std::to_string(r) + "*D" + std::to_string(r));
    f.value = f.cached = ll::Value::number(r * 1.25 * 7);
  }
  return wb;
}

// The first save's seconds in Node; negative when there is no engine module.
double wasmSaveSeconds(const std::string& file) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("LEDGERLOFT_WASM_DIR");
  fs::path dir = env ? fs::path(env) : fs::path(LL_SOURCE_DIR) / "build" / "wasm";
  if (!fs::exists(dir / "ledgerloft-engine.js") || !fs::exists(dir / "ledgerloft-engine.wasm")) return -1;
  std::string cmd = "node '" + (fs::path(LL_SOURCE_DIR) / "bench" / "writer_wasm.mjs").string() + "' '" +
                    dir.string() + "' '" + file + "' 1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double secs = -1;
  if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
  pclose(p);
  return secs;
}

void BM_SaveTopEditOfGrid(benchmark::State& state) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(ll::writeNewPackage(gridWorkbook()));
  ll::Workbook opened = ll::readWorkbook(bytes, "Grid.xlsx");
  ll::noteSavedState(opened);
  ll::Workbook wb = ll::cloneWorkbook(opened);
  ll::setCellFromText(wb.sheets[0], 2, 2, "4321");
  wb.dirty = true;
  size_t saved = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = ll::writeWorkbook(wb);
    saved = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // What the save would add by deflating the worksheet whole.
  ll::ZipReader zip(*bytes);
  std::string sheet = zip.read("xl/worksheets/sheet1.xml");
  auto start = std::chrono::steady_clock::now();
  ll::ZipWriter whole;
  whole.add("xl/worksheets/sheet1.xml", sheet);
  benchmark::DoNotOptimize(whole.finish().data());
  state.counters["deflate_whole_sheet_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["package_MB"] = static_cast<double>(saved) / 1e6;
  // The same save in WebAssembly (first save after opening, in Node).
  const std::string file = (std::filesystem::temp_directory_path() / "ll_writer_bench_grid.xlsx").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  double wasm = wasmSaveSeconds(file);
  std::filesystem::remove(file);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "saved-ll_writer_bench_grid.xlsx");
  if (wasm >= 0) state.counters["wasm_node_save_s"] = wasm;
}
BENCHMARK(BM_SaveTopEditOfGrid)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
