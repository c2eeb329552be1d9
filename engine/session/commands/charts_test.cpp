// The chart commands as the UI sends them.
#include <gtest/gtest.h>

#include "engine/session/session.h"

namespace ll {
namespace {

// Sets up a Month/Sales table in A1:B4. The sales are typed as "$1,200", "900" and "12%" to show
// how the chart data reads each form.
struct ChartCommands : ::testing::Test {
  Session s;
  void SetUp() override {
    const char* cells[][2] = {{"A1", "Month"}, {"B1", "Sales"}, {"A2", "Jan"}, {"B2", "$1,200"},
                              {"A3", "Feb"},   {"B3", "900"},   {"A4", "Mar"}, {"B4", "12%"}};
    // Each cell goes through the setCellFromText command, so the setup runs as ordinary edits of
    // the session.
    for (auto& c : cells) s.run({{"op", "setCellFromText"}, {"sheet", "Sheet1"}, {"ref", c[0]}, {"text", c[1]}});
  }
  // Reads the first sheet's charts straight from the workbook, so each check sees the state left
  // by the last command.
  const std::vector<ChartModel>& charts() { return s.workbook().sheets[0].charts; }
};

TEST_F(ChartCommands, QuickChartIsOneUndoableEdit) {
  json sug = s.run({{"op", "suggestQuickChart"}, {"range", "A1:B4"}});
  EXPECT_EQ(sug["type"], "column");
  EXPECT_EQ(sug["reason"], "A column chart is a clear way to compare these values.");
  // The value series is the numbers under the header, B2:B4, and the sheet name is quoted.
  EXPECT_EQ(sug["valRefs"][0]["valRef"], "'Sheet1'!B2:B4");
  const size_t depth = s.undoDepth();
  s.run({{"op", "addQuickChart"}, {"range", "A1:B4"}});
  // The recommendation and the chart it makes count as one undo step.
  EXPECT_EQ(s.undoDepth(), depth + 1);
  ASSERT_EQ(charts().size(), 1u);
  EXPECT_TRUE(s.workbook().sheets[0].dirtyDrawings);

  json data = s.run({{"op", "buildChartData"}});
  ASSERT_EQ(data.size(), 1u);
  // "chart1:0" is the identity given to the first chart, and the later commands pick the chart by
  // it.
  EXPECT_EQ(data[0]["identity"], "chart1:0");
  EXPECT_EQ(data[0]["seriesNames"], json::array({"Sales"}));
  EXPECT_EQ(data[0]["points"].size(), 3u);
  // "$1,200" is plotted as 1200 and "12%" as 0.12.
  EXPECT_EQ(data[0]["points"][0]["values"][0], 1200);
  EXPECT_EQ(data[0]["points"][2]["values"][0], 0.12);

  // A plotted cell changes: the data follows.
  s.run({{"op", "setCellFromText"}, {"ref", "B3"}, {"text", "950"}});
  EXPECT_EQ(s.run({{"op", "buildChartData"}, {"chart", "chart1:0"}})["points"][1]["values"][0], 950);

  // The first undo reverts the edit of B3 and the second removes the chart.
  s.undo();
  s.undo();
  EXPECT_TRUE(charts().empty());
}

TEST_F(ChartCommands, NoTableIsRefusedAndChangesNothing) {
  // A column of labels alone gives no suggestion, so addQuickChart throws kNoTable instead of
  // making a chart.
  EXPECT_TRUE(s.run({{"op", "suggestQuickChart"}, {"range", "A1:A4"}}).is_null());
  const size_t depth = s.undoDepth();
  try {
    s.run({{"op", "addQuickChart"}, {"range", "A1:A4"}});
    FAIL() << "a table of labels alone made a chart";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Select a table of labels and numbers, then try Quick Chart again.");
  }
  // The refused edit leaves the undo depth as it was.
  EXPECT_EQ(s.undoDepth(), depth);
  EXPECT_TRUE(charts().empty());
}

TEST_F(ChartCommands, MoveResizeAndDeleteAreEditsOfTheChart) {
  s.run({{"op", "addQuickChart"}, {"range", "A1:B4"}});
  json anchors = s.run({{"op", "anchorFromPixels"}, {"x", 80}, {"y", 25}, {"width", 10}, {"height", 10}});
  EXPECT_EQ(anchors["from"], json({{"col", 1}, {"row", 1}, {"colOffPx", 10}, {"rowOffPx", 5}}));
  EXPECT_EQ(anchors["to"]["col"], 1);  // 40 px wide at least

  const size_t depth = s.undoDepth();
  // A move given in pixels is one undo step and sets dirtyAnchor on the chart.
  s.run({{"op", "moveChart"}, {"chart", "chart1:0"}, {"x", 80}, {"y", 25}, {"width", 300}, {"height", 200}});
  EXPECT_EQ(s.undoDepth(), depth + 1);
  EXPECT_EQ(charts()[0].from, (ChartAnchor{1, 1, 10, 5}));
  EXPECT_TRUE(charts()[0].dirtyAnchor);
  // Anchors returned by anchorFromPixels can be sent back unchanged as from and to.
  s.run({{"op", "moveChart"}, {"chart", "chart1:0"}, {"from", anchors["from"]}, {"to", anchors["to"]}});
  EXPECT_EQ(charts()[0].to.col, 1);
  // An identity that matches no chart throws from chartArg.
  EXPECT_THROW(s.run({{"op", "moveChart"}, {"chart", "chart9:0"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}),
               CommandError);
  // A column of -1 fails anchorArg's range check, so the move is refused.
  EXPECT_THROW(s.run({{"op", "moveChart"},
                      {"chart", "chart1:0"},
                      {"from", {{"col", -1}, {"row", 0}, {"colOffPx", 0}, {"rowOffPx", 0}}},
                      {"to", anchors["to"]}}),
               CommandError);

  s.run({{"op", "deleteChart"}, {"chart", "chart1:0"}});
  EXPECT_TRUE(charts().empty());
  // Undo brings the deleted chart back.
  s.undo();
  EXPECT_EQ(charts().size(), 1u);
}

}  // namespace
}  // namespace ll
