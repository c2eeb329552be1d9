/*
 * Tests for the engine session and the JSON form of the model. Most tests drive a Session with
 * JSON commands through run or answer, or call commit directly, then inspect the workbook, the
 * undo and redo depths and the shared snapshots. A command that must change nothing is checked by
 * comparing snapshot pointers before and after, because every commit installs a new workbook
 * object. The ModelJson tests call workbookToJson, matchReportToJson and the style patch
 * converters directly, without a session.
 */
#include "engine/session/session.h"

#include <gtest/gtest.h>

#include "engine/formula/sheet_testing.h"
#include "engine/session/model_json.h"

namespace ll {
namespace {

// Parses the text so tests can write commands as raw literals; text that is not JSON throws json's
// parse error here, not CommandError, so malformed text is only tested through answer.
json run(Session& s, const char* text) { return s.run(json::parse(text)); }

// getCell answers null for a cell that does not exist, so an empty cell compares equal to nullptr
// here; otherwise this is the "value" member in the external value encoding.
json cellValue(Session& s, const char* ref) {
  json c = s.run(json{{"op", "getCell"}, {"ref", ref}});
  return c.is_null() ? json(nullptr) : c["value"];
}

// Each case is checked in both directions, so the empty Value must encode as null and null must
// decode back to the empty Value.
TEST(Session, ValueEncoding) {
  struct Case {
    Value value;
    json encoded;
  } cases[] = {
      {Value::number(1.5), 1.5},
      {Value::text("abc"), "abc"},
      {Value::boolean(true), true},
      {Value::boolean(false), false},
      {Value::error(errc::NA), json{{"error", "#N/A"}}},
      {Value(), nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueToJson(c.value), c.encoded) << c.encoded.dump();
    EXPECT_EQ(valueFromJson(c.encoded), c.value) << c.encoded.dump();
  }
  // An array and an object without an "error" member are not values and are refused.
  EXPECT_THROW(valueFromJson(json::array()), CommandError);
  EXPECT_THROW(valueFromJson(json{{"other", 1}}), CommandError);
}

// Two edits give two undo steps; the second uses lowercase "b3" and omits the sheet, yet lands on
// Sheet1's B3 and replaces the 42 with a formula.
TEST(Session, EditCommitsAndUndoRedoRestore) {
  Session s;
  s.load(newWorkbook());
  EXPECT_FALSE(s.canUndo());
  EXPECT_EQ(run(s, R"({"op":"setCellFromText","sheet":"Sheet1","ref":"B3","text":"42"})"), json({{"ok", true}}));
  EXPECT_EQ(cellValue(s, "B3"), 42);
  run(s, R"({"op":"setCellFromText","ref":"b3","text":"=A1+1"})");
  json cell = s.run(json{{"op", "getCell"}, {"ref", "B3"}});
  EXPECT_EQ(cell["formula"], "A1+1");
  EXPECT_EQ(s.undoDepth(), 2u);

  EXPECT_EQ(run(s, R"({"op":"undo"})"), json({{"ok", true}}));
  EXPECT_FALSE(s.run(json{{"op", "getCell"}, {"ref", "B3"}}).contains("formula"));
  run(s, R"({"op":"undo"})");
  EXPECT_EQ(cellValue(s, "B3"), nullptr);
  // Undo with an empty stack is not a refusal: the session command answers {"ok": false} instead
  // of throwing.
  EXPECT_EQ(run(s, R"({"op":"undo"})"), json({{"ok", false}}));
  run(s, R"({"op":"redo"})");
  EXPECT_EQ(cellValue(s, "B3"), 42);
  json state = run(s, R"({"op":"getSessionState"})");
  // Two undos and one redo leave one step on each stack, so both canUndo and canRedo are true
  // here.
  EXPECT_EQ(state, json({{"dirty", true}, {"canUndo", true}, {"canRedo", true}, {"name", "Untitled.xlsx"}}));
  // A new edit clears redo.
  run(s, R"({"op":"setCellFromText","ref":"A1","text":"x"})");
  EXPECT_FALSE(s.canRedo());
}

// The workbook starts clean so that the dirty mark set by the commit can be observed.
TEST(Session, CommitMarksDirtyAndLeavesSnapshotsAlone) {
  Workbook wb = newWorkbook();
  wb.dirty = false;
  Session s(std::move(wb));
  auto before = s.snapshot();
  run(s, R"({"op":"setCellFromText","ref":"A1","text":"1"})");
  EXPECT_TRUE(s.workbook().dirty);
  // The snapshot taken before the commit is untouched, because the edit was applied to a copy.
  EXPECT_FALSE(before->dirty);
  EXPECT_EQ(before->sheets[0].cell(1, 1), nullptr);
  s.undo();
  // Undo reinstalls the very same shared workbook, so its clean flag comes back too.
  EXPECT_EQ(s.snapshot(), before);
  EXPECT_EQ(run(s, R"({"op":"getSessionState"})")["dirty"], false);
}

// Commits 1 to 85 push the states A1 empty, 1, ..., 84; keeping only the latest 80 keeps the
// states 5 to 84, so undoing everything stops at 5 and leaves 80 redo steps.
TEST(Session, UndoStackKeepsTheLatestEighty) {
  Session s;
  for (int i = 1; i <= 85; ++i) s.run(json{{"op", "setCellFromText"}, {"ref", "A1"}, {"text", std::to_string(i)}});
  EXPECT_EQ(s.undoDepth(), Session::kUndoLimit);
  while (s.undo()) {
  }
  EXPECT_EQ(cellValue(s, "A1"), 5);  // the oldest snapshots were dropped
  EXPECT_EQ(s.redoDepth(), 80u);
}

// Each bad command must throw CommandError, leave the snapshot pointer unchanged and keep the
// single undo step, which shows the failed edit's copy was dropped. The list covers a missing
// argument, malformed and out-of-grid references, an unknown sheet, wrong argument types, an
// unknown style key, an unknown op and a command with no op.
TEST(Session, FailedCommandChangesNothing) {
  Session s;
  run(s, R"({"op":"setCellFromText","ref":"A1","text":"keep"})");
  auto before = s.snapshot();
  const char* bad[] = {
      R"({"op":"setCellFromText","ref":"A1"})",
      R"({"op":"setCellFromText","ref":"not a ref","text":"x"})",
      R"({"op":"setCellFromText","ref":"A0","text":"x"})",
      R"({"op":"setCellFromText","ref":"A99999999","text":"x"})",
      R"({"op":"setCellFromText","sheet":"Nope","ref":"A1","text":"x"})",
      R"({"op":"setCellFromText","sheet":7,"ref":"A1","text":"x"})",
      R"({"op":"setColumnWidths","cols":["A1"],"widths":[3]})",
      R"({"op":"setColumnWidths","cols":["B"],"widths":["wide"]})",
      R"({"op":"setRowsHidden","rows":[1,0],"hidden":true})",
      R"({"op":"formatCells","range":"A1","patch":{"bold":"yes"}})",
      R"({"op":"formatCells","range":"A1","patch":{"colour":"#FF0000"}})",
      R"({"op":"mergeCells","range":"A1:"})",
      R"({"op":"noSuchCommand"})",
      R"({"ref":"A1"})",
  };
  for (const char* cmd : bad) {
    EXPECT_THROW(run(s, cmd), CommandError) << cmd;
    EXPECT_EQ(s.snapshot(), before) << cmd;
    EXPECT_EQ(s.undoDepth(), 1u) << cmd;
  }
  // A command that is not a JSON object is refused as well.
  EXPECT_THROW(s.run(json::array()), CommandError);
}

// XFD1048576 is the last cell of the grid; one column or one row past it is refused. Each case
// uses a fresh session so an accepted write cannot affect the next case.
TEST(Session, ReferencesStopAtTheGridsLastCell) {
  struct Case {
    const char* ref;
    bool accepted;
  } cases[] = {{"XFD1", true}, {"A1048576", true}, {"XFD1048576", true},
               {"XFE1", false}, {"A1048577", false}, {"ZZZ1", false}};
  for (const Case& c : cases) {
    Session s;
    json cmd{{"op", "setCellFromText"}, {"ref", c.ref}, {"text", "x"}};
    if (c.accepted) {
      s.run(cmd);
      EXPECT_EQ(cellValue(s, c.ref), "x") << c.ref;
    } else {
      EXPECT_THROW(s.run(cmd), CommandError) << c.ref;
    }
  }
}

// Inserting after Sheet1 gives Sheet2; renaming trims " Data " to "Data", and duplicating names
// the copy "Data (2)".
TEST(Session, SheetCommands) {
  Session s;
  run(s, R"({"op":"insertSheet","after":"Sheet1"})");
  run(s, R"({"op":"renameSheet","sheet":"Sheet2","name":" Data "})");
  run(s, R"({"op":"duplicateSheet","sheet":"Data"})");
  run(s, R"({"op":"setTabColor","sheet":"Data","color":"#FF0000"})");
  json wb = run(s, R"({"op":"getWorkbook"})");
  std::vector<std::string> names;
  for (const json& sh : wb["sheets"]) names.push_back(sh["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Sheet1", "Data", "Data (2)"}));
  EXPECT_EQ(wb["sheetByName"], json({{"Sheet1", 0}, {"Data", 1}, {"Data (2)", 2}}));
  EXPECT_EQ(wb["sheets"][1]["tabColor"], "#FF0000");
  run(s, R"({"op":"setTabColor","sheet":"Data","color":null})");
  // A null colour removes the tab colour; getWorkbook given a sheet lists only that sheet, so it
  // sits at index 0.
  EXPECT_EQ(run(s, R"({"op":"getWorkbook","sheet":"Data"})")["sheets"][0]["tabColor"], nullptr);
  run(s, R"({"op":"setCellFromText","sheet":"Data","ref":"A1","text":"5"})");
  run(s, R"j({"op":"setCellFromText","sheet":"Data (2)","ref":"B2","text":"=Data!A1+1"})j");
  // The formula in the copy reads Data!A1 = 5, so B2 holds 5 + 1 = 6 right after the commit.
  EXPECT_EQ(s.workbook().sheets[2].cell(2, 2)->value, Value::number(6));
  // The sheet can be named by position or by name; deleting Sheet1 shifts "Data (2)" to position
  // 0.
  run(s, R"({"op":"deleteSheet","sheet":0})");
  run(s, R"({"op":"deleteSheet","sheet":"Data"})");
  // What referred to the deleted sheet reads #REF!, as Excel has it.
  EXPECT_EQ(s.workbook().sheets[0].cell(2, 2)->formula.str(), "#REF!A1+1");
  EXPECT_EQ(s.workbook().sheets[0].cell(2, 2)->value.errorCode(), "#REF!");
  // Deleting the only remaining sheet is run, not expected to throw: it leaves the workbook with
  // its one sheet.
  run(s, R"j({"op":"deleteSheet","sheet":"Data (2)"})j");  // the last sheet stays
  EXPECT_EQ(s.workbook().sheets.size(), 1u);
  EXPECT_EQ(s.workbook().sheets[0].name, "Data (2)");
}

// Switching sheets must not add an undo step, since it is a view change and not a commit.
TEST(Session, SetActiveSheetIsAViewChange) {
  Session s;
  run(s, R"({"op":"insertSheet"})");
  size_t depth = s.undoDepth();
  run(s, R"({"op":"setActiveSheet","sheet":"Sheet2"})");
  EXPECT_EQ(s.workbook().activeIndex, 1);
  EXPECT_EQ(s.undoDepth(), depth);
  // Commands without a sheet act on the active one.
  run(s, R"({"op":"setCellFromText","ref":"C1","text":"on two"})");
  EXPECT_NE(s.workbook().sheets[1].cell(1, 3), nullptr);
  EXPECT_EQ(s.workbook().sheets[0].cell(1, 3), nullptr);
  // An unknown sheet name is refused rather than ignored.
  EXPECT_THROW(run(s, R"({"op":"setActiveSheet","sheet":"Missing"})"), CommandError);
}

// Columns may be given as letters or numbers, and rows as numbers.
TEST(Session, LayoutCommands) {
  Session s;
  run(s, R"({"op":"setColumnWidths","sheet":"Sheet1","cols":["C"],"widths":[20]})");
  run(s, R"({"op":"setColumnWidths","cols":[5],"widths":[0]})");
  run(s, R"({"op":"setColumnHidden","cols":["A",2],"hidden":true})");
  run(s, R"({"op":"setRowHeights","rows":[4],"heights":[30]})");
  run(s, R"({"op":"setRowsHidden","rows":[6,7],"hidden":true})");
  run(s, R"({"op":"mergeCells","range":"B2:C3"})");
  run(s, R"({"op":"toggleAutoFilter","range":"A1:D10"})");
  run(s, R"({"op":"setListValidation","range":"F1:F5","source":"a,b,c","allowBlank":false})");
  const Sheet& sh = s.workbook().sheets[0];
  // A width of 0 and a hidden column both read as width 0; A and B were hidden without a width
  // being set.
  EXPECT_EQ(columnWidthAt(sh, 3), 20);
  EXPECT_EQ(columnWidthAt(sh, 5), 0);
  EXPECT_EQ(columnWidthAt(sh, 1), 0);
  EXPECT_EQ(columnWidthAt(sh, 2), 0);
  EXPECT_EQ(rowHeightAt(sh, 4), 30);
  EXPECT_EQ(rowHeightAt(sh, 7), 0);
  // Rectangles are stored as first row, first column, last row, last column, so B2:C3 is {2, 2, 3,
  // 3} and A1:D10 is {1, 1, 10, 4}.
  EXPECT_EQ(sh.merges, (std::vector<RangeRect>{{2, 2, 3, 3}}));
  EXPECT_EQ(sh.autoFilter, (RangeRect{1, 1, 10, 4}));
  // Row 3, column 6 is F3, inside the validated range F1:F5.
  ASSERT_TRUE(validationAt(sh, 3, 6));
  EXPECT_FALSE(validationAt(sh, 3, 6)->allowBlank);
  // Each layout command sets the dirty flag for the part of the sheet it changed.
  EXPECT_TRUE(sh.dirtyCols && sh.dirtyRows && sh.dirtyMerges && sh.dirtyStructure && sh.dirtyValidations);
}

// A1 is set first so its display text can show the applied number format.
TEST(Session, FormatCellsAndStyles) {
  Session s;
  run(s, R"({"op":"setCellFromText","ref":"A1","text":"0.5"})");
  run(s, R"({"op":"formatCells","range":"A1:B2","patch":{"bold":true,"fill":"#FFFF00","numFmt":"0%","numFmtId":9,
            "border":{"bottom":{"style":"thin","color":"#000000"}}}})");
  json styles = run(s, R"({"op":"getStyles"})");
  // The default style sits at index 0, so one formatting command gives exactly two styles.
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[1]["bold"], true);
  EXPECT_EQ(styles[1]["fill"], "#FFFF00");
  EXPECT_EQ(styles[1]["border"]["bottom"]["style"], "thin");
  json cells = run(s, R"({"op":"getCells","range":"A1:B2"})")["cells"];
  // All four cells in A1:B2 are listed, including cells that got only a style and have a null
  // value.
  EXPECT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells["A1"]["styleId"], 1);
  // 0.5 shown with the "0%" format reads "50%".
  EXPECT_EQ(cells["A1"]["text"], "50%");
  EXPECT_EQ(cells["B2"]["value"], nullptr);
  run(s, R"({"op":"formatCells","range":"A1","patch":{"fill":null}})");
  // Removing the fill on A1 adds a third style at index 2 instead of changing style 1, which B1:B2
  // still use.
  EXPECT_EQ(run(s, R"({"op":"getStyles"})")[2]["fill"], nullptr);
}

