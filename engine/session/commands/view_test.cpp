/*
 * Tests of the grid view's queries and edits, driven through Session::run with JSON commands as
 * the UI would send them. Most tests build a Session, type into cells with setCellFromText, and
 * then read the answers of viewCells, viewLayout, cellInfo or scanReferences. Some also check
 * undoDepth, to show that a multi-column edit is one step and that a rejected command adds none.
 * Two tests start from a Workbook built by hand, to hold what typing cannot produce: boolean
 * values, and a formula with a value kept from a file. listChoices is also called directly on the
 * session's workbook.
 */
#include "engine/session/commands/view.h"

#include <gtest/gtest.h>

#include "engine/session/session.h"

namespace ll {
namespace {

// Each command is a JSON object whose "op" names the command. The answer is the command's JSON.
json run(Session& s, json cmd) { return s.run(cmd); }

void type(Session& s, const std::string& ref, const std::string& text) {
  // Typing goes through the same setCellFromText command as the UI binding.
  run(s, {{"op", "setCellFromText"}, {"ref", ref}, {"text", text}});
}

TEST(ViewQueries, WindowGivesDisplayTextsAndDisplayedStyles) {
  Session s;
  type(s, "A1", "0.125");
  type(s, "B2", "=A1*2");
  type(s, "C3", "label");
  run(s, {{"op", "formatCells"}, {"range", "A1"}, {"patch", {{"numFmt", "0.0%"}, {"bold", true}}}});
  json w = run(s, {{"op", "viewCells"}, {"range", "A1:B2"}});
  // The window A1:B2 holds only A1 and B2, since C3 lies outside it.
  ASSERT_EQ(w["cells"].size(), 2u);  // C3 is outside the window
  const json& a1 = w["cells"][0];
  EXPECT_EQ(a1["r"], 1);
  // The display text applies the "0.0%" format: 0.125 shows as 12.5%, while "v" keeps the raw
  // number.
  EXPECT_EQ(a1["t"], "12.5%");
  EXPECT_EQ(a1["v"], 0.125);
  const json& style = w["styles"][a1["s"].get<int>()];
  EXPECT_EQ(style["bold"], true);
  EXPECT_EQ(style["numFmt"], "0.0%");
  const json& b2 = w["cells"][1];
  // B2 computes 0.125 * 2 = 0.25 and shows it without a number format.
  EXPECT_EQ(b2["t"], "0.25");
  EXPECT_EQ(b2["f"], true);
  // Cells sharing a displayed style share one entry.
  EXPECT_EQ(w["styles"].size(), 2u);
}

TEST(ViewQueries, CellInfoGivesTheEditAndDisplayTexts) {
  // Boolean values come from files: typing TRUE stores text.
  Workbook wb = newWorkbook();
  // Row 2, column 1 is A2. The boolean is set directly because typed text would stay text.
  getOrCreateCell(wb.sheets[0], 2, 1).value = Value::boolean(true);
  getOrCreateCell(wb.sheets[0], 5, 1).value = Value::text("TRUE");
  Session s(std::move(wb));
  // A3 holds =NA(), a formula, so its display stays the formula text.
  type(s, "A1", "=SUM(B1:B3)");
  type(s, "A3", "=NA()");
  type(s, "A4", "0.1");
  struct Case {
    const char* ref;
    const char* edit;
    const char* display;
  } cases[] = {{"A1", "=SUM(B1:B3)", "=SUM(B1:B3)"},
               {"A2", "true", "true"},
               {"A3", "=NA()", "=NA()"},
               {"A4", "0.1", "0.1"},
               {"A5", "TRUE", "TRUE"},
               {"Z9", "", ""}};
  for (const Case& c : cases) {
    json info = run(s, {{"op", "cellInfo"}, {"ref", c.ref}});
    EXPECT_EQ(info["editText"], c.edit) << c.ref;
    EXPECT_EQ(info["display"], c.display) << c.ref;
  }
}

// A formula whose function the library lacks shows the file's value, and
// its cell info says so; a formula typed here has no such note.
TEST(ViewQueries, CellInfoNotesAValueKeptFromTheFile) {
  Workbook wb = newWorkbook();
  Sheet& sheet = wb.sheets[0];
  Cell& c = getOrCreateCell(sheet, 1, 1);
  // The _xlfn. prefix and a cached 42 mimic a formula read from a file with a function the library
  // does not know.
  c.formula = SharedStr("_xlfn.NOSUCHFN(2)+1");
  c.cached = Value::number(42);
  c.value = Value::number(42);
  sheet.sourcePart = "xl/worksheets/sheet1.xml";
  // savedCells maps the sheet's sourcePart to its cells, as if the sheet had just been read from
  // that part of a file.
  wb.savedCells = std::make_shared<std::map<std::string, GridMap<Cell>>>(
      std::map<std::string, GridMap<Cell>>{{sheet.sourcePart, sheet.cells}});
  Session s(std::move(wb));
  type(s, "B1", "=NOSUCHFN(2)");
  type(s, "C1", "=A1*2");
  struct Case {
    const char* ref;
    const char* note;
  } cases[] = {{"A1", "not recalculated: NOSUCHFN is not supported"}, {"B1", ""}, {"C1", ""}, {"Z9", ""}};
  for (const Case& k : cases)
    EXPECT_EQ(run(s, {{"op", "cellInfo"}, {"ref", k.ref}})["note"], k.note) << k.ref;
  // C1 computes with A1's kept value: 42 * 2 = 84.
  EXPECT_EQ(run(s, {{"op", "cellInfo"}, {"ref", "C1"}})["value"], 84);
}

TEST(ViewQueries, LayoutCarriesSizesMergesAndFrozenPanes) {
  Session s;
  // 0.01 is positive, so it becomes max(0.1, 0.01) = 0.1. Both widths land in one undo step.
  run(s, {{"op", "setColumnWidths"}, {"cols", {2, 3}}, {"widths", {20, 0.01}}});
  EXPECT_EQ(s.undoDepth(), 1u);  // both columns in one step
  run(s, {{"op", "mergeCells"}, {"range", "A1:C2"}});
  json l = run(s, {{"op", "viewLayout"}});
  // A1:C2 is rows 1..2 and columns 1..3, giving [1,1,2,3].
  EXPECT_EQ(l["merges"], json::parse("[[1,1,2,3]]"));
  bool saw2 = false, saw3 = false;
  // A width can come back inside a wider span, so each entry is tested for covering the column,
  // not for starting at it.
  for (const json& c : l["cols"]) {
    if (c[0] <= 2 && c[1] >= 2) saw2 = c[2] == 20.0;
    if (c[0] <= 3 && c[1] >= 3) saw3 = c[2].get<double>() == 0.1;  // never below 0.1 characters
  }
  EXPECT_TRUE(saw2);
  EXPECT_TRUE(saw3);
  EXPECT_EQ(l["dirty"], true);
  EXPECT_EQ(l["canUndo"], true);
}

TEST(ViewQueries, LayoutRowsFollowEveryChangeOfTheRowRecords) {
  Session s;
  Session other;
  run(s, {{"op", "setRowHeights"}, {"rows", {3}}, {"heights", {30}}});
  auto rows = [](Session& x) { return run(x, {{"op", "viewLayout"}})["rows"]; };
  const json one = rows(s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0][0], 3);
  // A cell edit leaves the row records alone, so the cached rows must come back unchanged.
  type(s, "A1", "5");  // cells only: the same rows
  EXPECT_EQ(rows(s), one);
  // A second session between calls must not get the first session's cached rows.
  EXPECT_EQ(rows(other), json::array());  // another document in between
  run(s, {{"op", "setRowHeights"}, {"rows", {5}}, {"heights", {40}}});
  const json two = rows(s);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], one[0]);
  EXPECT_EQ(two[1][0], 5);
  // One undo takes back the row 5 height. Two more take back the typing of A1 and the row 3
  // height, leaving no listed rows.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(rows(s), one);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(rows(s), json::array());
}

