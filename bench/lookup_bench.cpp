// Recalculation of 100,000 lookup formulas (VLOOKUP, INDEX/MATCH, SUMIFS)
// over a 10,000-row table, against 100,000 plain SUM formulas over the same
// table: milliseconds (best of 5) and the ratio to the SUM mix. Lookups go
// through a per-pass column index, so the ratio stays small.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"

namespace {

constexpr int kRows = 10000;
constexpr int kFormulas = 100000;

// Data!A = key, B = category (20 values), C = amount.
ll::Workbook book(const std::string& mix) {
  ll::Workbook wb = ll::newWorkbook();
  wb.sheets[0].name = "Calc";
  wb.sheets.push_back(ll::newSheet("Data", 1));
  ll::rebuildSheetByName(wb);
  ll::Sheet& d = wb.sheets[1];
  for (int r = 1; r <= kRows; ++r) {
    ll::setCellFromText(d, r, 1, std::to_string(r));
    ll::setCellFromText(d, r, 2, "cat" + std::to_string(r % 20));
    ll::setCellFromText(d, r, 3, std::to_string((r * 7) % 1000));
  }
  ll::Sheet& s = wb.sheets[0];
  const int rows = kFormulas / 4;
  for (int r = 1; r <= rows; ++r) {
    std::string key = std::to_string(1 + (r * 37) % kRows), cat = "\"cat" + std::to_string(r % 20) + "\"";
    ll::setCellFromText(s, r, 1, key);
    std::string a = "A" + std::to_string(r);
    for (int k = 0; k < 4; ++k) {
      std::string f;
      if (mix == "sum") {
        int r1 = 1 + (r * 13 + k) % (kRows - 10);
        f = "=SUM(Data!C" + std::to_string(r1) + ":C" + std::to_string(r1 + 9) + ")";
      } else if (mix == "vlookup") {
        f = "=VLOOKUP(" + a + "+" + std::to_string(k) + ",Data!$A$1:$C$10000,3,FALSE)";
      } else if (mix == "indexmatch") {
        f = "=INDEX(Data!$C$1:$C$10000,MATCH(" + a + "+" + std::to_string(k) + ",Data!$A$1:$A$10000,0))";
      } else {
        f = "=SUMIFS(Data!$C$1:$C$10000,Data!$B$1:$B$10000," + cat + ",Data!$A$1:$A$10000,\">" +
            std::to_string(k * 1000) + "\")";
      }
      ll::setCellFromText(s, r, 2 + k, f);
    }
  }
  return wb;
}

double timeMs(const std::string& mix, int* formulas) {
  ll::Workbook wb = book(mix);
  auto t0 = std::chrono::steady_clock::now();
  ll::MatchReport r = ll::recalculate(wb);
  auto t1 = std::chrono::steady_clock::now();
  *formulas = r.total;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

// `lookup_bench [MIX ...]` runs only the named mixes (for a profiler).
// The mixes take turns with the SUM mix, best of five rounds each, so that a
// change in the machine's load between them does not skew the ratios.
int main(int argc, char** argv) {
  std::vector<std::string> mixes = {"vlookup", "indexmatch", "sumifs"};
  if (argc > 1) mixes.assign(argv + 1, argv + argc);
  int n = 0;
  double sum = 1e300;
  std::vector<double> best(mixes.size(), 1e300);
  for (int round = 0; round < 5; ++round) {
    sum = std::min(sum, timeMs("sum", &n));
    for (size_t i = 0; i < mixes.size(); ++i) best[i] = std::min(best[i], timeMs(mixes[i], &n));
  }
  std::printf("recalc_%d_sum_ms %.1f\n", n, sum);
  for (size_t i = 0; i < mixes.size(); ++i)
    std::printf("recalc_%d_%s_ms %.1f ratio_to_sum %.2f\n", n, mixes[i].c_str(), best[i], best[i] / sum);
  return 0;
}