// The rule covers A1:B2 and shares only B2 with the cleared range, yet no rule is left.
TEST(Session, ClearConditionalRulesCommand) {
  Workbook wb = newWorkbook();
  ConditionalRule r;
  r.ranges = {RangeRect{1, 1, 2, 2}};
  addConditionalRule(wb.sheets[0], r);
  Session s(std::move(wb));
  run(s, R"({"op":"clearConditionalRules","range":"B2:C3"})");
  EXPECT_TRUE(s.workbook().sheets[0].cf.empty());
}

// A1 = 2 gives B1 = A1*21 = 42 after the commit, and the match report counts the one formula.
TEST(Session, CommitsRecalculate) {
  Session s;
  s.commit([](Workbook& wb) {
    setCellFromText(wb.sheets[0], 1, 1, "2");
    setCellFromText(wb.sheets[0], 1, 2, "=A1*21");
  });
  EXPECT_EQ(testing::show(s.workbook().sheets[0].cell(1, 2)->value), "42");
  ASSERT_TRUE(s.workbook().match);
  EXPECT_EQ(s.workbook().match->total, 1);
  // Changing A1 to 3 recalculates B1 to 63; undo brings back the state where B1 shows 42.
  s.commit([](Workbook& wb) { setCellFromText(wb.sheets[0], 1, 1, "3"); });
  EXPECT_EQ(testing::show(s.workbook().sheets[0].cell(1, 2)->value), "63");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(testing::show(s.workbook().sheets[0].cell(1, 2)->value), "42");
}

