// Incremental recalculation against the full pass: random edit sequences on
// generated workbooks, driven through the session, and after every step the
// values and the match report the commit left must be exactly those of a
// full recalculation of the same workbook.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/formula/recalc.h"
#include "engine/formula/sheet_testing.h"
#include "engine/session/session.h"

namespace ll {
namespace {

using testing::show;

constexpr int kRows = 14, kCols = 6;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  std::string cell() { return cellKey(pick(1, kRows), pick(1, kCols)); }
  std::string column() { return colToLetters(pick(1, kCols)); }
  std::string range() {
    int r1 = pick(1, kRows), c1 = pick(1, kCols);
    return cellKey(r1, c1) + ":" + cellKey(std::min(kRows, r1 + pick(0, 5)), std::min(kCols, c1 + pick(0, 2)));
  }

  std::string constant() {
    switch (pick(0, 5)) {
      case 0: return "abc";
      case 1: return "TRUE";
      default: return std::to_string(pick(-5, 20));
    }
  }

  std::string formula() {
    std::string a = cell(), b = cell(), r = range(), col = column();
    switch (pick(0, 21)) {
      case 0: return "=" + a + "+" + b;
      case 1: return "=SUM(" + r + ")";
      case 2: return "=SUM(" + col + ":" + col + ")*2";
      case 3: return "=IF(" + a + ">5," + b + "," + cell() + ")";
      case 4: return "=Data!" + a + "*2";
      case 5: return "=SUM(Sheet1:Data!" + a + ")";
      case 6: return "=IFERROR(" + a + "/" + b + ",0)";
      case 7: return "=COUNTIF(" + r + ",\">3\")";
      case 8: return "=VLOOKUP(" + a + "," + r + ",1,FALSE)";
      case 9: return "=INDEX(" + r + ",2)";
      case 10: return "=OFFSET(" + a + ",1,1)";
      case 11: return "=INDIRECT(\"" + b + "\")";
      case 12: return "=Rate*" + a;
      case 13: return "=" + a + "&\"x\"";
      case 14: return "=MAX(" + std::to_string(pick(1, kRows)) + ":" + std::to_string(pick(1, kRows)) + ")";
      case 15: return "=SUM(" + a + ":INDEX(" + col + ":" + col + ",4))";
      case 16: return "=ROW()+" + a;
      case 17: return "=CELL(\"contents\"," + a + ")";
      case 18: return "=IF(FALSE," + a + ",1)+" + b;
      case 19: return "=SUMPRODUCT(" + r + ")";
      case 20: return chance(50) ? "=" + a : "=SUMPRODUCT((" + col + ":" + col + "=\"\")*1)";
      default: return "=AVERAGE(" + r + ")+" + a;
    }
  }

  std::string content() {
    int k = pick(0, 9);
    if (k < 4) return constant();
    if (k < 9) return formula();
    return "";
  }

  Workbook workbook() {
    Workbook wb = newWorkbook("Generated.xlsx");
    wb.sheets.push_back(newSheet("Data", 1));
    rebuildSheetByName(wb);
    wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "Data!$B$2", false});
    for (Sheet& s : wb.sheets)
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (chance(70)) setCellFromText(s, r, c, content());
    recalculate(wb);  // as opening does
    return wb;
  }

  json edit(Session& session) {
    std::string sheet = chance(75) ? "Sheet1" : "Data";
    json base{{"sheet", sheet}};
    auto with = [&](json extra) {
      json j = base;
      j.update(extra);
      return j;
    };
    switch (pick(0, 13)) {
      case 0:
      case 1:
      case 2: return with({{"op", "setCellFromText"}, {"ref", cell()}, {"text", constant()}});
      case 3:
      case 4: return with({{"op", "setCellFromText"}, {"ref", cell()}, {"text", formula()}});
      case 5: return with({{"op", "clearCells"}, {"range", range()}});
      case 6: return with({{"op", pick(0, 1) ? "insertRows" : "deleteRows"}, {"at", pick(1, kRows)}, {"count", pick(1, 2)}});
      case 7: return with({{"op", pick(0, 1) ? "insertColumns" : "deleteColumns"}, {"at", pick(1, kCols)}, {"count", 1}});
      case 8: {
        int r1 = pick(1, kRows - 3), c1 = pick(1, kCols - 1);
        std::string r = cellKey(r1, c1) + ":" + cellKey(r1 + pick(1, 4), c1 + 1);
        return with({{"op", "sortRange"}, {"range", r}, {"ascending", chance(50)}});
      }
      case 9: {
        int r = pick(1, kRows - 4), c = pick(1, kCols);
        std::string src = cellKey(r, c), dst = cellKey(r, c) + ":" + cellKey(r + pick(1, 4), c);
        return with({{"op", "fill"}, {"source", src}, {"target", dst}});
      }
      case 10: {
        std::string text;
        for (int i = 0; i < 3; ++i) text += constant() + "\t" + formula() + "\n";
        return with({{"op", "pasteText"}, {"ref", cellKey(pick(1, kRows - 2), pick(1, kCols - 1))}, {"text", text}});
      }
      case 11: {
        json copied = session.run(with({{"op", "copySelection"}, {"range", range()}}));
        return with({{"op", "pasteClipboard"}, {"ref", cell()}, {"clipboard", copied["clipboard"]}});
      }
      case 12: return with({{"op", "formatCells"}, {"range", range()}, {"patch", {{"bold", true}}}});
      default: return json{{"op", chance(60) ? "undo" : "redo"}};
    }
  }

 private:
  std::mt19937 rng_;
};

