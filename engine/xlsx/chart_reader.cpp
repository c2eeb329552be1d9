// Chart parts and the drawing anchors that place them on a sheet.
#include <cctype>
#include <cmath>

#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/styles_reader.h"

namespace ll {

namespace {

// Anchor offsets are given in EMUs; they are divided by this and rounded to whole pixels, so an
// offset of 19050 becomes 2 pixels.
constexpr double kEmuPerPixel = 9525;

// Compares character by character after tolower, so ".XML" and "Chart" match in any case. A suffix
// longer than s never matches.
bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

// The formula text of a series child (tx, cat, val); none when it has none.
std::optional<std::string> seriesRef(XmlNode child) {
  if (!child) return std::nullopt;
  XmlNode src;
  // Takes the first of these source kinds present, in this order, and looks for the formula inside
  // it. Without one, or with no formula in it, a formula directly under the child is searched for
  // instead.
  for (const char* kind : {"numRef", "numLit", "strRef", "strLit"})
    if ((src = xmlChild(child, kind))) break;
  XmlNode f = src ? xmlFind(src, "f") : XmlNode();
  if (!f) f = xmlFind(child, "f");
  if (!f) return std::nullopt;
  std::string text = xmlText(f);
  // An empty formula counts as none, like a missing one.
  if (text.empty()) return std::nullopt;
  return text;
}

// Maps a scheme name to its theme slot, 0 for dk1 up to 9 for accent6. With accentsOnly the search
// starts at accent1, so dk1, lt1, dk2 and lt2 give none, as do unknown names.
std::optional<std::string> schemeSlot(const ThemeColors& theme, std::string_view name, bool accentsOnly) {
  static const char* names[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
                                "accent6"};
  for (int i = accentsOnly ? 4 : 0; i < 10; ++i)
    if (name == names[i]) return theme.at(i);
  return std::nullopt;
}

// Searches the series' spPr when it has one, otherwise the whole series element. An srgbClr wins
// over a schemeClr, and each search takes the first element carrying a val attribute. Outside
// spPr, only accent slots are accepted.
std::optional<std::string> seriesColor(XmlNode ser, const ThemeColors& theme) {
  auto firstWithVal = [](XmlNode in, const char* name) {
    for (XmlNode n : xmlFindAll(in, name))
      if (n.attribute("val")) return n;
    return XmlNode();
  };
  XmlNode scope = xmlChild(ser, "spPr");
  bool inSpPr = static_cast<bool>(scope);
  if (!scope) scope = ser;
  if (XmlNode rgb = firstWithVal(scope, "srgbClr")) return resolveColor(rgb, theme, std::nullopt);
  if (XmlNode scheme = firstWithVal(scope, "schemeClr"))
    return schemeSlot(theme, scheme.attribute("val").value(), !inSpPr);
  return std::nullopt;
}

// "chart" + digits from a target such as "../charts/chart12.xml"; empty when it is not one.
std::string chartKeyOf(std::string_view target) {
  if (!endsWithIgnoreCase(target, ".xml")) return {};
  std::string_view stem = target.substr(0, target.size() - 4);
  size_t d = stem.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(stem[d - 1]))) --d;
  if (d == stem.size() || !endsWithIgnoreCase(stem.substr(0, d), "chart")) return {};
  return "chart" + std::string(stem.substr(d));
}

// A missing col or row reads as 0, and a missing offset as 0 pixels.
std::optional<ChartAnchor> anchorPoint(XmlNode point) {
  if (!point) return std::nullopt;
  ChartAnchor a;
  a.col = xlsx_util::toInt(xmlText(xmlChild(point, "col"))).value_or(0);
  a.row = xlsx_util::toInt(xmlText(xmlChild(point, "row"))).value_or(0);
  a.colOffPx = std::round(xlsx_util::toNumber(xmlText(xmlChild(point, "colOff"))).value_or(0) / kEmuPerPixel);
  a.rowOffPx = std::round(xlsx_util::toNumber(xmlText(xmlChild(point, "rowOff"))).value_or(0) / kEmuPerPixel);
  return a;
}

// The formula is upper-cased before the search, so "#ref!" counts too.
bool containsRefError(const std::string& s) {
  std::string u = toUpper(s);
  return u.find("#REF!") != std::string::npos;
}

}  // namespace

std::string chartKeyOfPath(std::string_view path) { return chartKeyOf(path); }