TEST(ViewQueries, BadResizeArgumentsChangeNothing) {
  Session s;
  // Two columns and one width differ in length. Row 0 is out of range. Both throw before any
  // change.
  EXPECT_THROW(run(s, {{"op", "setColumnWidths"}, {"cols", {1, 2}}, {"widths", {5}}}), CommandError);
  EXPECT_THROW(run(s, {{"op", "setRowHeights"}, {"rows", {0}}, {"heights", {5}}}), CommandError);
  EXPECT_EQ(s.undoDepth(), 0u);
}

TEST(ViewQueries, FillNeedsATargetHoldingTheSource) {
  Session s;
  type(s, "A1", "1");
  type(s, "A2", "2");
  // The target must hold the source: A2:A5 leaves out A1, so the fill is rejected.
  EXPECT_THROW(run(s, {{"op", "fill"}, {"source", "A1:A2"}, {"target", "A2:A5"}}), CommandError);
  run(s, {{"op", "fill"}, {"source", "A1:A2"}, {"target", "A1:A4"}});
  json w = run(s, {{"op", "viewCells"}, {"range", "A4"}});
  ASSERT_EQ(w["cells"].size(), 1u);
  // Filling A1:A4 from the series 1, 2 continues it, putting 4 in A4.
  EXPECT_EQ(w["cells"][0]["v"], 4);
}

