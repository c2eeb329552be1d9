// CSV import of 1,000,000 rows x 10 columns: time and memory. Prints plain
// numbers and exits with status 1 when the import breaks its bound
// (kMaxSeconds, kMaxPeakMiB), so CI can run it as a check.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/model/workbook.h"
#include "engine/xlsx/csv.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 10;
constexpr double kMaxSeconds = 20.0;
constexpr double kMaxPeakMiB = 3072.0;

double peakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;  // kilobytes on Linux
}

double heapMiB() { return mallinfo2().uordblks / (1024.0 * 1024.0); }

// A file such as exports give: a header, numbers, words, quoted fields with
// delimiters and doubled quotes, a formula-looking field, CRLF line ends.
std::string makeCsv() {
  std::string s = "id,name,city,amount,rate,qty,code,note,flag,total\r\n";
  s.reserve(static_cast<size_t>(kRows) * 64);
  char buf[256];
  for (int r = 1; r < kRows; ++r) {
    int n = std::snprintf(buf, sizeof buf, "%d,Name %d,\"City, %d\",%d.%02d,0.%d,%d,C-%05d,\"say \"\"hi\"\"\",%s,%d\r\n",
                          r, r % 977, r % 53, r % 100000, r % 100, r % 9 + 1, r % 40, r % 99991,
                          (r & 1) ? "yes" : "no", r * 3);
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  std::string text = makeCsv();
  std::printf("CSV text: %.1f MiB, %d records x %d fields\n", text.size() / (1024.0 * 1024.0), kRows, kCols);

  auto t0 = std::chrono::steady_clock::now();
  char d = ll::detectDelimiter(text);
  ll::CsvShape shape = ll::measureCsv(text, d);
  std::printf("detect + measure: %.2f s (delimiter '%c', %zu records, width %zu)\n", seconds(t0), d, shape.records,
              shape.width);

  double heapBefore = heapMiB();
  auto wb = std::make_unique<ll::Workbook>(ll::newWorkbook());
  auto t1 = std::chrono::steady_clock::now();
  size_t written = ll::importCsvText(wb->sheets[0], text, d, 1, 1);
  double importSeconds = seconds(t1);
  double heapAfter = heapMiB();
  double peak = peakMiB();
  std::printf("import: %.2f s, %zu cells written, %zu cell records\n", importSeconds, written,
              wb->sheets[0].cells.size());
  std::printf("heap held by the sheet: %.0f MiB (%.1f bytes per cell); peak resident: %.0f MiB\n",
              heapAfter - heapBefore, (heapAfter - heapBefore) * 1024 * 1024 / static_cast<double>(written), peak);

  const ll::Cell* last = wb->sheets[0].cell(kRows, kCols);
  bool ok = last && last->value.isNumber() && written == static_cast<size_t>(kRows) * kCols;
  if (!ok) std::printf("FAIL: the last cell was not imported\n");
  if (importSeconds > kMaxSeconds) {
    std::printf("FAIL: import took %.2f s, bound %.0f s\n", importSeconds, kMaxSeconds);
    ok = false;
  }
  if (peak > kMaxPeakMiB) {
    std::printf("FAIL: peak resident %.0f MiB, bound %.0f MiB\n", peak, kMaxPeakMiB);
    ok = false;
  }
  return ok ? 0 : 1;
}