// Each name lives in only one of the three maps, and merged pairs keep only one name.
TEST(Session, OneVocabularyOfThreeKinds) {
  const CommandTable& t = commandTable();
  // Commands that change the session without a commit are not queries.
  for (const char* op : {"undo", "redo", "setActiveSheet", "newFromTemplate"})
    EXPECT_TRUE(t.sessionCommands.count(op)) << op;
  for (const char* op : {"fill", "clearCells", "setColumnWidths", "setRowHeights", "autofitColumns", "autofitRows"})
    EXPECT_TRUE(t.edits.count(op)) << op;
  // The second names of merged pairs are gone.
  for (const char* op : {"fillRange", "clearRange", "autofitColumn", "autofitRow", "setColumnWidth", "setRowHeight"})
    EXPECT_FALSE(t.contains(op)) << op;
}

// Every query must leave the same snapshot pointer and the single undo step, including
// copySelection with cut, which does not clear the cells when it answers.
TEST(Session, QueriesChangeNothing) {
  Session s;
  run(s, R"({"op":"setCellFromText","ref":"A1","text":"3"})");
  auto before = s.snapshot();
  const char* queries[] = {
      R"({"op":"getCell","ref":"A1"})",        R"({"op":"getCells","range":"A1:B2"})",
      R"({"op":"getWorkbook"})",               R"({"op":"getSessionState"})",
      R"({"op":"viewLayout"})",                R"({"op":"viewCells","range":"A1:C3"})",
      R"({"op":"replaceAllCount","find":"3"})", R"({"op":"copySelection","range":"A1","cut":true})",
      R"({"op":"contentBounds"})",             R"({"op":"templateCatalog"})",
  };
  for (const char* q : queries) {
    run(s, q);
    EXPECT_EQ(s.snapshot(), before) << q;
    EXPECT_EQ(s.undoDepth(), 1u) << q;
  }
}

