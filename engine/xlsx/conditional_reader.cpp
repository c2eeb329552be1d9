// Conditional formatting rules of a worksheet.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "engine/model/address.h"
#include "engine/xlsx/conditional_writer.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/styles_reader.h"

namespace ll {

namespace {

// "A1" or "A1:B2"; none when the first reference does not parse. A second
// reference that does not parse is taken to equal the first.
std::optional<RangeRect> sqrefPiece(std::string_view piece) {
  // "A1" alone gives a rectangle whose two corners are the same cell, and so does "A1:" followed
  // by junk.
  size_t colon = piece.find(':');
  auto a = tryParseA1(piece.substr(0, colon));
  if (!a) return std::nullopt;
  std::optional<CellRef> b;
  if (colon != std::string_view::npos) b = tryParseA1(piece.substr(colon + 1));
  if (!b) b = a;
  return RangeRect{a->row, a->col, b->row, b->col};
}

}  // namespace

// Pieces are separated by white space. A piece that does not parse is dropped without notice, so
// an empty or fully unreadable sqref gives an empty vector; "A1 B2:C3" gives two rectangles.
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

// Unknown types are stored as "other" (see readConditionalFormats); the element's XML is still
// kept in source.
bool knownRuleType(const std::string& t) {
  static const char* const kTypes[] = {"cellIs",          "expression",        "top10",          "aboveAverage",
                                       "containsText",    "notContainsText",   "beginsWith",     "endsWith",
                                       "containsBlanks",  "notContainsBlanks", "containsErrors", "notContainsErrors",
                                       "duplicateValues", "uniqueValues",      "timePeriod",     "colorScale",
                                       "dataBar",         "iconSet"};
  return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

// A val attribute wins over a child <f>. gte is only set when the attribute is present, so a
// missing one keeps CfThreshold's default.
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

// "x14:cfRule" gives "x14"; an unprefixed name gives the empty prefix, which stands for the
// default namespace.
std::string_view prefixOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// Unprefixed elements add the empty prefix. Unprefixed attributes add nothing, since they are in
// no namespace, and xmlns declarations are skipped because they declare prefixes rather than use
// them.
void usedPrefixes(XmlNode n, std::set<std::string>& out) {
  out.emplace(prefixOf(n.name()));
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (name == "xmlns" || name.starts_with("xmlns:")) continue;
    if (const std::string_view p = prefixOf(name); !p.empty()) out.emplace(p);
  }
  for (XmlNode c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) usedPrefixes(c, out);
}

// The element as text that stands on its own: every namespace prefix it
// uses is declared on it (the nearest declaration in scope), except the
// default namespace of the part's root, which the part it goes back to has.
std::string standalone(XmlNode el) {
  // The element is copied into a fresh document. Each used prefix not declared on the element
  // itself takes the nearest ancestor's declaration; the walk stops at the first one found, so
  // inner declarations shadow outer ones. A prefix declared nowhere stays undeclared.
  std::set<std::string> used;
  usedPrefixes(el, used);
  pugi::xml_document doc;
  XmlNode copy = doc.append_copy(el);
  // The part's root element is the document's first element child; any leading non-elements are
  // skipped.
  XmlNode root = el.root().first_child();
  while (root && root.type() != pugi::node_element) root = root.next_sibling();
  for (const std::string& prefix : used) {
    const std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (el.attribute(decl.c_str())) continue;
    for (XmlNode up = el.parent(); up; up = up.parent()) {
      if (pugi::xml_attribute a = up.attribute(decl.c_str())) {
        if (!(prefix.empty() && up == root)) copy.append_attribute(decl.c_str()).set_value(a.value());
        break;
      }
    }
  }
  std::ostringstream out;
  // Raw output with no XML declaration, so the text can be placed inside another part as it is.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// The id a rule's own extension list gives its Excel 2010 twin.
std::string extensionId(XmlNode rule) {
  // Only the first ext that has an id child is used; the result is empty when there is none.
  for (XmlNode ext : xmlChildren(xmlChild(rule, "extLst"), "ext"))
    if (XmlNode id = xmlChild(ext, "id")) return xmlText(id);
  return {};
}

}  // namespace

std::vector<ConditionalRule> readConditionalFormats(XmlNode worksheetRoot, const std::vector<StylePatch>& dxfs,
                                                    const ThemeColors& theme) {
  std::vector<ConditionalRule> rules;
  // Indexed in step with the rules from the main list. Rules that are only in the extension list
  // are appended later, so the first ids.size() rules still line up with ids.
  std::vector<std::string> ids;  // per rule read, the id of its extension twin
  for (XmlNode cf : xmlChildren(worksheetRoot, "conditionalFormatting")) {
    // All rules of one conditionalFormatting element share its ranges.
    std::vector<RangeRect> ranges = parseSqref(xmlAttrOr(cf, "sqref"));
    for (XmlNode r : xmlChildren(cf, "cfRule")) {
      ConditionalRule rule;
      std::string type = xmlAttrOr(r, "type");
      rule.type = knownRuleType(type) ? type : "other";
      rule.op = xmlAttr(r, "operator");
      std::vector<XmlNode> formulas = xmlChildren(r, "formula");
      // The first formula goes to formula and the second, for example the upper bound of
      // "between", to formula2; any further formula elements are ignored.
      if (formulas.size() > 0) rule.formula = trim(xmlText(formulas[0]));
      if (formulas.size() > 1) rule.formula2 = trim(xmlText(formulas[1]));
      if (auto rank = xmlAttr(r, "rank")) rule.rank = xlsx_util::toNumber(*rank);
      rule.percent = xlsx_util::isOneOrTrue(xmlAttrOr(r, "percent"));
      rule.bottom = xlsx_util::isOneOrTrue(xmlAttrOr(r, "bottom"));
      // A rule without a priority sorts as 0.
      rule.priority = xlsx_util::toNumber(xmlAttrOr(r, "priority")).value_or(0);
      rule.stopIfTrue = xlsx_util::isOneOrTrue(xmlAttrOr(r, "stopIfTrue"));
      // A missing, negative or out-of-range dxfId leaves the rule's style empty rather than
      // failing.
      if (auto id = xlsx_util::toInt(xmlAttrOr(r, "dxfId")); id && *id >= 0 && static_cast<size_t>(*id) < dxfs.size())
        rule.dxf = dxfs[*id];
      rule.text = xmlAttr(r, "text");
      rule.timePeriod = xmlAttr(r, "timePeriod");
      if (auto a = xmlAttr(r, "aboveAverage")) rule.aboveAverage = xlsx_util::isOneOrTrue(*a);
      rule.equalAverage = xlsx_util::isOneOrTrue(xmlAttrOr(r, "equalAverage"));
      if (auto sd = xmlAttr(r, "stdDev")) rule.stdDev = xlsx_util::toInt(*sd);
      // Only one of colorScale, dataBar or iconSet is read, checked in that order.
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
      // The rule keeps its XML as it was read, with the namespace declarations it needs, next to
      // the key of the rule as read.
      rule.source = standalone(r);
      rule.sourceKey = conditionalRuleKey(rule);
      ids.push_back(extensionId(r));
      rules.push_back(std::move(rule));
    }
  }
  // Excel 2010's extension list: the twins of the rules above (found by id)
  // and rules kept there alone.
  for (XmlNode ext : xmlChildren(xmlChild(worksheetRoot, "extLst"), "ext")) {
    for (XmlNode cf : xmlChildren(xmlChild(ext, "conditionalFormattings"), "conditionalFormatting")) {
      // In the 2010 form, sqref is the text of a child element rather than an attribute.
      std::vector<RangeRect> ranges = parseSqref(xmlText(xmlChild(cf, "sqref")));
      for (XmlNode r : xmlChildren(cf, "cfRule")) {
        const std::string id = xmlAttrOr(r, "id");
        auto twin = id.empty() ? ids.end() : std::find(ids.begin(), ids.end(), id);
        // Each main rule takes at most one twin; a second extension rule with the same id, or one
        // with no id, becomes an extension-only rule.
        if (twin != ids.end() && rules[twin - ids.begin()].extTwin.empty()) {
          rules[twin - ids.begin()].extTwin = standalone(r);
          continue;
        }
        // Extension-only rules carry only priority, stopIfTrue, ranges and their XML; type and the
        // other fields keep their defaults.
        ConditionalRule rule;
        rule.extOnly = true;
        rule.priority = xlsx_util::toNumber(xmlAttrOr(r, "priority")).value_or(0);
        rule.stopIfTrue = xlsx_util::isOneOrTrue(xmlAttrOr(r, "stopIfTrue"));
        rule.ranges = ranges;
        rule.source = standalone(r);
        rules.push_back(std::move(rule));
      }
    }
  }
  // The stable sort keeps document order among equal priorities, so main-list rules stay before
  // extension-only rules of the same priority.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalRule& a, const ConditionalRule& b) { return a.priority < b.priority; });
  return rules;
}

}  // namespace ll