// Every cell of `got` against a full pass over a copy of it.
void expectSameAsFullPass(const Workbook& got, const std::string& step) {
  Workbook full = cloneWorkbook(got);
  recalculate(full);
  for (size_t si = 0; si < full.sheets.size(); ++si) {
    const Sheet& want = full.sheets[si];
    const Sheet& have = got.sheets[si];
    ASSERT_EQ(want.cells.size(), have.cells.size()) << step;
    want.cells.forEach([&](int row, int col, const Cell& c) {
      const Cell* h = have.cell(row, col);
      ASSERT_NE(h, nullptr) << step;
      EXPECT_EQ(show(h->value), show(c.value))
          << step << ": " << want.name << "!" << cellKey(row, col) << " =" << c.formula.str();
    });
  }
  ASSERT_TRUE(got.match.has_value()) << step;
  ASSERT_TRUE(full.match.has_value());
  EXPECT_EQ(got.match->total, full.match->total) << step;
  EXPECT_EQ(got.match->matched, full.match->matched) << step;
  EXPECT_EQ(got.match->mismatched, full.match->mismatched) << step;
  EXPECT_EQ(got.match->errors, full.match->errors) << step;
  EXPECT_EQ(got.match->byFunction, full.match->byFunction) << step;
  EXPECT_EQ(got.match->percent, full.match->percent) << step;
}

TEST(IncrementalRecalc, RandomEditsGiveWhatAFullPassGives) {
  for (uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u}) {
    Generator gen(seed);
    Session session(gen.workbook());
    for (int step = 0; step < 40; ++step) {
      json edit = gen.edit(session);
      std::string label = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + edit.dump();
      try {
        session.run(edit);
      } catch (const CommandError&) {
        continue;  // refused (an impossible range): nothing committed
      }
      expectSameAsFullPass(session.workbook(), label);
      if (::testing::Test::HasFailure()) return;  // the first divergence is the one worth reading
    }
  }
}