// An edit whose formula evaluates to an error still commits and answers {"ok": true}.
TEST(Session, AnswersRefusalsInOneShape) {
  Session s;
  EXPECT_EQ(json::parse(s.answer(R"({"op":"setCellFromText","ref":"A1","text":"=1/0"})")), json({{"ok", true}}));
  // An error value is a value, not a refusal.
  EXPECT_EQ(json::parse(s.answer(R"({"op":"getCell","ref":"A1"})"))["value"], json({{"error", "#DIV/0!"}}));
  const char* refused[] = {
      R"({"op":"noSuchCommand"})",
      R"({"op":"setCellFromText","text":"1"})",
      R"({"op":"getCells","range":"A1:B2","sheet":"Missing"})",
      R"({"op":"fill","source":"A1:A2","target":"B1:B4"})",
      "{not json",
      "[1, 2]",
  };
  // Every refusal, including text that is not JSON and a JSON array, has exactly the keys ok and
  // message, with a non-empty one-line message.
  for (const char* text : refused) {
    json a = json::parse(s.answer(text));
    ASSERT_EQ(a.size(), 2u) << text;
    EXPECT_EQ(a["ok"], false) << text;
    ASSERT_TRUE(a["message"].is_string()) << text;
    EXPECT_FALSE(a["message"].get<std::string>().empty()) << text;
    EXPECT_EQ(a["message"].get<std::string>().find('\n'), std::string::npos) << text;
  }
  // Only the first command committed; none of the refusals added an undo step.
  EXPECT_EQ(s.undoDepth(), 1u);
  // A multi-line message becomes one line, with the line break replaced by a space.
  EXPECT_EQ(refusalToJson("two\nlines"), json({{"ok", false}, {"message", "two lines"}}));
}

