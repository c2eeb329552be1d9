// Recalculation time of a 100,000-formula workbook and of a 100,000-cell
// chain (A2 = A1+1, …), the first pass after reading (every formula parsed)
// and the pass of a commit (a copy with one edited cell, recalculated as the
// session does), printed as plain numbers (milliseconds, best of 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"

namespace {

constexpr int kCells = 100000;

// Rows of data and four columns of typical formulas over them.
ll::Workbook wideBook() {
  ll::Workbook wb = ll::newWorkbook();
  ll::Sheet& s = wb.sheets[0];
  const int rows = kCells / 4;
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    ll::setCellFromText(s, r, 1, std::to_string(r % 97));
    ll::setCellFromText(s, r, 2, "item " + std::to_string(r % 13));
    ll::setCellFromText(s, r, 3, "=A" + n + "*2+1");
    ll::setCellFromText(s, r, 4, "=IF(A" + n + ">50,\"high\",\"low\")");
    ll::setCellFromText(s, r, 5, "=ROUND(C" + n + "/3,2)");
    ll::setCellFromText(s, r, 6, "=LEFT(B" + n + ",4)&LEN(B" + n + ")");
  }
  return wb;
}

ll::Workbook chainBook() {
  ll::Workbook wb = ll::newWorkbook();
  ll::Sheet& s = wb.sheets[0];
  ll::setCellFromText(s, 1, 1, "1");
  for (int r = 2; r <= kCells; ++r) ll::setCellFromText(s, r, 1, "=A" + std::to_string(r - 1) + "+1");
  return wb;
}

template <class Make>
double bestMs(Make make, int* formulas) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    ll::Workbook wb = make();
    auto t0 = std::chrono::steady_clock::now();
    ll::MatchReport r = ll::recalculate(wb);
    auto t1 = std::chrono::steady_clock::now();
    *formulas = r.total;
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// A commit on a recalculated workbook: copy, edit one input cell, recalculate.
template <class Make>
double bestCommitMs(Make make) {
  ll::Workbook wb = make();
  ll::recalculate(wb);
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ll::Workbook next = ll::cloneWorkbook(wb);
    ll::setCellFromText(next.sheets[0], 1, 1, std::to_string(40 + i));
    ll::recalculate(next);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    wb = std::move(next);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // "commit" runs only the commit timings (for profiling).
  if (argc > 1 && std::string(argv[1]) == "commit") {
    std::printf("commit_100k_formulas_ms %.1f\n", bestCommitMs(wideBook));
    std::printf("commit_100k_chain_ms %.1f\n", bestCommitMs(chainBook));
    return 0;
  }
  int n = 0;
  double wide = bestMs(wideBook, &n);
  std::printf("recalc_100k_formulas_ms %.1f (formulas %d)\n", wide, n);
  double chain = bestMs(chainBook, &n);
  std::printf("recalc_100k_chain_ms %.1f (formulas %d)\n", chain, n);
  std::printf("commit_100k_formulas_ms %.1f\n", bestCommitMs(wideBook));
  std::printf("commit_100k_chain_ms %.1f\n", bestCommitMs(chainBook));
  return 0;
}
