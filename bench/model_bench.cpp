// Memory of the workbook model: bytes per plain number cell, and the extra
// memory that 80 undo snapshots cost when each commit edits one cell of a
// 1,000,000-cell workbook. Prints plain numbers; heap use is read with
// mallinfo2 before and after.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "engine/model/workbook.h"
#include "engine/session/session.h"

namespace {

size_t heapInUse() {
  malloc_trim(0);
  struct mallinfo2 mi = mallinfo2();
  // Large blocks are mapped separately and are not in uordblks.
  return mi.uordblks + mi.hblkhd;
}

ll::Workbook numberGrid(int rows, int cols) {
  ll::Workbook wb = ll::newWorkbook();
  ll::Sheet& s = wb.sheets[0];
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      ll::Cell& cell = ll::getOrCreateCell(s, r, c);
      cell.value = ll::Value::number(r * 0.5 + c);
      cell.cached = cell.value;
    }
  return wb;
}

void bytesPerCell(int rows, int cols) {
  size_t before = heapInUse();
  auto wb = std::make_unique<ll::Workbook>(numberGrid(rows, cols));
  size_t after = heapInUse();
  double n = static_cast<double>(rows) * cols;
  std::printf("plain number cells %7d rows x %5d cols: %6.1f bytes per cell\n", rows, cols, (after - before) / n);
}

void undoSnapshots(int rows, int cols) {
  auto session = std::make_unique<ll::Session>(numberGrid(rows, cols));
  size_t before = heapInUse();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 80; ++i) {
    // Edits spread over the sheet, so that each commit touches another block.
    int row = 1 + (i * 7919) % rows;
    session->run(ll::json{{"op", "setCellFromText"},
                          {"ref", ll::cellKey(row, 1 + i % cols)},
                          {"text", std::to_string(i)}});
  }
  // The time includes the recalculation hook when the formula engine is linked.
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  size_t after = heapInUse();
  std::printf("80 one-cell commits on %7d x %5d cells: %8.1f KiB extra (%.1f KiB per commit), %.2f ms per commit\n",
              rows, cols, (after - before) / 1024.0, (after - before) / 1024.0 / 80, ms / 80);
}

}  // namespace

int main() {
  bytesPerCell(100000, 10);
  bytesPerCell(1000, 1000);
  bytesPerCell(1000000, 1);
  undoSnapshots(100000, 10);
  undoSnapshots(1000, 1000);
  undoSnapshots(1000000, 1);
  return 0;
}
