// The formatting commands as the UI sends them: one session command, one commit.
#include <gtest/gtest.h>

#include "engine/session/session.h"

namespace ll {
namespace {

// Every command is sent for Sheet1, and shown reads the displayed style, conditional formats
// included.
struct FormatCommands : ::testing::Test {
  Session s;
  void type(const char* ref, const char* text) {
    s.run({{"op", "setCellFromText"}, {"sheet", "Sheet1"}, {"ref", ref}, {"text", text}});
  }
  json shown(const char* cell) { return s.run({{"op", "displayedStyle"}, {"sheet", "Sheet1"}, {"cell", cell}}); }
  // Overwrites any sheet key already in cmd.
  void run(json cmd) {
    cmd["sheet"] = "Sheet1";
    s.run(cmd);
  }
};

TEST_F(FormatCommands, EachCommandIsOneUndoableCommit) {
  type("A1", "5");
  // The depth rises by exactly one for a toggle over four cells, so the toggle is a single commit.
  const size_t depth = s.undoDepth();
  run({{"op", "toggleBold"}, {"range", "A1:B2"}});
  EXPECT_EQ(s.undoDepth(), depth + 1);
  EXPECT_EQ(shown("B2")["bold"], true);
  // The active cell A1 is bold, so the toggle turns bold off across both rectangles, including D4,
  // which was never bold.
  run({{"op", "toggleBold"}, {"ranges", {"D4", "A1:B2"}}, {"active", "A1"}});
  EXPECT_EQ(shown("B2")["bold"], false);
  EXPECT_EQ(shown("D4")["bold"], false);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(shown("B2")["bold"], true);
  // The workbook stays dirty after the undo.
  EXPECT_TRUE(s.workbook().dirty);
}

TEST_F(FormatCommands, PatchCommands) {
  struct Row {
    json cmd;
    const char* field;
    json want;
  };
  // The rows run in order on the same cell B2, and each row sees what the earlier rows left.
  // Decrease starts from the 72 left by the rows above. The stepDecimals rows step the currency
  // format set just before them.
  const std::vector<Row> rows = {
      {{{"op", "setFontName"}, {"name", "Georgia"}}, "fontName", "Georgia"},
      {{{"op", "setFontSize"}, {"size", 72}}, "fontSize", 72},
      {{{"op", "increaseFontSize"}}, "fontSize", 72},
      {{{"op", "decreaseFontSize"}}, "fontSize", 71},
      {{{"op", "setFontColor"}, {"color", "#FF0000"}}, "fontColor", "#FF0000"},
      {{{"op", "setFillColor"}, {"color", "#FFFF00"}}, "fill", "#FFFF00"},
      {{{"op", "setFillColor"}, {"color", nullptr}}, "fill", nullptr},
      {{{"op", "setHAlign"}, {"align", "right"}}, "hAlign", "right"},
      {{{"op", "setVAlign"}, {"align", "top"}}, "vAlign", "top"},
      {{{"op", "toggleWrap"}}, "wrap", true},
      {{{"op", "toggleItalic"}}, "italic", true},
      {{{"op", "toggleUnderline"}}, "underline", true},
      {{{"op", "toggleStrike"}}, "strike", true},
      {{{"op", "setNumberFormat"}, {"preset", "currency"}}, "numFmt", "\"$\"#,##0.00"},
      {{{"op", "stepDecimals"}, {"direction", 1}}, "numFmt", "\"$\"#,##0.000"},
      {{{"op", "stepDecimals"}, {"direction", 1}}, "numFmtId", 164},
      {{{"op", "setNumberFormat"}, {"fmt", "0%"}, {"fmtId", 9}}, "numFmtId", 9},
      {{{"op", "applyCellStyle"}, {"name", "Bad"}}, "fill", "#FFC7CE"},
  };
  for (const Row& r : rows) {
    json cmd = r.cmd;
    // Every row targets B2, and the dumped command identifies which row failed.
    cmd["range"] = "B2";
    run(cmd);
    EXPECT_EQ(shown("B2")[r.field], r.want) << r.cmd.dump();
  }
}

TEST_F(FormatCommands, BordersMergeRulesAndPainter) {
  run({{"op", "applyBorderPreset"}, {"range", "A1:C3"}, {"preset", "outside"}});
  // An outside border on A1:C3 gives the corner A1 two sides and the centre B2 none.
  EXPECT_EQ(shown("A1")["border"].size(), 2u);
  EXPECT_TRUE(shown("B2")["border"].empty());
  run({{"op", "mergeAndCenter"}, {"range", "E1:F2"}});
  EXPECT_EQ(s.workbook().sheets[0].merges.size(), 1u);
  EXPECT_EQ(shown("E1")["hAlign"], "center");

  type("H1", "11");
  // H1 holds 11, which is greater than 10, so the rule's fill shows.
  run({{"op", "addQuickRule"}, {"range", "H1:H5"}, {"choice", "gt"}, {"value", "10"}});
  EXPECT_EQ(shown("H1")["fill"], "#FFC7CE");
  // Clearing at H3 alone also removes the fill shown on H1.
  run({{"op", "addQuickRule"}, {"range", "H3"}, {"choice", "clear"}});
  EXPECT_EQ(shown("H1")["fill"], nullptr);

  // The displayed style's JSON is fed straight back to the painter, so styleFromJson must accept
  // what displayedStyle returns, and the painted cell must read back identical.
  json painted = shown("A1");
  painted["bold"] = true;
  run({{"op", "applyFormatPainter"}, {"cell", "J9"}, {"style", painted}});
  EXPECT_EQ(shown("J9"), painted);
}

// The style the ribbon shows and the toggles start from is the one the grid
// draws: formula rules, cellIs against a reference, precedence by priority,
// and rules over empty positions.
TEST_F(FormatCommands, DisplayedStyleAndTogglesFollowTheRulesAsDrawn) {
  type("A1", "50");
  type("A2", "5");
  // E1 is the threshold, 10. The expression rule makes A1 (50) bold with a red fill, and the
  // cellIs rule makes A2 (5) green.
  type("E1", "10");
  auto rule = [&](json r) { run({{"op", "addConditionalRule"}, {"rule", std::move(r)}}); };
  rule({{"type", "expression"}, {"formula", "$A1>$E$1"}, {"dxf", {{"bold", true}, {"fill", "#FF0000"}}},
        {"ranges", {"A1:A3"}}});
  // Added later, so first in precedence: its fill wins where both match.
  rule({{"type", "cellIs"}, {"operator", "lessThan"}, {"formula", "$E$1"}, {"dxf", {{"fill", "#00B050"}}},
        {"ranges", {"A1:A3"}}});
  rule({{"type", "containsBlanks"}, {"dxf", {{"fill", "#FFFF00"}}}, {"ranges", {"C1:C3"}}});
  struct Case {
    const char* cell;
    json fill, bold;
  } cases[] = {
      {"A1", "#FF0000", true},   // 50 > 10
      {"A2", "#00B050", false},  // 5 < 10
      {"C2", "#FFFF00", false},  // an empty position the rule covers
      {"D2", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.cell)["fill"], c.fill) << c.cell;
    EXPECT_EQ(shown(c.cell)["bold"], c.bold) << c.cell;
  }
  // Bold shows on A1 through the rule, so Bold turns it off: the stored
  // style says not bold (the rule still draws it bold).
  run({{"op", "toggleBold"}, {"range", "A1"}});
  const Workbook& wb = s.workbook();
  const Cell* a1 = wb.sheets[0].cell(1, 1);
  ASSERT_NE(a1, nullptr);
  // The toggle started from the displayed bold, so it stored bold off.
  EXPECT_FALSE(styleAt(wb, a1->styleId).bold);
  EXPECT_EQ(shown("A1")["bold"], true);
  // On A2 nothing draws it bold, so Bold turns it on.
  run({{"op", "toggleBold"}, {"range", "A2"}});
  EXPECT_TRUE(styleAt(s.workbook(), s.workbook().sheets[0].cell(2, 1)->styleId).bold);
}

TEST_F(FormatCommands, BadArgumentsAreRefusedWithoutACommit) {
  // Every command below throws, and the undo depth stays unchanged, so no commit is made.
  const size_t depth = s.undoDepth();
  const std::vector<json> bad = {
      {{"op", "applyBorderPreset"}, {"range", "A1"}, {"preset", "diagonal"}},
      {{"op", "addQuickRule"}, {"range", "A1"}, {"choice", "gt"}},
      {{"op", "addQuickRule"}, {"range", "A1"}, {"choice", "between"}, {"value", "1"}},
      {{"op", "applyCellStyle"}, {"range", "A1"}, {"name", "Nope"}},
      {{"op", "setNumberFormat"}, {"range", "A1"}, {"preset", "nope"}},
      {{"op", "stepDecimals"}, {"range", "A1"}, {"direction", 2}},
      {{"op", "setHAlign"}, {"range", "A1"}, {"align", "middle"}},
      {{"op", "toggleBold"}, {"ranges", json::array()}},
      {{"op", "toggleBold"}, {"ranges", {"A1:ZZZZZ"}}},
  };
  for (json cmd : bad) {
    cmd["sheet"] = "Sheet1";
    EXPECT_THROW(s.run(cmd), CommandError) << cmd.dump();
  }
  EXPECT_EQ(s.undoDepth(), depth);
}

TEST_F(FormatCommands, Queries) {
  // 0.125 is 12.5%, which shows as 13% with no decimals.
  EXPECT_EQ(s.run({{"op", "formatValue"}, {"value", 0.125}, {"code", "0%"}}), "13%");
  EXPECT_EQ(s.run({{"op", "formatValue"}, {"value", {{"error", "#N/A"}}}, {"code", "0"}}), "#N/A");
  const json choices = s.run({{"op", "formatChoices"}});
  // These checks pin the order of the catalogue lists as the UI receives them.
  EXPECT_EQ(choices["fillSwatches"][0], nullptr);
  EXPECT_EQ(choices["numberFormatPresets"][2]["fmtId"], 164);
  EXPECT_EQ(choices["borderPresets"][7]["label"], "Thick Bottom");
}

}  // namespace
}  // namespace ll
