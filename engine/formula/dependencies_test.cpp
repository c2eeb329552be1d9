#include "engine/formula/dependencies.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

using CellRef = DependencyIndex::CellRef;

std::vector<std::string> readers(const DependencyIndex& idx, const Workbook& wb, uint32_t sheet, const std::string& a1) {
  auto c = parseA1(a1);
  std::vector<std::string> out;
  for (const CellRef& r : idx.readersOf(CellRef{sheet, c.row, c.col}))
    out.push_back((r.sheet ? wb.sheets[r.sheet].name + "!" : std::string()) + cellKey(r.row, r.col));
  std::sort(out.begin(), out.end());
  return out;
}

// A reference inside a branch that is not taken is not read, so it cannot
// close a cycle: both cells compute, whichever is evaluated first.
TEST(Cycles, ReferenceInUntakenBranchIsNoCycle) {
  struct Case {
    const char* a1;
    const char* b1;
    const char* wantA1;
    const char* wantB1;
  };
  for (const Case& c : {
           Case{"=IF(FALSE,B1,1)", "=A1+1", "1", "2"},
           Case{"=IF(TRUE,1,B1)", "=A1*3", "1", "3"},
           Case{"=IFERROR(5,B1)", "=A1", "5", "5"},
           Case{"=CHOOSE(1,7,B1)", "=A1", "7", "7"},
           Case{"=B1+1", "=IF(FALSE,A1,4)", "5", "4"},  // the branch on the other cell
           // Taken, the branch does close a cycle.
           Case{"=IF(TRUE,B1,1)", "=A1", "#VALUE!", "#VALUE!"},
           Case{"=B1", "=A1", "#VALUE!", "#VALUE!"},
       }) {
    Book b;
    b.set("A1", c.a1).set("B1", c.b1);
    b.recalc();
    EXPECT_EQ(show(b.value("A1")), c.wantA1) << c.a1 << " / " << c.b1;
    EXPECT_EQ(show(b.value("B1")), c.wantB1) << c.a1 << " / " << c.b1;
  }
  // Through a longer way round: A1 reaches itself only through the branch.
  Book b;
  b.set("A1", "=IF(FALSE,B1,1)").set("B1", "=C1").set("C1", "=A1*10");
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "1");
  EXPECT_EQ(show(b.value("B1")), "10");
  EXPECT_EQ(show(b.value("C1")), "10");
}

TEST(DependencyIndex, ReadersOfEveryReferenceForm) {
  Book b;
  b.set("A1", "1").set("A5", "2");
  b.set("B1", "=A1*2");                 // one cell
  b.set("B2", "=SUM(A:A)");             // a whole column
  b.set("B3", "=SUM($A$1:$A$3)");       // a rectangle
  b.set("B4", "=SUM(1:1)");             // a whole row
  b.set("B5", "=Data!C3+1");            // another sheet
  b.set("B6", "=SUM(Data:Other!D4)");   // 3-D
  b.set("B7", "=Rate*2");               // a defined name
  b.set("B8", "=SUM(Sales[Amount])");   // a table
  b.set("Data!C3", "4").set("Other!D4", "5");
  b.wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "Data!$E$1", false});
  b.wb.sheets[0].tables.push_back(TableDef{"Sales", RangeRect{10, 1, 14, 2}, {"Item", "Amount"}, 1, 0});
  b.recalc();
  DependencyIndex idx;
  idx.build(b.wb);
  EXPECT_EQ(idx.formulaCount(), 8u);
  EXPECT_EQ(idx.volatileCount(), 0u);
  EXPECT_EQ(readers(idx, b.wb, 0, "A1"), (std::vector<std::string>{"B1", "B2", "B3", "B4"}));
  EXPECT_EQ(readers(idx, b.wb, 0, "A5"), (std::vector<std::string>{"B2"}));
  EXPECT_EQ(readers(idx, b.wb, 0, "A1048576"), (std::vector<std::string>{"B2"}));
  EXPECT_EQ(readers(idx, b.wb, 0, "XFD1"), (std::vector<std::string>{"B4"}));
  EXPECT_EQ(readers(idx, b.wb, 0, "C2"), (std::vector<std::string>{}));
  EXPECT_EQ(readers(idx, b.wb, 1, "C3"), (std::vector<std::string>{"B5"}));
  EXPECT_EQ(readers(idx, b.wb, 1, "D4"), (std::vector<std::string>{"B6"}));
  EXPECT_EQ(readers(idx, b.wb, 2, "D4"), (std::vector<std::string>{"B6"}));
  EXPECT_EQ(readers(idx, b.wb, 1, "E1"), (std::vector<std::string>{"B7"}));
  EXPECT_EQ(readers(idx, b.wb, 0, "B12"), (std::vector<std::string>{"B8"}));
}

TEST(DependencyIndex, VolatileFormulas) {
  Book b;
  for (const char* f : {"=NOW()", "=RAND()", "=INDIRECT(\"A1\")", "=OFFSET(A1,1,0)", "=CELL(\"width\",A1)",
                        "=INFO(\"osversion\")", "=SUM(A1:INDEX(A:A,3))", "=TODAY()+1", "=RANDBETWEEN(1,2)"})
    b.set(cellKey(static_cast<int>(b.wb.sheets[0].cells.size()) + 1, 3), f);
  b.set("D1", "=SUM(A1:A3)");
  b.recalc();
  DependencyIndex idx;
  idx.build(b.wb);
  EXPECT_EQ(idx.formulaCount(), 10u);
  EXPECT_EQ(idx.volatileCount(), 9u);
}

// Whole columns and rows are one entry each, not one per cell: a workbook of
// many whole-column sums indexes at once and finds its readers at once.
TEST(DependencyIndex, ManyWholeColumnRangesStayCheap) {
  Book b;
  for (int r = 1; r <= 2000; ++r) b.set(cellKey(r, 2), "=SUM(A:A)+" + std::to_string(r));
  b.recalc();
  DependencyIndex idx;
  idx.build(b.wb);
  EXPECT_EQ(idx.readersOf(CellRef{0, 500000, 1}).size(), 2000u);
  EXPECT_EQ(idx.readersOf(CellRef{0, 5, 2}).size(), 0u);
}

}  // namespace
}  // namespace ll