// Sets the drawing and column marks before the session takes the workbook, so markSaved's effect
// on each mark can be seen.
TEST(Session, MarkSavedClearsPerSaveMarks) {
  Workbook wb = newWorkbook();
  ChartModel ch;
  ch.dirtyAnchor = true;
  wb.sheets[0].charts.push_back(ch);
  wb.sheets[0].dirtyDrawings = true;
  wb.sheets[0].dirtyCols = true;
  Session s(std::move(wb));
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  s.markSaved(bytes, "Saved.xlsx", std::string("/tmp/Saved.xlsx"));
  const Workbook& now = s.workbook();
  EXPECT_FALSE(now.dirty);
  EXPECT_EQ(now.name, "Saved.xlsx");
  EXPECT_EQ(now.sourcePath, "/tmp/Saved.xlsx");
  // The workbook holds the very bytes passed in as its source package, not a copy.
  EXPECT_EQ(now.sourceBytes, bytes);
  EXPECT_FALSE(now.sheets[0].dirtyDrawings);
  EXPECT_FALSE(now.sheets[0].charts[0].dirtyAnchor);
  EXPECT_TRUE(now.sheets[0].dirtyCols);  // applied again at the next save
}

// The dump must carry the model's field names at workbook and sheet level, and must leave out the
// raw source bytes.
TEST(ModelJson, DumpHasTheModelFieldNames) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "12.5");
  setCellFromText(sh, 2, 1, "=A1*2");
  setCellFromText(sh, 3, 2, "text");
  getOrCreateCell(sh, 4, 4).value = Value::error(errc::DIV0);
  getOrCreateCell(sh, 5, 5).value = Value::boolean(true);
  mergeCells(sh, RangeRect{7, 1, 7, 2});
  json j = workbookToJson(wb);
  for (const char* f : {"name", "sheets", "sheetByName", "styles", "theme", "filenameForCell", "activeIndex", "dirty",
                        "sourcePath", "stylesDirty", "externalLinks", "externalBooks", "externalMode",
                        "externalLinksDirty", "match"})
    EXPECT_TRUE(j.contains(f)) << f;
  EXPECT_FALSE(j.contains("sourceBytes"));
  const json& s = j["sheets"][0];
  for (const char* f : {"name", "index", "columns", "rows", "cells", "merges", "mergeMaster", "cf", "charts",
                        "validations", "showGridLines", "zoom", "defaultColWidth", "defaultRowHeight", "viewMaxCol",
                        "viewMaxRow", "freezeRow", "freezeCol", "tabColor", "autoFilter", "pageSetup", "dirtyCells",
                        "dirtyCols", "dirtyRows", "dirtyMerges", "dirtyStructure", "dirtyCf", "dirtyValidations",
                        "dirtyDrawings"})
    EXPECT_TRUE(s.contains(f)) << f;
  // A literal number has the same value and cached value, the default style 0 and its display
  // text.
  EXPECT_EQ(s["cells"]["A1"], json({{"row", 1}, {"col", 1}, {"value", 12.5}, {"cached", 12.5}, {"styleId", 0},
                                    {"text", "12.5"}}));
  // Formulas are dumped without the leading "=".
  EXPECT_EQ(s["cells"]["A2"]["formula"], "A1*2");
  EXPECT_EQ(s["cells"]["A2"]["formulaRaw"], "A1*2");
  EXPECT_EQ(s["cells"]["B3"]["value"], "text");
  EXPECT_EQ(s["cells"]["D4"]["value"], json({{"error", "#DIV/0!"}}));
  EXPECT_EQ(s["cells"]["D4"]["text"], "#DIV/0!");
  EXPECT_EQ(s["cells"]["E5"]["value"], true);
  EXPECT_EQ(s["cells"]["E5"]["text"], "TRUE");
  // A7:B7 is merged, so B7 points to its master cell A7.
  EXPECT_EQ(s["mergeMaster"]["B7"], "A7");
  EXPECT_EQ(s["merges"][0], json({{"r1", 7}, {"c1", 1}, {"r2", 7}, {"c2", 2}}));
  EXPECT_EQ(j["styles"][0]["fontName"], "Calibri");
  EXPECT_EQ(j["theme"]["accent1"], "#5CB1AB");
  EXPECT_EQ(j["filenameForCell"]["Sheet1"], "Untitled.xlsx");
}

