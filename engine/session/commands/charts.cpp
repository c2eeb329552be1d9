// Commands for charts: the quick-chart recommendation and creation, the
// data a chart draws, and moving, resizing and deleting a chart.
#include <cmath>

#include "engine/formula/charts.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/session.h"

namespace ll {

namespace {

constexpr const char* kNoTable = "Select a table of labels and numbers, then try Quick Chart again.";

template <class T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json anchorJson(const ChartAnchor& a) {
  return json{{"col", a.col}, {"row", a.row}, {"colOffPx", a.colOffPx}, {"rowOffPx", a.rowOffPx}};
}

ChartAnchor anchorArg(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_object()) throw CommandError(std::string("argument `") + name + "` must be an anchor");
  ChartAnchor a;
  a.col = argInt(v, "col");
  a.row = argInt(v, "row");
  a.colOffPx = argNumber(v, "colOffPx");
  a.rowOffPx = argNumber(v, "rowOffPx");
  if (a.col < 0 || a.col >= 18278 || a.row < 0 || a.row >= 1048576 || a.colOffPx < 0 || a.rowOffPx < 0 ||
      a.colOffPx > 1e6 || a.rowOffPx > 1e6)
    throw CommandError(std::string("argument `") + name + "` is outside the sheet");
  return a;
}

json suggestionJson(const QuickChartSuggestion& s) {
  json vals = json::array();
  for (const QuickChartValue& v : s.valRefs)
    vals.push_back(json{{"title", v.title}, {"titleRef", opt(v.titleRef)}, {"valRef", v.valRef}});
  return json{{"type", s.type}, {"title", s.title}, {"catRef", opt(s.catRef)}, {"valRefs", vals},
              {"reason", s.reason}};
}

json chartDataJson(const ChartData& d, const std::string& identity) {
  json points = json::array();
  for (const ChartPoint& p : d.points) {
    json values = json::array();
    for (const auto& v : p.values) values.push_back(v ? json(*v) : json(nullptr));
    points.push_back(json{{"label", p.label}, {"values", values}});
  }
  json colors = json::array();
  for (const auto& c : d.colors) colors.push_back(opt(c));
  return json{{"identity", identity}, {"title", d.title},   {"seriesNames", d.seriesNames},
              {"colors", colors},     {"points", points},   {"type", d.type}};
}

// The position of the chart named by args["chart"] (its identity).
size_t chartArg(const Sheet& sheet, const json& args) {
  std::string id = argString(args, "chart");
  for (size_t i = 0; i < sheet.charts.size(); ++i)
    if (chartIdentity(sheet.charts[i], i) == id) return i;
  throw CommandError("no chart " + id + " on sheet " + sheet.name);
}

}  // namespace

void registerChartCommands(CommandTable& t) {
  t.query("suggestQuickChart", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& sh = argSheet(wb, a);
    auto s = suggestQuickChart(wb, sh, argRange(a, "range"));
    return s ? suggestionJson(*s) : json(nullptr);
  });
  // The recommendation and the chart it makes, in one edit.
  t.edit("addQuickChart", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    auto s = suggestQuickChart(wb, sh, r);
    if (!s) throw CommandError(kNoTable);
    addQuickChart(sh, *s, r);
  });
  // {"sheet"?, "chart"?}: the data of one chart (by identity), or of every
  // chart of the sheet in order.
  t.query("buildChartData", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& sh = argSheet(wb, a);
    if (a.contains("chart") && !a["chart"].is_null()) {
      size_t i = chartArg(sh, a);
      return chartDataJson(buildChartData(wb, sh, sh.charts[i]), chartIdentity(sh.charts[i], i));
    }
    json all = json::array();
    for (size_t i = 0; i < sh.charts.size(); ++i)
      all.push_back(chartDataJson(buildChartData(wb, sh, sh.charts[i]), chartIdentity(sh.charts[i], i)));
    return all;
  });
  // What the chart layer draws: every chart of the sheet with its anchors
  // and data, in order, and the theme's first accents for series without a
  // colour of their own.
  t.query("sheetCharts", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& sh = argSheet(wb, a);
    json all = json::array();
    for (size_t i = 0; i < sh.charts.size(); ++i) {
      const ChartModel& ch = sh.charts[i];
      std::string identity = chartIdentity(ch, i);
      all.push_back(json{{"identity", identity},
                         {"type", ch.type},
                         {"from", anchorJson(ch.from)},
                         {"to", anchorJson(ch.to)},
                         {"data", chartDataJson(buildChartData(wb, sh, ch), identity)}});
    }
    const ThemeColors& th = wb.theme;
    return json{{"charts", all}, {"accents", {th.accent1, th.accent2, th.accent3, th.accent4}}};
  });
  t.query("anchorFromPixels", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& sh = argSheet(wb, a);
    auto [from, to] =
        anchorFromPixels(sh, argNumber(a, "x"), argNumber(a, "y"), argNumber(a, "width"), argNumber(a, "height"));
    return json{{"from", anchorJson(from)}, {"to", anchorJson(to)}};
  });
  // {"sheet"?, "chart": identity, and "from" and "to" anchors, or "x", "y",
  // "width", "height" in unzoomed sheet pixels}: one undoable move or resize.
  t.edit("moveChart", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    size_t i = chartArg(sh, a);
    ChartAnchor from, to;
    if (a.contains("from") || a.contains("to")) {
      from = anchorArg(a, "from");
      to = anchorArg(a, "to");
    } else {
      std::tie(from, to) =
          anchorFromPixels(sh, argNumber(a, "x"), argNumber(a, "y"), argNumber(a, "width"), argNumber(a, "height"));
    }
    ChartModel& ch = sh.charts[i];
    ch.from = from;
    ch.to = to;
    ch.dirtyAnchor = true;
    sh.dirtyDrawings = true;
  });
  t.edit("deleteChart", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    size_t i = chartArg(sh, a);
    sh.charts.erase(sh.charts.begin() + static_cast<long>(i));
    sh.dirtyDrawings = true;
  });
}

}  // namespace ll
