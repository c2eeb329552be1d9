// Conditional-format rules: list, add, replace and delete rules of any type,
// and what the rules make of a cell.
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/conditional_view.h"
#include "engine/session/model_json.h"

namespace ll {

namespace {

size_t ruleIndex(const Sheet& s, const json& a) {
  int i = argInt(a, "index");
  if (i < 0 || static_cast<size_t>(i) >= s.cf.size()) throw CommandError("no rule " + std::to_string(i));
  return static_cast<size_t>(i);
}

}  // namespace

void registerConditionalCommands(CommandTable& t) {
  t.query("conditionalRules", [](const Session&, const Workbook& wb, const json& a) {
    json out = json::array();
    for (const ConditionalRule& r : argSheet(wb, a).cf) out.push_back(conditionalRuleToJson(r));
    return out;
  });
  // A new rule takes the highest precedence, as in Excel.
  t.edit("addConditionalRule", [](Workbook& wb, const json& a) {
    addConditionalRule(argSheet(wb, a), conditionalRuleFromJson(arg(a, "rule")));
  });
  // An edited rule keeps its place among the others.
  t.edit("replaceConditionalRule", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    const size_t i = ruleIndex(s, a);
    ConditionalRule r = conditionalRuleFromJson(arg(a, "rule"));
    r.priority = s.cf[i].priority;
    s.cf[i] = std::move(r);
    s.dirtyCf = true;
  });
  t.edit("deleteConditionalRule", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    s.cf.erase(s.cf.begin() + static_cast<std::ptrdiff_t>(ruleIndex(s, a)));
    s.dirtyCf = true;
  });
  t.query("conditionalFormatAt", [](const Session& session, const Workbook& wb, const json& a) {
    auto [row, col] = argCell(a, "ref");
    auto overlay = overlayFor(session, wb, argSheetIndex(wb, a));
    CfDisplay d = overlay->at(row, col);
    return json{{"style", styleToJson(d.style)}, {"extras", conditionalExtrasJson(d)}};
  });
}

}  // namespace ll