// Sheet2 ends up at position 1, and the sheet filled with r*c values is the one selected by name.
TEST(ModelJson, NarrowsToSheetAndRange) {
  Workbook wb = newWorkbook();
  insertSheet(wb, 0);
  for (int r = 1; r <= 10; ++r)
    for (int c = 1; c <= 5; ++c) setCellFromText(wb.sheets[1], r, c, std::to_string(r * c));
  WorkbookJsonOptions o;
  o.sheet = "Sheet2";
  // The range is normalised to rows 2 to 3 and columns 2 to 4, which is B2:D3, six cells.
  o.range = RangeRect{3, 4, 2, 2};  // B2:D3 given reversed
  json j = workbookToJson(wb, o);
  ASSERT_EQ(j["sheets"].size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["sheets"][0]["cells"].items()) keys.push_back(k);
  // The keys come out in sorted text order because json objects keep their keys sorted, so B2 and
  // B3 come before C2.
  EXPECT_EQ(keys, (std::vector<std::string>{"B2", "B3", "C2", "C3", "D2", "D3"}));
  // The dirty-cell list is narrowed to the same six cells.
  EXPECT_EQ(j["sheets"][0]["dirtyCells"].size(), 6u);
  o.sheet = "Nope";
  EXPECT_THROW(workbookToJson(wb, o), CommandError);
}