TEST(ViewQueries, ClearCellsClearsEveryRangeInOneStep) {
  Session s;
  type(s, "A1", "1");
  type(s, "C3", "x");
  size_t before = s.undoDepth();
  run(s, {{"op", "clearCells"}, {"ranges", {"A1", "C3"}}});
  EXPECT_EQ(s.undoDepth(), before + 1);
  json w = run(s, {{"op", "viewCells"}, {"range", "A1:C3"}});
  // Cleared cells may still come back as records, so either a null or an empty value counts as
  // cleared.
  for (const json& c : w["cells"]) EXPECT_TRUE(c["v"].is_null() || c["v"] == "");
}

TEST(ViewQueries, ScannedReferencesUseEditorOffsets) {
  Session s;
  // "é" is two bytes in UTF-8 but one character in the editor.
  json refs = run(s, {{"op", "scanReferences"}, {"text", "=\"é\"&A1+Other!B2:C3"}});
  ASSERT_EQ(refs.size(), 2u);
  // A1 sits at byte 6 but at UTF-16 unit 5, since "é" is two bytes and one unit. It ends at unit
  // 7.
  EXPECT_EQ(refs[0]["start"], 5);
  EXPECT_EQ(refs[0]["end"], 7);
  EXPECT_EQ(refs[1]["sheet"], "Other");
  EXPECT_EQ(refs[1]["r2"], 3);
}

TEST(ViewQueries, ListChoices) {
  Session s;
  type(s, "H2", "Sourced");
  // Typing an empty text leaves H3 blank, so range sources skip it.
  type(s, "H3", "");
  type(s, "H4", "Placed");
  const Workbook& wb = s.workbook();
  const Sheet& sheet = wb.sheets[0];
  struct Case {
    const char* source;
    std::vector<std::string> choices;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"=$H$2:$H$4", {"Sourced", "Placed"}},
      {"H2:H4", {"Sourced", "Placed"}},
      {"'Sheet1'!H2:H4", {"Sourced", "Placed"}},
      {"\"a, b,,c\"", {"a", "b", "c"}},
      {"Yes,No", {"Yes", "No"}},
      {"Z1:Z3", {"Z1:Z3"}},  // an empty range falls back to the literal list
      {"H5:H8", {"H5:H8"}},
      {"$H$2:$H$4", {"Sourced", "Placed"}},
      {"H2", {"Sourced"}},
      {"\"Yes,No\"", {"Yes", "No"}},
      {"Yes, ,No", {"Yes", "No"}},
      {" Yes ,No, ", {"Yes", "No"}},
      {"'No such sheet'!H2:H4", {"Sourced", "Placed"}},  // an unknown sheet reads the current one
      {"=H3", {}},                                       // "=" always reads the range, even an empty one
  };
  for (const Case& c : cases) {
    ListValidation v;
    v.source = c.source;
    EXPECT_EQ(listChoices(wb, sheet, v), c.choices) << c.source;
  }
}

TEST(ViewQueries, FunctionHintsByPrefix) {
  Session s;
  json hints = run(s, {{"op", "functionHints"}, {"prefix", "SU"}});
  ASSERT_GE(hints.size(), 2u);
  // rfind with position 0 only matches at the start, so each hint name must begin with "SU".
  for (const json& h : hints) EXPECT_EQ(h["name"].get<std::string>().rfind("SU", 0), 0u);
}

}  // namespace
}  // namespace ll
