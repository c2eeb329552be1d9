// Commit time with incremental recalculation, beside the full pass every
// commit used to run (copy, edit, recalculate everything), as plain numbers
// and the ratio between them:
//   - one input that feeds one formula, on a 100,000-cell workbook
//     (50,000 inputs, 50,000 formulas);
//   - one input that feeds all 100,000 formulas (100,000 inputs, 100,000
//     formulas reading it).
// Each figure is the best and the median of several commits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "engine/formula/dependencies.h"
#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"
#include "engine/session/session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double best, median;
  std::vector<double> each;  // in the order run
};

Timing timeIt(int runs, const std::function<void(int)>& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  return {sorted.front(), sorted[sorted.size() / 2], ms};
}

void printEach(const char* what, const Timing& t) {
  std::printf("(%s, each in ms:", what);
  for (double ms : t.each) std::printf(" %.1f", ms);
  std::printf(")\n");
}

// Rows of an input in A and a formula in B; `shared` makes every formula
// also read $D$1.
ll::Workbook model(int rows, bool shared) {
  ll::Workbook wb = ll::newWorkbook("Model.xlsx");
  ll::Sheet& s = wb.sheets[0];
  for (int r = 1; r <= rows; ++r) {
    ll::setCellFromText(s, r, 1, std::to_string(r % 97 + 1));
    std::string row = std::to_string(r);
    ll::setCellFromText(s, r, 2, shared ? "=A" + row + "*$D$1+1" : "=A" + row + "*2+1");
  }
  if (shared) ll::setCellFromText(s, 1, 4, "3");
  ll::recalculate(wb);
  return wb;
}

// The commit as it was: copy, edit, recalculate every formula, keep the
// workbook before as an undo snapshot (80 of them, as the session does).
Timing fullPassCommits(const ll::Workbook& wb, int runs, const std::function<std::string(int)>& ref) {
  auto current = std::make_shared<ll::Workbook>(ll::cloneWorkbook(wb));
  std::deque<std::shared_ptr<ll::Workbook>> undo;
  return timeIt(runs, [&](int i) {
    auto next = std::make_shared<ll::Workbook>(ll::cloneWorkbook(*current));
    ll::CellRef c = ll::parseA1(ref(i));
    ll::setCellFromText(next->sheets[0], c.row, c.col, std::to_string(i % 50 + 2));
    ll::recalculate(*next);
    undo.push_back(std::move(current));
    if (undo.size() > ll::Session::kUndoLimit) undo.pop_front();
    current = std::move(next);
  });
}

// The same commit evaluating only what the edit reaches (no undo stack).
Timing incrementalCommits(const ll::Workbook& wb, int runs, const std::function<std::string(int)>& ref) {
  ll::Workbook base = ll::cloneWorkbook(wb);
  ll::DependencyIndex index;
  index.build(base);
  return timeIt(runs, [&](int i) {
    ll::Workbook next = ll::cloneWorkbook(base);
    ll::CellRef c = ll::parseA1(ref(i));
    ll::setCellFromText(next.sheets[0], c.row, c.col, std::to_string(i % 50 + 2));
    if (!ll::recalculateIncrementally(index, base, next)) std::printf("(fell back to the full pass)\n");
    base = std::move(next);
  });
}

Timing sessionCommits(ll::Session& s, int runs, const std::function<std::string(int)>& ref) {
  // The first commit builds the dependency index.
  auto start = Clock::now();
  s.run(ll::json{{"op", "setCellFromText"}, {"ref", ref(0)}, {"text", "1"}});
  std::printf("(first commit, building the index: %.1f ms)\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  return timeIt(runs, [&](int i) {
    s.run(ll::json{{"op", "setCellFromText"}, {"ref", ref(i)}, {"text", std::to_string(i % 50 + 2)}});
  });
}

void report(const char* name, Timing incremental, Timing full, double target) {
  std::printf("%s_ms best %.3f median %.3f (target <= %.0f)  full_pass_ms best %.2f median %.2f  ratio %.1fx faster\n",
              name, incremental.best, incremental.median, target, full.best, full.median,
              full.median / std::max(incremental.median, 1e-6));
}

}  // namespace

int main() {
  {
    ll::Workbook wb = model(50000, false);
    auto ref = [](int i) { return "A" + std::to_string(1 + (i * 7919) % 50000); };
    Timing full = fullPassCommits(wb, 9, ref);
    ll::Session s(std::move(wb));
    Timing inc = sessionCommits(s, 41, ref);
    report("commit_one_input_one_formula_100k_cells", inc, full, 2);
  }
  {
    ll::Workbook wb = model(100000, true);
    auto ref = [](int) { return std::string("D1"); };
    Timing full = fullPassCommits(wb, 7, ref);
    Timing bare = incrementalCommits(wb, 7, ref);
    std::printf("(without the undo stack: best %.1f median %.1f ms)\n", bare.best, bare.median);
    ll::Session s(std::move(wb));
    Timing inc = sessionCommits(s, 7, ref);
    printEach("7 session commits", inc);
    report("commit_one_input_all_100k_formulas", inc, full, 100);
    // Seven commits leave the undo history short; a longer run fills it
    // past its limit, where each commit also frees the oldest snapshot.
    Timing longer = timeIt(static_cast<int>(ll::Session::kUndoLimit) + 21, [&](int i) {
      s.run(ll::json{{"op", "setCellFromText"}, {"ref", "D1"}, {"text", std::to_string(i % 50 + 2)}});
    });
    std::printf("commit_one_input_all_100k_formulas_%d_commits_ms best %.3f median %.3f (target <= 100)\n",
                static_cast<int>(longer.each.size()), longer.best, longer.median);
  }
  return 0;
}