// skipped is never set and must dump as 0; percent is dumped as given, not computed from the
// counts.
TEST(ModelJson, MatchReport) {
  MatchReport r;
  r.total = 5;
  r.matched = 3;
  r.mismatched = 1;
  r.errors = 1;
  r.percent = 60;
  r.byFunction["SUM"] = {1, 1};
  json j = matchReportToJson(r);
  EXPECT_EQ(j["total"], 5);
  EXPECT_EQ(j["matched"], 3);
  EXPECT_EQ(j["mismatched"], 1);
  EXPECT_EQ(j["errors"], 1);
  EXPECT_EQ(j["skipped"], 0);
  EXPECT_EQ(j["percent"], 60.0);
  EXPECT_EQ(j["byFunction"]["SUM"]["total"], 1);
  EXPECT_EQ(j["byFunction"]["SUM"]["matched"], 1);
}

// A null fill means remove the fill, which differs from fill being absent.
TEST(ModelJson, StylePatchRoundTrip) {
  json patch = {{"bold", true},
                {"fill", nullptr},
                {"fontSize", 14},
                {"border", {{"left", {{"style", "thin"}, {"color", "#112233"}}}}}};
  StylePatch p = stylePatchFromJson(patch);
  EXPECT_EQ(p.bold, true);
  ASSERT_TRUE(p.fill);
  // The fill field is set, but to a removal, while italic, never named, stays unset.
  EXPECT_FALSE(*p.fill);
  EXPECT_FALSE(p.italic);
  // Converting back gives the input exactly, so unset fields are left out of the JSON.
  EXPECT_EQ(stylePatchToJson(p), patch);
  // An unknown border side and a non-numeric font size are refused.
  EXPECT_THROW(stylePatchFromJson(json{{"border", {{"diagonal", {{"style", "thin"}}}}}}), CommandError);
  EXPECT_THROW(stylePatchFromJson(json{{"fontSize", "big"}}), CommandError);
}

}  // namespace
}  // namespace ll