// Under iterative calculation a full pass iterates circles on from the values
// it starts with, so the commit is compared with the same edit committed by a
// full pass from the same workbook (a session without a report to build on).
TEST(IncrementalRecalc, IterativeWorkbooksGiveWhatAFullPassGives) {
  int circular = 0;
  for (uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
    Generator gen(seed);
    Workbook start = gen.workbook();
    start.calc.iterate = true;
    start.calc.iterateCount = 20;
    recalculate(start);
    Session session(std::move(start));
    for (int step = 0; step < 30; ++step) {
      json edit = gen.edit(session);
      if (edit["op"] == "undo" || edit["op"] == "redo") continue;
      std::string label = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + edit.dump();
      Workbook before = cloneWorkbook(session.workbook());
      before.match.reset();
      Session full(std::move(before));
      try {
        session.run(edit);
      } catch (const CommandError&) {
        continue;
      }
      full.run(edit);
      const Workbook& got = session.workbook();
      const Workbook& want = full.workbook();
      circular += got.circular;
      for (size_t si = 0; si < want.sheets.size(); ++si)
        want.sheets[si].cells.forEach([&](int row, int col, const Cell& c) {
          const Cell* h = got.sheets[si].cell(row, col);
          ASSERT_NE(h, nullptr) << label;
          EXPECT_EQ(show(h->value), show(c.value))
              << label << ": " << want.sheets[si].name << "!" << cellKey(row, col) << " =" << c.formula.str();
        });
      ASSERT_TRUE(got.match && want.match) << label;
      EXPECT_EQ(got.match->matched, want.match->matched) << label;
      EXPECT_EQ(got.match->byFunction, want.match->byFunction) << label;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(circular, 0);  // circles did occur among the edits
}

// An edit that closes a circle in an iterative workbook: the incremental pass
// meets it after computing some of its cells, and the full pass it falls back
// to starts from the values they had, not from those.
TEST(IncrementalRecalc, ANewCircleIteratesFromTheValuesBeforeTheEdit) {
  Workbook wb = newWorkbook();
  Sheet& s = wb.sheets[0];
  setCellFromText(s, 1, 1, "1");
  setCellFromText(s, 1, 2, "=A1+1");
  setCellFromText(s, 1, 3, "=B1*2");
  wb.calc.iterate = true;
  wb.calc.iterateCount = 3;
  recalculate(wb);
  Session session(cloneWorkbook(wb));
  wb.match.reset();
  Session full(std::move(wb));
  json edit{{"op", "setCellFromText"}, {"sheet", "Sheet1"}, {"ref", "A1"}, {"text", "=C1*0.1"}};
  session.run(edit);
  full.run(edit);
  for (const char* ref : {"A1", "B1", "C1"}) {
    CellRef c = parseA1(ref);
    EXPECT_EQ(show(session.workbook().sheets[0].cell(c.row, c.col)->value),
              show(full.workbook().sheets[0].cell(c.row, c.col)->value))
        << ref;
  }
  EXPECT_TRUE(session.workbook().circular);
}

// A change that reaches one formula evaluates that formula (and what reads
// it), not the workbook: the other formulas keep the row storage they share
// with the snapshot before.
// Column A holds 1 … rows, column B doubles it and C1 sums column B; calculated.
Workbook doublingWorkbook(int rows) {
  Workbook wb = newWorkbook();
  Sheet& s = wb.sheets[0];
  for (int r = 1; r <= rows; ++r) {
    setCellFromText(s, r, 1, std::to_string(r));
    setCellFromText(s, r, 2, "=A" + std::to_string(r) + "*2");
  }
  setCellFromText(s, 1, 3, "=SUM(B:B)");
  recalculate(wb);
  return wb;
}

TEST(IncrementalRecalc, OneInputTouchesOnlyItsReaders) {
  Session session(doublingWorkbook(2000));
  session.run(json{{"op", "setCellFromText"}, {"ref", "A1"}, {"text", "5"}});  // builds the index
  auto before = session.snapshot();
  session.run(json{{"op", "setCellFromText"}, {"ref", "A1500"}, {"text", "1"}});
  const Workbook& after = session.workbook();
  EXPECT_EQ(after.sheets[0].cell(1500, 2)->value, Value::number(2));
  EXPECT_EQ(after.sheets[0].cell(1, 3)->value, Value::number(4002000 + 8 - 2998));
  int shared = 0;
  for (int r = 2; r <= 2000; ++r) shared += after.sheets[0].cells.sharesRowWith(before->sheets[0].cells, r);
  EXPECT_EQ(shared, 1998);  // all rows but the first and the edited one
  expectSameAsFullPass(after, "one input");
}

// An input that thousands of formulas read: the commit rewrites every one
// of their rows (laid out together), and the snapshots before it keep their
// own values through undo and redo.
TEST(IncrementalRecalc, OneInputFeedingThousandsOfFormulas) {
  const int rows = 5000;
  Workbook wb = newWorkbook();
  for (int r = 1; r <= rows; ++r) {
    setCellFromText(wb.sheets[0], r, 1, std::to_string(r % 7));
    setCellFromText(wb.sheets[0], r, 2, "=A" + std::to_string(r) + "*$D$1+1");
  }
  setCellFromText(wb.sheets[0], 1, 4, "3");
  recalculate(wb);
  Session session(std::move(wb));
  for (int d : {4, 5, 6}) {
    session.run(json{{"op", "setCellFromText"}, {"ref", "D1"}, {"text", std::to_string(d)}});
    expectSameAsFullPass(session.workbook(), "D1 = " + std::to_string(d));
  }
  auto valueAt = [&](int r) { return session.workbook().sheets[0].cell(r, 2)->value; };
  for (int r : {1, 2500, rows}) EXPECT_EQ(valueAt(r), Value::number((r % 7) * 6 + 1)) << r;
  ASSERT_TRUE(session.undo());
  for (int r : {1, 2500, rows}) EXPECT_EQ(valueAt(r), Value::number((r % 7) * 5 + 1)) << r;
  ASSERT_TRUE(session.undo());
  ASSERT_TRUE(session.redo());
  for (int r : {1, 2500, rows}) EXPECT_EQ(valueAt(r), Value::number((r % 7) * 5 + 1)) << r;
  expectSameAsFullPass(session.workbook(), "after undo and redo");
}

// The index built ahead of the first edit (once the window shows the
// document) serves that edit as a commit-built one would; a save keeps it.
TEST(IncrementalRecalc, IndexPreparedBeforeTheFirstEditServesIt) {
  Session session(doublingWorkbook(500));
  auto opened = session.snapshot();
  EXPECT_TRUE(session.prepareEdits());
  EXPECT_FALSE(session.prepareEdits());  // already done
  EXPECT_EQ(session.snapshot(), opened);  // the document itself is untouched
  EXPECT_EQ(session.undoDepth(), 0u);
  session.run(json{{"op", "setCellFromText"}, {"ref", "A10"}, {"text", "1000"}});
  auto before = session.snapshot();
  EXPECT_EQ(session.workbook().sheets[0].cell(10, 2)->value, Value::number(2000));
  EXPECT_EQ(session.workbook().sheets[0].cell(1, 3)->value, Value::number(500 * 501 + 2000 - 20));
  // Only the edited row was copied: the commit went the incremental way.
  int shared = 0;
  for (int r = 1; r <= 500; ++r) shared += session.workbook().sheets[0].cells.sharesRowWith(opened->sheets[0].cells, r);
  EXPECT_EQ(shared, 498);  // all rows but the first (the total) and the edited one
  expectSameAsFullPass(session.workbook(), "after a prepared index");

  // A save makes a clean copy of the same cells: nothing to prepare again.
  session.packageBytes("/tmp/unused.xlsx");
  ASSERT_TRUE(session.markSaved("/tmp/unused.xlsx"));
  EXPECT_NE(session.snapshot(), before);
  EXPECT_FALSE(session.prepareEdits());
  session.run(json{{"op", "setCellFromText"}, {"ref", "A20"}, {"text", "0"}});
  EXPECT_EQ(session.workbook().sheets[0].cell(20, 2)->value, Value::number(0));
  expectSameAsFullPass(session.workbook(), "after a save");
}

// A change of fill alone changes no cell value, yet COLORFUNCTION reads
// fills: its readers are evaluated at every commit.
TEST(IncrementalRecalc, FillChangesReachColourReaders) {
  Workbook wb = newWorkbook();
  Sheet& s = wb.sheets[0];
  for (int r = 1; r <= 3; ++r) setCellFromText(s, r, 1, std::to_string(r));
  setCellFromText(s, 1, 2, "=COLORFUNCTION(D1,A1:A3)");
  setCellFromText(s, 1, 3, "=B1*10");
  recalculate(wb);
  Session session(std::move(wb));
  auto fill = [&](const char* range) {
    session.run(json{{"op", "formatCells"}, {"range", range}, {"patch", {{"fill", "#FFFF00"}}}});
  };
  fill("D1");
  EXPECT_EQ(session.workbook().sheets[0].cell(1, 2)->value, Value::number(0));
  fill("A2");
  EXPECT_EQ(session.workbook().sheets[0].cell(1, 2)->value, Value::number(2));
  EXPECT_EQ(session.workbook().sheets[0].cell(1, 3)->value, Value::number(20));
  fill("A3");
  EXPECT_EQ(session.workbook().sheets[0].cell(1, 2)->value, Value::number(5));
  expectSameAsFullPass(session.workbook(), "fills");
}

}  // namespace
}  // namespace ll