// Each plotArea element whose name ends in "Chart" resets type and series, so with several such
// elements the last one decides. A grouping from an earlier element stays when a later one has
// none. Kinds other than bar and line give "unknown".
ChartModel readChartPart(std::string_view xml, const std::string& id, const ThemeColors& theme) {
  ChartModel chart;
  chart.id = id;
  chart.type = "unknown";
  pugi::xml_document doc;
  parseXml(doc, xml);
  XmlNode plot = xmlFind(doc, "plotArea");
  for (XmlNode kind = plot.first_child(); kind; kind = kind.next_sibling()) {
    if (kind.type() != pugi::node_element || !endsWithIgnoreCase(localName(kind), "Chart")) continue;
    std::string_view name = localName(kind);
    if (name == "barChart" || name == "bar3DChart")
      chart.type = xmlAttrOr(xmlChild(kind, "barDir"), "val") == "bar" ? "bar" : "column";
    else if (name == "lineChart" || name == "line3DChart")
      chart.type = "line";
    else
      chart.type = "unknown";
    if (XmlNode g = xmlChild(kind, "grouping")) chart.grouping = xmlAttrOr(g, "val");
    chart.series.clear();
    for (XmlNode ser : xmlChildren(kind, "ser")) {
      ChartSeries s;
      // A missing or unreadable idx gives 0.
      s.idx = xlsx_util::toInt(xmlAttrOr(xmlChild(ser, "idx"), "val")).value_or(0);
      s.titleRef = seriesRef(xmlChild(ser, "tx"));
      s.catRef = seriesRef(xmlChild(ser, "cat"));
      s.valRef = seriesRef(xmlChild(ser, "val"));
      s.color = seriesColor(ser, theme);
      chart.series.push_back(std::move(s));
    }
  }
  return chart;
}

// Yields one copy of a parsed chart for each usable anchor, carrying that anchor's placement.
std::vector<ChartModel> readDrawingCharts(std::string_view drawingXml,
                                          const std::map<std::string, std::string>& drawingRels,
                                          const std::map<std::string, ChartModel>& chartsByKey,
                                          const std::string& drawingPath) {
  std::vector<ChartModel> placed;
  pugi::xml_document doc;
  parseXml(doc, drawingXml);
  int anchorIndex = -1;
  for (XmlNode anchor = xmlRoot(doc).first_child(); anchor; anchor = anchor.next_sibling()) {
    if (anchor.type() != pugi::node_element) continue;
    std::string_view kind = localName(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    // Counts every anchor of the three kinds, including those skipped below, so anchorIndex is the
    // anchor's position among them in the drawing.
    ++anchorIndex;
    auto from = anchorPoint(xmlChild(anchor, "from"));
    // An anchor without a from point, such as an absoluteAnchor, is skipped. A missing to point
    // repeats from.
    if (!from) continue;
    ChartAnchor to = anchorPoint(xmlChild(anchor, "to")).value_or(*from);

    std::string key;
    // Of several chart references in one anchor, the last one that resolves through the
    // relationships to a chart key is used.
    for (XmlNode c : xmlFindAll(anchor, "chart")) {
      auto rid = xmlAttr(c, "id");
      if (!rid) continue;
      auto rel = drawingRels.find(*rid);
      if (rel == drawingRels.end()) continue;
      if (std::string k = chartKeyOf(rel->second); !k.empty()) key = k;
    }
    if (key.empty()) continue;
    auto chart = chartsByKey.find(key);
    if (chart == chartsByKey.end()) continue;
    // A chart is placed only if at least one of its series has a value formula free of #REF!.
    bool hasData = false;
    for (const auto& s : chart->second.series)
      if (s.valRef && !containsRefError(*s.valRef)) hasData = true;
    if (!hasData) continue;

    // Anchors count as duplicates when their from and to cells match; offsets are not compared,
    // and the first anchor is kept.
    bool duplicate = false;
    for (const auto& p : placed)
      if (p.from.col == from->col && p.from.row == from->row && p.to.col == to.col && p.to.row == to.row)
        duplicate = true;
    if (duplicate) continue;
    ChartModel c = chart->second;
    c.from = *from;
    c.to = to;
    c.drawingPath = drawingPath;
    c.anchorIndex = anchorIndex;
    placed.push_back(std::move(c));
  }
  return placed;
}

}  // namespace ll
