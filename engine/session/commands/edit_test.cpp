/*
 * Tests for the session's edit commands, each sent as a JSON op through Session::run: structural
 * inserts and deletes with undo, fill, sort, autoSum, find and replace, clearing, copy and paste,
 * CSV import and templates. Every test starts from a fresh Session and checks results through
 * cellValue, or by reading the workbook's cells directly where a computed value matters. The steps
 * inside a test run in order, and each one relies on the cells the previous steps left behind.
 */
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/session/session.h"

namespace ll {
namespace {

// Returns null for an absent cell, "=" plus the formula for a formula cell, and the stored value
// otherwise. This lets one EXPECT_EQ compare either a formula or a value.
json cellValue(Session& s, const std::string& ref, const std::string& sheet = "Sheet1") {
  json c = s.run({{"op", "getCell"}, {"sheet", sheet}, {"ref", ref}});
  if (c.is_null()) return nullptr;
  return c.contains("formula") ? json("=" + c["formula"].get<std::string>()) : c["value"];
}

// Sends no sheet key, yet the tests read these cells back from sheets[0] and Sheet1, so the
// command lands there.
void set(Session& s, const std::string& ref, const std::string& text) {
  s.run({{"op", "setCellFromText"}, {"ref", ref}, {"text", text}});
}

TEST(EditCommands, StructuralEditsAreOneUndoableCommitEach) {
  Session s;
  set(s, "A1", "1");
  set(s, "A2", "=A1*2");
  // Inserting 2 rows at row 1 moves A1 to A3 and A2 to A4, and the formula's reference follows:
  // A1*2 becomes A3*2.
  s.run({{"op", "insertRows"}, {"sheet", "Sheet1"}, {"at", 1}, {"count", 2}});
  EXPECT_EQ(cellValue(s, "A4"), "=A3*2");
  // Row 4, column 1 is A4. Its value is 1*2 = 2, read straight from the workbook to show the
  // commit recalculated it.
  EXPECT_EQ(s.workbook().sheets[0].cell(4, 1)->value, Value::number(2));  // recalculated by the commit
  // Deleting column A leaves A4 empty, so cellValue gives null.
  s.run({{"op", "deleteColumns"}, {"at", "A"}});
  EXPECT_EQ(cellValue(s, "A4"), nullptr);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(cellValue(s, "A4"), "=A3*2");
  // Shifting A3 down pushes A3 to A4 and the formula from A4 to A5, and its reference follows to
  // A4.
  s.run({{"op", "insertCellsShiftDown"}, {"range", "A3"}});
  EXPECT_EQ(cellValue(s, "A5"), "=A4*2");
  // Row 0 and a cell reference given as a column are both refused with CommandError.
  EXPECT_THROW(s.run({{"op", "insertRows"}, {"at", 0}}), CommandError);
  EXPECT_THROW(s.run({{"op", "insertColumns"}, {"at", "A1"}}), CommandError);
}

TEST(EditCommands, FillSortReplaceClearAutoSum) {
  Session s;
  set(s, "A1", "1");
  set(s, "A2", "3");
  // The source 1, 3 has a step of 2, so filling down to A4 gives 5 and then 7.
  s.run({{"op", "fill"}, {"source", "A1:A2"}, {"target", "A1:A4"}});
  EXPECT_EQ(cellValue(s, "A4"), 7);
  // B1:B4 does not contain A1:A2, so the fill command's containment check throws.
  EXPECT_THROW(s.run({{"op", "fill"}, {"source", "A1:A2"}, {"target", "B1:B4"}}), CommandError);

  // A descending sort of 1, 3, 5, 7 puts 7 in A1.
  s.run({{"op", "sortRange"}, {"range", "A1:A4"}, {"keyCol", "A"}, {"ascending", false}});
  EXPECT_EQ(cellValue(s, "A1"), 7);
  EXPECT_THROW(s.run({{"op", "sortRange"}, {"range", "A1:A4"}, {"keyCol", 3}, {"ascending", true}}), CommandError);

  // autoSum at A5 sums the block above it: 7+5+3+1 = 16.
  s.run({{"op", "autoSum"}, {"ref", "A5"}});
  EXPECT_EQ(cellValue(s, "A5"), "=SUM(A1:A4)");
  EXPECT_EQ(s.workbook().sheets[0].cell(5, 1)->value, Value::number(16));

  set(s, "B1", "Anna");
  // With matchCase off, "a" matches two cells, "Anna" in B1 and the formula text SUM(A1:A4) in A5.
  EXPECT_EQ(s.run({{"op", "replaceAllCount"}, {"find", "a"}, {"replace", "b"}, {"matchCase", false}}), 2);
  s.run({{"op", "replaceAll"}, {"sheet", "Sheet1"}, {"find", "a"}, {"replace", "b"}, {"matchCase", false}});
  EXPECT_EQ(cellValue(s, "B1"), "bnnb");
  // Replacement also rewrites formula text, so the A references become b.
  EXPECT_EQ(cellValue(s, "A5"), "=SUM(b1:b4)");
  // matchCase defaults to off, so "NN" matches "bnnb" in B1.
  json found = s.run({{"op", "findNext"}, {"ref", "A1"}, {"find", "NN"}});
  EXPECT_EQ(found["ref"], "B1");

  s.run({{"op", "clearCells"}, {"range", "A1:B5"}, {"mode", "contents"}});
  // With nothing left after the clear, contentBounds answers with the ref it was given.
  EXPECT_EQ(s.run({{"op", "contentBounds"}, {"ref", "C3"}}), "C3");
}

TEST(EditCommands, CopyAndPasteThroughJson) {
  Session s;
  set(s, "A1", "=1+1");
  set(s, "B1", "5");
  json copied = s.run({{"op", "copySelection"}, {"range", "A1:B2"}, {"cut", false}});
  // Formula cells copy as their formula text. A tab separates columns and a newline separates
  // rows, and the empty second row gives a lone tab.
  EXPECT_EQ(copied["text"], "=1+1\t5\n\t");
  s.run({{"op", "pasteClipboard"}, {"ref", "D30"}, {"clipboard", copied["clipboard"]}});
  EXPECT_EQ(cellValue(s, "D30"), "=1+1");
  EXPECT_EQ(cellValue(s, "E30"), 5);
  // The paste covers rows 30 and 31, so the sheet's view extent must reach at least row 31.
  EXPECT_GE(s.workbook().sheets[0].viewMaxRow, 31);
  // In values mode the formula's result, 2, is pasted instead of the formula.
  s.run({{"op", "pasteSpecial"}, {"ref", "G1"}, {"clipboard", copied["clipboard"]}, {"mode", "values"}});
  EXPECT_EQ(cellValue(s, "G1"), 2);
  // When html is present it wins over text. Its non-breaking space becomes a plain space, the
  // trailing space is dropped, and "1 000" stays text.
  s.run({{"op", "pasteText"}, {"ref", "A10"}, {"html", "<table><tr><td>1&nbsp;000 </td></tr></table>"},
         {"text", "ignored"}});
  EXPECT_EQ(cellValue(s, "A10"), "1 000");
  // The trailing CRLF adds no extra row, and the tab puts "b" in B11.
  s.run({{"op", "pasteText"}, {"ref", "A11"}, {"text", "a\tb\r\n"}});
  EXPECT_EQ(cellValue(s, "B11"), "b");
  // A paste anchored at column ZZZ throws CommandError instead of writing.
  EXPECT_THROW(s.run({{"op", "pasteText"}, {"ref", "ZZZ1"}, {"text", "a\tb\tc"}}), CommandError);
}

TEST(EditCommands, ImportCsvFromAFileAndFromText) {
  std::string path = ::testing::TempDir() + "ledgerloft_import.csv";
  {
    std::ofstream f(path, std::ios::binary);
    // The bytes before "name" must not reach B2. The semicolon delimiter, a quoted field that
    // contains the delimiter, and CRLF line ends are all exercised.
    f << "\xEF\xBB\xBFname;qty\r\n\"Ann; B\";007\r\n";
  }
  Session s;
  // Records are placed from B2 onward, so the header goes to row 2 and the first data record to
  // row 3.
  s.run({{"op", "importCsv"}, {"sheet", "Sheet1"}, {"ref", "B2"}, {"path", path}});
  EXPECT_EQ(cellValue(s, "B2"), "name");
  EXPECT_EQ(cellValue(s, "B3"), "Ann; B");
  // "007" imports as the number 7.
  EXPECT_EQ(cellValue(s, "C3"), 7);
  std::remove(path.c_str());
  // The file was removed above, so importing the same path now throws.
  EXPECT_THROW(s.run({{"op", "importCsv"}, {"ref", "A1"}, {"path", path}}), CommandError);

  // parseCsv returns a preview with the detected delimiter and 3 records.
  json preview = s.run({{"op", "parseCsv"}, {"text", "a|b\n1|2\n3|4"}});
  EXPECT_EQ(preview["delimiter"], "|");
  EXPECT_EQ(preview["records"].size(), 3u);
}

TEST(EditCommands, NewFromTemplateReplacesTheDocument) {
  Session s;
  set(s, "A1", "x");
  ASSERT_TRUE(s.canUndo());
  // Loading a template replaces the workbook, so the undo history that existed before is dropped.
  json r = s.run({{"op", "newFromTemplate"}, {"id", "goals"}});
  EXPECT_EQ(r["status"], "Goals template. Example names are invented.");
  EXPECT_FALSE(s.canUndo());
  EXPECT_EQ(s.workbook().name, "Goals.xlsx");
  EXPECT_TRUE(s.workbook().dirty);
  // Row 2, column 4 is D2 in the template.
  EXPECT_EQ(s.workbook().sheets[0].cell(2, 4)->value, Value::number(2000));
  EXPECT_THROW(s.run({{"op", "newFromTemplate"}, {"id", "nope"}}), CommandError);
  EXPECT_EQ(s.run({{"op", "templateCatalog"}}).size(), 3u);
}

}  // namespace
}  // namespace ll
