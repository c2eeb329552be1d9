/*
 * Drives the dialog commands through Session::run with JSON requests and checks both the answers
 * and the workbook state afterwards. Two helpers set cells from text and read a cell back either
 * as its value or as "=" plus its formula. The link tests build a workbook by writing one session
 * to bytes and reading it back under a path, so that its formulas carry external links. Other
 * workbooks' bytes are fed in through the `files` argument, not read from disk. Undo depth and the
 * dirty flag are sampled before view-only and link commands to show that those commands leave no
 * undo step and no dirty mark.
 */
#include <gtest/gtest.h>

#include "engine/session/session.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"

namespace ll {
namespace {

// An empty cell answers null. A formula cell comes back as its formula text with a leading "=", so
// one helper can compare both formulas and values.
json cellValue(Session& s, const std::string& ref, const std::string& sheet = "Sheet1") {
  json c = s.run({{"op", "getCell"}, {"sheet", sheet}, {"ref", ref}});
  if (c.is_null()) return nullptr;
  return c.contains("formula") ? json("=" + c["formula"].get<std::string>()) : c["value"];
}

// No sheet is named, so the command works on the default sheet; cellValue reads the same cells
// back from Sheet1.
void set(Session& s, const std::string& ref, const std::string& text) {
  s.run({{"op", "setCellFromText"}, {"ref", ref}, {"text", text}});
}

// The second text shows that the corners are answered in the order typed, not normalized: b3:a1
// gives r1 3 and r2 1. A bare column letter is not a cell, so it answers null.
TEST(DialogCommands, GoToTextAndGrowingTheExtent) {
  Session s;
  EXPECT_EQ(s.run({{"op", "parseGoToText"}, {"text", " $B$3 "}}), (json{{"r1", 3}, {"c1", 2}, {"r2", 3}, {"c2", 2}}));
  EXPECT_EQ(s.run({{"op", "parseGoToText"}, {"text", "b3:a1"}}), (json{{"r1", 3}, {"c1", 2}, {"r2", 1}, {"c2", 1}}));
  EXPECT_TRUE(s.run({{"op", "parseGoToText"}, {"text", "Z"}}).is_null());
  // Sampled before the extent grows, so the checks after it can show that neither value changed.
  int depth = static_cast<int>(s.undoDepth());
  bool dirty = s.workbook().dirty;
  EXPECT_EQ(s.run({{"op", "growViewExtent"}, {"row", 500}, {"col", 30}})["grown"], true);
  EXPECT_EQ(s.workbook().sheets[0].viewMaxRow, 500);
  EXPECT_EQ(s.workbook().sheets[0].viewMaxCol, 30);
  // A cell already inside the 500 by 30 extent does not grow it, and the answer reports grown
  // false.
  EXPECT_EQ(s.run({{"op", "growViewExtent"}, {"row", 2}, {"col", 2}})["grown"], false);
  EXPECT_EQ(s.workbook().sheets[0].viewMaxRow, 500);  // never shrinks
  // A view change: no undo step, no dirty mark.
  EXPECT_EQ(static_cast<int>(s.undoDepth()), depth);
  EXPECT_EQ(s.workbook().dirty, dirty);
  // Row 0 lies outside the range 1 to the sheet's last row, so it throws.
  EXPECT_THROW(s.run({{"op", "growViewExtent"}, {"row", 0}, {"col", 1}}), CommandError);
}

TEST(DialogCommands, PivotPreviewAndInsertAsOneEdit) {
  Session s;
  set(s, "A1", "Stage");
  set(s, "B1", "Fee");
  set(s, "A2", "Offer");
  set(s, "B2", "100");
  set(s, "A3", "Placed");
  set(s, "B3", "250");
  set(s, "A4", "Offer");
  set(s, "B4", "50");
  set(s, "B5", "75");
  // C1 is empty, so its field name falls back to the cell's key.
  EXPECT_EQ(s.run({{"op", "pivotFields"}, {"range", "A1:C5"}}), (json{"Stage", "Fee", "C1"}));
  // Row 5 has a fee but no stage, and the preview's rows list only Offer and Placed. So Offer's
  // average is (100 + 50) / 2 = 75, and the 75 in B5 plays no part.
  json preview = s.run({{"op", "pivotSummary"}, {"range", "A1:B5"}, {"agg", "avg"}});
  EXPECT_EQ(preview["headers"], (json{"Stage", "Average of Fee"}));
  EXPECT_EQ(preview["rows"], json::array({json::array({"Offer", "75"}), json::array({"Placed", "250"})}));
  size_t depth = s.undoDepth();
  // The range ends at row 5, so the summary starts two rows below it. The header goes in row 7,
  // Offer in row 8 with 100 + 50 = 150, and Placed in row 9. All of it is one undo step.
  s.run({{"op", "insertPivot"}, {"range", "A1:B5"}, {"group", 0}, {"value", 1}, {"agg", "sum"}});
  EXPECT_EQ(s.undoDepth(), depth + 1);
  EXPECT_EQ(cellValue(s, "A7"), "Stage");
  EXPECT_EQ(cellValue(s, "B7"), "Sum of Fee");
  EXPECT_EQ(cellValue(s, "B8"), 150);
  EXPECT_EQ(cellValue(s, "A9"), "Placed");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(cellValue(s, "A7"), nullptr);
  // Group column 2 lies outside A1:B5, whose only 0-based columns are 0 and 1.
  EXPECT_THROW(s.run({{"op", "insertPivot"}, {"range", "A1:B5"}, {"group", 2}}), CommandError);
  // median is not an accepted summary.
  EXPECT_THROW(s.run({{"op", "pivotSummary"}, {"range", "A1:B5"}, {"agg", "median"}}), CommandError);
}

TEST(DialogCommands, PageSetupIsStoredAndScalesThePrint) {
  Session s;
  // With no page setup stored, the defaults answer: letter paper, fit to width and a scale of 1.
  json layout = s.run({{"op", "printLayout"}});
  EXPECT_EQ(layout["setup"]["size"], "letter");
  EXPECT_EQ(layout["setup"]["fit"], "width");
  EXPECT_EQ(layout["scale"], 1);
  // A used area 1440 px wide: 46 px of row headers and 1394 px of columns.
  set(s, "B1", "x");
  s.run({{"op", "setColumnWidths"}, {"cols", {1, 2}}, {"widths", {99.0, 99.0}}});
  // Measured after the widths change; the expected scale below is derived from this width.
  double width = s.run({{"op", "printLayout"}})["content"]["width"].get<double>();
  // Only some fields are given. Margins are not, and the answer below shows the left margin still
  // at 0.5.
  s.run({{"op", "setPageSetup"}, {"setup", {{"size", "a4"}, {"orientation", "landscape"}, {"fit", "page"}}}});
  layout = s.run({{"op", "printLayout"}});
  EXPECT_EQ(layout["setup"]["size"], "a4");
  EXPECT_EQ(layout["setup"]["orientation"], "landscape");
  EXPECT_EQ(layout["setup"]["margins"]["left"], 0.5);
  // A4 in landscape is 11.69 inches wide.
  EXPECT_NEAR(layout["paper"]["width"].get<double>(), 11.69, 1e-9);
  // The expected scale fits the content into the paper width less one inch of margins, at 96
  // pixels an inch: (11.69 - 1) * 96 / width.
  EXPECT_NEAR(layout["scale"].get<double>(), (11.69 - 1) * 96 / width, 1e-9);
  // Undoing the setup leaves no stored setup, so the default letter size answers again.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.run({{"op", "printLayout"}})["setup"]["size"], "letter");
  // tabloid is not an accepted size, and a negative margin is refused.
  EXPECT_THROW(s.run({{"op", "setPageSetup"}, {"setup", {{"size", "tabloid"}}}}), CommandError);
  EXPECT_THROW(s.run({{"op", "setPageSetup"}, {"setup", {{"margins", {{"top", -1}}}}}}), CommandError);
}

TEST(DialogCommands, ValidationAtACell) {
  Session s;
  EXPECT_TRUE(s.run({{"op", "validationAt"}, {"ref", "B2"}}).is_null());
  // After a list validation on B2:B9, any cell inside it, such as B5, answers the list's source
  // text.
  s.run({{"op", "setListValidation"}, {"range", "B2:B9"}, {"source", "Yes,No"}});
  EXPECT_EQ(s.run({{"op", "validationAt"}, {"ref", "B5"}}), "Yes,No");
}

// A workbook at /data/linked.xlsx whose B1 doubles A1 of /data/Rates.xlsx,
// read back from its package as a file with links is.
Session linkedSession() {
  // B1 reads Rates and C1 reads Other, which gives the workbook two links.
  Session a;
  set(a, "B1", "='/data/[Rates.xlsx]Sheet1'!A1*2");
  set(a, "C1", "='/data/[Other.xlsx]Sheet1'!A1");
  std::vector<uint8_t> bytes = writeWorkbook(a.workbook());
  // The path given to the reader is the workbook's own path; the first link's first candidate,
  // checked in the test below, is /data/Rates.xlsx.
  return Session(readWorkbook(std::span<const uint8_t>(bytes), "linked.xlsx", std::string("/data/linked.xlsx")));
}

// The package of a one-sheet workbook with A1 set, given as the JSON list of bytes that
// updateLinks takes.
json bytesOf(const std::string& a1) {
  Session r;
  set(r, "A1", a1);
  std::vector<uint8_t> bytes = writeWorkbook(r.workbook());
  return json(bytes);
}

TEST(DialogCommands, UpdateLinksFromBytesTheCallerRead) {
  Session s = linkedSession();
  json sources = s.run({{"op", "linkSources"}});
  ASSERT_EQ(sources["links"].size(), 2u);
  EXPECT_EQ(sources["links"][0]["candidates"][0], "/data/Rates.xlsx");
  bool dirty = s.workbook().dirty;
  size_t depth = s.undoDepth();
  // Rates is there, Other is not.
  json answer = s.run({{"op", "updateLinks"}, {"files", {{"/data/Rates.xlsx", bytesOf("21")}, {"/data/Other.xlsx", nullptr}}}});
  // Other's bytes are null, so it counts as missing. Rates' A1 of 21 makes B1 21 * 2 = 42. The
  // reload sets live mode and adds no undo step or dirty mark.
  EXPECT_EQ(answer["missing"], 1);
  EXPECT_EQ(s.workbook().sheets[0].cell(1, 2)->value, Value::number(42));
  EXPECT_EQ(s.workbook().externalMode, "live");
  EXPECT_EQ(s.undoDepth(), depth);
  EXPECT_EQ(s.workbook().dirty, dirty);
  // One link: only that one is read again.
  int rates = sources["links"][0]["index"];
  // Only Rates is read, so Other needs no bytes here and stays missing from the last update. An A1
  // of 5 gives B1 the value 10.
  answer = s.run({{"op", "updateLinks"}, {"index", rates}, {"files", {{"/data/Rates.xlsx", bytesOf("5")}}}});
  EXPECT_EQ(answer["missing"], 1);  // Other stays missing
  EXPECT_EQ(s.workbook().sheets[0].cell(1, 2)->value, Value::number(10));
  EXPECT_EQ(answer["links"][0]["status"], "ok");
  EXPECT_EQ(answer["links"][0]["resolvedPath"], "/data/Rates.xlsx");
  // Index 99 names no link, and 256 is not a byte.
  EXPECT_THROW(s.run({{"op", "updateLinks"}, {"index", 99}}), CommandError);
  EXPECT_THROW(s.run({{"op", "updateLinks"}, {"files", {{"/x", {1, 256}}}}}), CommandError);
  // Change Source: the formulas follow the link to the new file.
  s.run({{"op", "changeLinkSource"}, {"index", rates}, {"target", "/data/Fees.xlsx"}});
  // Only the formula that read Rates changes; C1 still names Other.
  EXPECT_EQ(cellValue(s, "B1"), "='/data/[Fees.xlsx]Sheet1'!A1*2");
  EXPECT_EQ(cellValue(s, "C1"), "='/data/[Other.xlsx]Sheet1'!A1");
  // The changed link now reads the bytes given under the new path: 7 * 2 = 14.
  answer = s.run({{"op", "updateLinks"}, {"index", rates}, {"files", {{"/data/Fees.xlsx", bytesOf("7")}}}});
  EXPECT_EQ(s.workbook().sheets[0].cell(1, 2)->value, Value::number(14));
  EXPECT_EQ(answer["links"][0]["resolvedPath"], "/data/Fees.xlsx");
  EXPECT_THROW(s.run({{"op", "changeLinkSource"}, {"index", 99}, {"target", "/x.xlsx"}}), CommandError);
  // Switches the workbook to cached mode.
  s.run({{"op", "keepCachedValues"}});
  EXPECT_EQ(s.workbook().externalMode, "cached");
}

}  // namespace
}  // namespace ll
