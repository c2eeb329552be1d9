// Recalculation of 100,000 lookup formulas (VLOOKUP, INDEX/MATCH, SUMIFS)
// over a 10,000-row table, against 100,000 plain SUM formulas over the same
// table: milliseconds (best of 3) and the ratio to the SUM mix. Lookups go
// through a per-pass column index, so the ratio stays small.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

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

double bestMs(const std::string& mix, int* formulas) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    ll::Workbook wb = book(mix);
    auto t0 = std::chrono::steady_clock::now();
    ll::MatchReport r = ll::recalculate(wb);
    auto t1 = std::chrono::steady_clock::now();
    *formulas = r.total;
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  int n = 0;
  double sum = bestMs("sum", &n);
  std::printf("recalc_%d_sum_ms %.1f\n", n, sum);
  for (const char* mix : {"vlookup", "indexmatch", "sumifs"}) {
    double ms = bestMs(mix, &n);
    std::printf("recalc_%d_%s_ms %.1f ratio_to_sum %.2f\n", n, mix, ms, ms / sum);
  }
  return 0;
}
