// Save times of the xlsx writer on a 1,000,000-cell workbook: patching the
// package after a one-cell edit, and writing a complete new package.
#include <benchmark/benchmark.h>

#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"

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

}  // namespace
