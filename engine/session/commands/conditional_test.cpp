// Conditional-format rules through session commands, as the UI and the CLI
// send them, and what the grid's window of cells shows for them.
#include <gtest/gtest.h>

#include "engine/session/session.h"

namespace ll {
namespace {

struct ConditionalCommands : ::testing::Test {
  Session s;
  void type(const char* ref, const char* text) {
    s.run({{"op", "setCellFromText"}, {"sheet", "Sheet1"}, {"ref", ref}, {"text", text}});
  }
  json run(json cmd) {
    cmd["sheet"] = "Sheet1";
    return s.run(cmd);
  }
  // A refused command either throws or answers {"ok": false}.
  bool refused(json cmd) {
    try {
      json out = run(std::move(cmd));
      return out.is_object() && out.contains("ok") && out["ok"] == false;
    } catch (const std::exception&) {
      return true;
    }
  }
  json at(const char* ref) { return run({{"op", "conditionalFormatAt"}, {"ref", ref}}); }
  // The window's entry for a cell, or null.
  json windowCell(const json& w, int r, int c) {
    for (const json& cell : w["cells"])
      if (cell["r"] == r && cell["c"] == c) return cell;
    return nullptr;
  }
};

TEST_F(ConditionalCommands, AddReplaceDeleteAndTheWindow) {
  for (int r = 1; r <= 5; ++r) type(("A" + std::to_string(r)).c_str(), std::to_string(r * 10).c_str());
  type("B1", "Placed");
  type("B2", "Offer");
  run({{"op", "addConditionalRule"},
       {"rule",
        {{"type", "dataBar"},
         {"thresholds", {{{"type", "min"}}, {{"type", "max"}}}},
         {"colors", {"#638EC6"}},
         {"ranges", {"A1:A5"}}}}});
  run({{"op", "addConditionalRule"},
       {"rule", {{"type", "expression"}, {"formula", "=$B1=\"Placed\""}, {"dxf", {{"fill", "#C6EFCE"}}}, {"ranges", {"A1:B5"}}}}});
  json rules = run({{"op", "conditionalRules"}});
  ASSERT_EQ(rules.size(), 2u);
  // The rule added last comes first.
  EXPECT_EQ(rules[1]["type"], "expression");
  EXPECT_EQ(rules[1]["priority"], 1);
  EXPECT_EQ(rules[1]["formula"], "$B1=\"Placed\"");
  EXPECT_EQ(rules[0]["priority"], 2);

  EXPECT_EQ(at("A1")["style"]["fill"], "#C6EFCE");
  EXPECT_EQ(at("A2")["style"]["fill"], nullptr);
  EXPECT_NEAR(at("A3")["extras"]["bar"]["length"].get<double>(), 0.5, 1e-9);

  // The window carries the drawn extras, and the empty cells a rule formats.
  json w = run({{"op", "viewCells"}, {"range", "A1:C6"}});
  EXPECT_EQ(windowCell(w, 1, 1)["x"]["bar"]["color"], "#638EC6");
  EXPECT_EQ(w["styles"][windowCell(w, 1, 2)["s"].get<int>()]["fill"], "#C6EFCE");
  EXPECT_FALSE(windowCell(w, 2, 2).contains("x"));
  EXPECT_TRUE(windowCell(w, 6, 1).is_null());  // outside every rule

  // An edited rule keeps its place; the window follows the new workbook.
  run({{"op", "replaceConditionalRule"},
       {"index", 1},
       {"rule", {{"type", "containsText"}, {"operator", "containsText"}, {"text", "offer"}, {"dxf", {{"fill", "#FFEB9C"}}}, {"ranges", {"B1:B5"}}}}});
  EXPECT_EQ(run({{"op", "conditionalRules"}})[1]["priority"], 1);
  EXPECT_EQ(at("B2")["style"]["fill"], "#FFEB9C");
  EXPECT_EQ(at("B1")["style"]["fill"], nullptr);
  json w2 = run({{"op", "viewCells"}, {"range", "A1:C6"}});
  EXPECT_EQ(w2["styles"][windowCell(w2, 2, 2)["s"].get<int>()]["fill"], "#FFEB9C");

  run({{"op", "deleteConditionalRule"}, {"index", 0}});
  EXPECT_EQ(run({{"op", "conditionalRules"}}).size(), 1u);
  EXPECT_TRUE(at("A3")["extras"].is_null());
  // Each change is one undo step.
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(at("A3")["extras"].is_null());
}

TEST_F(ConditionalCommands, BadRulesAreRefusedWithoutACommit) {
  const size_t depth = s.undoDepth();
  const std::vector<json> bad = {
      {{"type", "sparkles"}, {"ranges", {"A1"}}},
      {{"type", "cellIs"}, {"operator", "greaterThan"}, {"ranges", {"A1"}}},
      {{"type", "cellIs"}, {"operator", "between"}, {"formula", "1"}, {"ranges", {"A1"}}},
      {{"type", "expression"}, {"formula", "A1>1"}},
      {{"type", "expression"}, {"formula", "A1>1"}, {"ranges", {"not a range"}}},
      {{"type", "colorScale"}, {"thresholds", {{{"type", "min"}}, {{"type", "max"}}}}, {"colors", {"#000000"}}, {"ranges", {"A1"}}},
      {{"type", "dataBar"}, {"thresholds", {{{"type", "min"}}}}, {"ranges", {"A1"}}},
      {{"type", "top10"}, {"rank", "ten"}, {"ranges", {"A1"}}},
  };
  for (const json& rule : bad) {
    EXPECT_TRUE(refused({{"op", "addConditionalRule"}, {"rule", rule}})) << rule.dump();
  }
  EXPECT_TRUE(refused({{"op", "deleteConditionalRule"}, {"index", 0}}));
  EXPECT_EQ(s.undoDepth(), depth);
  EXPECT_TRUE(run({{"op", "conditionalRules"}}).empty());
}

}  // namespace
}  // namespace ll
