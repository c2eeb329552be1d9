// Conditional formatting rules of a worksheet.
#include <algorithm>
#include <cctype>

#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/styles_reader.h"

namespace ll {

namespace {

// "A1" or "A1:B2"; none when the first reference does not parse. A second
// reference that does not parse is taken to equal the first.
std::optional<RangeRect> sqrefPiece(std::string_view piece) {
  size_t colon = piece.find(':');
  auto a = tryParseA1(piece.substr(0, colon));
  if (!a) return std::nullopt;
  std::optional<CellRef> b;
  if (colon != std::string_view::npos) b = tryParseA1(piece.substr(colon + 1));
  if (!b) b = a;
  return RangeRect{a->row, a->col, b->row, b->col};
}

}  // namespace

std::vector<RangeRect> parseSqref(std::string_view sqref) {
  std::vector<RangeRect> out;
  size_t i = 0;
  while (i < sqref.size()) {
    while (i < sqref.size() && std::isspace(static_cast<unsigned char>(sqref[i]))) ++i;
    size_t j = i;
    while (j < sqref.size() && !std::isspace(static_cast<unsigned char>(sqref[j]))) ++j;
    if (j > i)
      if (auto r = sqrefPiece(sqref.substr(i, j - i))) out.push_back(*r);
    i = j;
  }
  return out;
}

namespace {

bool knownRuleType(const std::string& t) {
  static const char* const kTypes[] = {"cellIs",          "expression",        "top10",          "aboveAverage",
                                       "containsText",    "notContainsText",   "beginsWith",     "endsWith",
                                       "containsBlanks",  "notContainsBlanks", "containsErrors", "notContainsErrors",
                                       "duplicateValues", "uniqueValues",      "timePeriod",     "colorScale",
                                       "dataBar",         "iconSet"};
  return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

std::vector<CfThreshold> readThresholds(XmlNode parent) {
  std::vector<CfThreshold> out;
  for (XmlNode v : xmlChildren(parent, "cfvo")) {
    CfThreshold t;
    t.type = xmlAttrOr(v, "type");
    t.val = xmlAttr(v, "val");
    // A threshold may carry its formula as a child (the 2010 form).
    if (!t.val)
      if (XmlNode f = xmlChild(v, "f")) t.val = xmlText(f);
    if (auto gte = xmlAttr(v, "gte")) t.gte = xlsx_util::isOneOrTrue(*gte);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

std::vector<ConditionalRule> readConditionalFormats(XmlNode worksheetRoot, const std::vector<StylePatch>& dxfs,
                                                    const ThemeColors& theme) {
  std::vector<ConditionalRule> rules;
  for (XmlNode cf : xmlChildren(worksheetRoot, "conditionalFormatting")) {
    std::vector<RangeRect> ranges = parseSqref(xmlAttrOr(cf, "sqref"));
    for (XmlNode r : xmlChildren(cf, "cfRule")) {
      ConditionalRule rule;
      std::string type = xmlAttrOr(r, "type");
      rule.type = knownRuleType(type) ? type : "other";
      rule.op = xmlAttr(r, "operator");
      std::vector<XmlNode> formulas = xmlChildren(r, "formula");
      if (formulas.size() > 0) rule.formula = trim(xmlText(formulas[0]));
      if (formulas.size() > 1) rule.formula2 = trim(xmlText(formulas[1]));
      if (auto rank = xmlAttr(r, "rank")) rule.rank = xlsx_util::toNumber(*rank);
      rule.percent = xlsx_util::isOneOrTrue(xmlAttrOr(r, "percent"));
      rule.bottom = xlsx_util::isOneOrTrue(xmlAttrOr(r, "bottom"));
      rule.priority = xlsx_util::toNumber(xmlAttrOr(r, "priority")).value_or(0);
      rule.stopIfTrue = xlsx_util::isOneOrTrue(xmlAttrOr(r, "stopIfTrue"));
      if (auto id = xlsx_util::toInt(xmlAttrOr(r, "dxfId")); id && *id >= 0 && static_cast<size_t>(*id) < dxfs.size())
        rule.dxf = dxfs[*id];
      rule.text = xmlAttr(r, "text");
      rule.timePeriod = xmlAttr(r, "timePeriod");
      if (auto a = xmlAttr(r, "aboveAverage")) rule.aboveAverage = xlsx_util::isOneOrTrue(*a);
      rule.equalAverage = xlsx_util::isOneOrTrue(xmlAttrOr(r, "equalAverage"));
      if (auto sd = xmlAttr(r, "stdDev")) rule.stdDev = xlsx_util::toInt(*sd);
      if (XmlNode scale = xmlChild(r, "colorScale")) {
        rule.thresholds = readThresholds(scale);
        for (XmlNode c : xmlChildren(scale, "color"))
          rule.colors.push_back(resolveColor(c, theme, std::string("#000000")).value_or("#000000"));
      } else if (XmlNode bar = xmlChild(r, "dataBar")) {
        rule.thresholds = readThresholds(bar);
        if (XmlNode c = xmlChild(bar, "color"))
          rule.colors.push_back(resolveColor(c, theme, std::string("#638EC6")).value_or("#638EC6"));
        if (auto v = xmlAttr(bar, "showValue")) rule.showValue = xlsx_util::isOneOrTrue(*v);
        if (auto v = xmlAttr(bar, "minLength")) rule.minLength = xlsx_util::toInt(*v);
        if (auto v = xmlAttr(bar, "maxLength")) rule.maxLength = xlsx_util::toInt(*v);
      } else if (XmlNode icons = xmlChild(r, "iconSet")) {
        rule.thresholds = readThresholds(icons);
        if (auto v = xmlAttr(icons, "iconSet")) rule.iconSet = *v;
        if (auto v = xmlAttr(icons, "showValue")) rule.showValue = xlsx_util::isOneOrTrue(*v);
        rule.reverse = xlsx_util::isOneOrTrue(xmlAttrOr(icons, "reverse"));
      }
      rule.ranges = ranges;
      rules.push_back(std::move(rule));
    }
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalRule& a, const ConditionalRule& b) { return a.priority < b.priority; });
  return rules;
}

}  // namespace ll
