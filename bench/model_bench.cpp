// Memory of the workbook model: bytes per plain number cell, the extra
// memory that 80 undo snapshots cost when each commit edits one cell of a
// 1,000,000-cell workbook, and a session on a 1,000,000-cell model with
// styles, conditional-format rules and a chart holding 85 one-cell commits
// as a ratio to the same session after one (target <= 1.2x). Prints plain
// numbers; heap use is read with mallinfo2 before and after.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/formula/recalc.h"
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

// 111,111 rows of eight values and a formula summing them (999,999 cells),
// formatted as a worked model is: a few hundred cell styles, conditional
// formatting over the value columns and a chart over the totals.
ll::Workbook styledModel() {
  constexpr int kRows = 111111, kValues = 8, kStyles = 400;
  ll::Workbook wb = ll::newWorkbook("Model.xlsx");
  for (int i = 1; i < kStyles; ++i) {
    ll::CellStyle st;
    st.fontName = i % 3 ? "Calibri" : "Source Sans Pro Semibold";
    st.bold = i % 2;
    st.fill = "#" + std::to_string(100000 + i * 37);
    st.numFmt = i % 4 ? "#,##0.00;[Red]-#,##0.00" : "yyyy-mm-dd hh:mm";
    st.numFmtId = 164 + i % 4;
    st.border["bottom"] = ll::BorderLine{"thin", "#A0A0A0"};
    wb.styles.push_back(st);
  }
  ll::Sheet& s = wb.sheets[0];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kValues; ++c) {
      ll::Cell& cell = ll::getOrCreateCell(s, r, c, (r * kValues + c) % kStyles);
      cell.value = cell.cached = ll::Value::number(r * 0.25 + c);
    }
    std::string row = std::to_string(r);
    ll::setCellFromText(s, r, kValues + 1, "=SUM(A" + row + ":H" + row + ")");
  }
  for (int i = 0; i < 60; ++i) {
    ll::ConditionalRule rule;
    rule.type = i % 2 ? "cellIs" : "expression";
    rule.op = "greaterThan";
    rule.formula = i % 2 ? std::to_string(i * 1000) : "AND($I1>" + std::to_string(i) + ",MOD(ROW(),2)=0)";
    rule.priority = i + 1;
    rule.dxf.fill = std::optional<std::string>("#FFC7CE");
    rule.dxf.fontColor = "#9C0006";
    rule.ranges.push_back(ll::RangeRect{1, 1 + i % kValues, kRows, 1 + i % kValues});
    s.cf.push_back(rule);
  }
  ll::ChartModel chart;
  chart.id = "chart1";
  chart.type = "line";
  for (int i = 0; i < 8; ++i)
    chart.series.push_back(ll::ChartSeries{i, "Sheet1!$" + std::string(1, 'A' + i) + "$1",
                                           "Sheet1!$A$2:$A$111111",
                                           "Sheet1!$" + std::string(1, 'A' + i) + "$2:$" +
                                               std::string(1, 'A' + i) + "$111111",
                                           std::nullopt});
  chart.to = ll::ChartAnchor{12, 20, 0, 0};
  s.charts.push_back(chart);
  ll::recalculate(wb);
  return wb;
}

void commitsRatio() {
  constexpr int kCommits = 85;
  size_t before = heapInUse();
  auto session = std::make_unique<ll::Session>(styledModel());
  auto commit = [&](int i) {
    int row = 2 + (i * 7919) % 111110;
    session->run(ll::json{{"op", "setCellFromText"}, {"ref", ll::cellKey(row, 1 + i % 8)}, {"text", std::to_string(i)}});
  };
  auto start = std::chrono::steady_clock::now();
  commit(0);  // builds the dependency index as well
  double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  size_t one = heapInUse() - before;
  start = std::chrono::steady_clock::now();
  for (int i = 1; i < kCommits; ++i) commit(i);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  size_t all = heapInUse() - before;
  std::printf(
      "styled 999,999-cell model: 1 commit %.1f MiB (%.1f ms), %d commits %.1f MiB (%.2f ms per commit): "
      "%.3fx the memory of one (target <= 1.2x), %.1f KiB per further commit\n",
      one / 1048576.0, firstMs, kCommits, all / 1048576.0, ms / (kCommits - 1),
      static_cast<double>(all) / static_cast<double>(one), (double(all) - double(one)) / 1024.0 / (kCommits - 1));
}

}  // namespace

int main(int argc, char** argv) {
  // `model_bench commits`: only the styled model's commits.
  if (argc > 1 && std::string(argv[1]) == "commits") {
    commitsRatio();
    return 0;
  }
  bytesPerCell(100000, 10);
  bytesPerCell(1000, 1000);
  bytesPerCell(1000000, 1);
  undoSnapshots(100000, 10);
  undoSnapshots(1000, 1000);
  undoSnapshots(1000000, 1);
  commitsRatio();
  return 0;
}
