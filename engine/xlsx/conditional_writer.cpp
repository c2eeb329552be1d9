// Conditional-format rules as Excel writes them.
#include "engine/xlsx/conditional_writer.h"

#include <algorithm>
#include <map>
#include <optional>

#include "engine/model/address.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/writer_links.h"

namespace ll {

namespace {

// Builds one attribute with its leading space and an escaped value, ready to append to an open
// tag: attr("type", "top10") gives ` type="top10"`.
std::string attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escapeXml(value) + "\"";
}

// Makes a formula string literal, doubling each inner quote: the text a"b becomes "a""b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// The formula Excel keeps beside a rule it evaluates by its attributes; other
// programs read the rule by it. `c` is the first cell of the rule's range.
std::optional<std::string> impliedFormula(const ConditionalRule& r, const std::string& c) {
  const std::string& t = r.type;
  // An absent text becomes the empty literal "", so the text formulas still build.
  const std::string text = quoted(r.text.value_or(""));
  // For text "ab" and first cell A1 this gives NOT(ISERROR(SEARCH("ab",A1))).
  if (t == "containsText") return "NOT(ISERROR(SEARCH(" + text + "," + c + ")))";
  if (t == "notContainsText") return "ISERROR(SEARCH(" + text + "," + c + "))";
  if (t == "beginsWith") return "LEFT(" + c + ",LEN(" + text + "))=" + text;
  if (t == "endsWith") return "RIGHT(" + c + ",LEN(" + text + "))=" + text;
  if (t == "containsBlanks") return "LEN(TRIM(" + c + "))=0";
  if (t == "notContainsBlanks") return "LEN(TRIM(" + c + "))>0";
  if (t == "containsErrors") return "ISERROR(" + c + ")";
  if (t == "notContainsErrors") return "NOT(ISERROR(" + c + "))";
  // A timePeriod rule with no period, or with a period not listed below, falls through to nullopt
  // and gets no formula.
  if (t == "timePeriod" && r.timePeriod) {
    const std::string& p = *r.timePeriod;
    // Both drop the time of day from a date serial; the day formulas use `d`, the week formulas
    // `rd`.
    const std::string d = "FLOOR(" + c + ",1)", rd = "ROUNDDOWN(" + c + ",0)";
    if (p == "today") return d + "=TODAY()";
    if (p == "yesterday") return d + "=TODAY()-1";
    if (p == "tomorrow") return d + "=TODAY()+1";
    // True for today and the six days before it: TODAY() minus the day is at most 6, and the day
    // is not after today.
    if (p == "last7Days") return "AND(TODAY()-" + d + "<=6," + d + "<=TODAY())";
    // WEEKDAY counts Sunday as 1, so on a Wednesday (4) the cell may be up to 3 days earlier and
    // up to 3 days later, covering Sunday to Saturday.
    if (p == "thisWeek")
      return "AND(TODAY()-" + rd + "<=WEEKDAY(TODAY())-1," + rd + "-TODAY()<=7-WEEKDAY(TODAY()))";
    if (p == "lastWeek")
      return "AND(TODAY()-" + rd + ">=(WEEKDAY(TODAY())),TODAY()-" + rd + "<(WEEKDAY(TODAY())+7))";
    if (p == "nextWeek")
      return "AND(" + rd + "-TODAY()>(7-WEEKDAY(TODAY()))," + rd + "-TODAY()<(15-WEEKDAY(TODAY())))";
    if (p == "thisMonth") return "AND(MONTH(" + c + ")=MONTH(TODAY()),YEAR(" + c + ")=YEAR(TODAY()))";
    // EDATE(TODAY(),0-1) is a date one month back, so its MONTH and YEAR give the previous month
    // across a year boundary as well.
    if (p == "lastMonth")
      return "AND(MONTH(" + c + ")=MONTH(EDATE(TODAY(),0-1)),YEAR(" + c + ")=YEAR(EDATE(TODAY(),0-1)))";
    if (p == "nextMonth")
      return "AND(MONTH(" + c + ")=MONTH(EDATE(TODAY(),0+1)),YEAR(" + c + ")=YEAR(EDATE(TODAY(),0+1)))";
  }
  // Unknown types, and cellIs or expression rules, have no implied formula.
  return std::nullopt;
}

// Writes each threshold as a cfvo, adding val only when set; with `withGte`, a threshold whose gte
// is false gets gte="0", while a true one writes nothing.
std::string thresholdsXml(const std::vector<CfThreshold>& list, bool withGte) {
  std::string out;
  for (const CfThreshold& t : list) {
    out += "<cfvo" + attr("type", t.type);
    if (t.val) out += attr("val", *t.val);
    if (withGte && !t.gte) out += " gte=\"0\"";
    out += "/>";
  }
  return out;
}

// Builds one cfRule from the model: attributes first, then formulas, then any colour scale, data
// bar or icon set body. A dxfId below 0 leaves the dxfId attribute out.
std::string ruleXml(const ConditionalRule& r, int dxfId) {
  std::string first;
  // `first` is the top-left cell of the first range after normalizing, so a range held as C5:A1
  // gives A1; with no ranges it stays empty.
  if (!r.ranges.empty()) {
    const RangeRect n = r.ranges.front().normalized();
    first = cellKey(n.r1, n.c1);
  }
  const std::string& t = r.type;
  std::string out = "<cfRule" + attr("type", t);
  if (dxfId >= 0) out += " dxfId=\"" + std::to_string(dxfId) + "\"";
  // A priority below 1 is written as 1.
  out += " priority=\"" + numberText(r.priority < 1 ? 1 : r.priority) + "\"";
  if (r.stopIfTrue) out += " stopIfTrue=\"1\"";
  if (t == "top10") {
    if (r.percent) out += " percent=\"1\"";
    if (r.bottom) out += " bottom=\"1\"";
    // Without a stored rank, 10 is written.
    out += " rank=\"" + numberText(r.rank.value_or(10)) + "\"";
  }
  if (t == "aboveAverage") {
    // aboveAverage is written only when false and equalAverage only when true.
    if (!r.aboveAverage) out += " aboveAverage=\"0\"";
    if (r.equalAverage) out += " equalAverage=\"1\"";
    if (r.stdDev) out += " stdDev=\"" + std::to_string(*r.stdDev) + "\"";
  }
  if (t == "containsText" || t == "notContainsText" || t == "beginsWith" || t == "endsWith") {
    // Text rules with no operator use their own type name as the operator, e.g. beginsWith.
    out += attr("operator", r.op.value_or(t));
    out += attr("text", r.text.value_or(""));
  } else if (t == "cellIs" && r.op) {
    out += attr("operator", *r.op);
  }
  if (t == "timePeriod" && r.timePeriod) out += attr("timePeriod", *r.timePeriod);
  out += ">";
  std::optional<std::string> f1 = r.formula;
  // An explicit formula always wins; otherwise every type except cellIs and expression tries
  // impliedFormula on `first`.
  if (!f1 && t != "cellIs" && t != "expression") f1 = impliedFormula(r, first);
  if (f1) out += "<formula>" + escapeXml(refErrorsForPackage(*f1)) + "</formula>";
  // Only cellIs rules get the second formula, e.g. the upper bound of an operator such as between.
  if (r.formula2 && t == "cellIs") out += "<formula>" + escapeXml(refErrorsForPackage(*r.formula2)) + "</formula>";
  if (t == "colorScale") {
    out += "<colorScale>" + thresholdsXml(r.thresholds, false);
    // One color element per entry, in list order, after all the thresholds.
    for (const std::string& c : r.colors) out += "<color rgb=\"" + toArgb(c) + "\"/>";
    out += "</colorScale>";
  } else if (t == "dataBar") {
    out += "<dataBar";
    if (r.minLength) out += " minLength=\"" + std::to_string(*r.minLength) + "\"";
    if (r.maxLength) out += " maxLength=\"" + std::to_string(*r.maxLength) + "\"";
    if (!r.showValue) out += " showValue=\"0\"";
    // With no colour given, the data bar falls back to a fixed default colour.
    out += ">" + thresholdsXml(r.thresholds, false) + "<color rgb=\"" +
           toArgb(r.colors.empty() ? std::string("#638EC6") : r.colors.front()) + "\"/></dataBar>";
  } else if (t == "iconSet") {
    out += "<iconSet" + attr("iconSet", r.iconSet);
    if (!r.showValue) out += " showValue=\"0\"";
    if (r.reverse) out += " reverse=\"1\"";
    // Only icon-set thresholds carry the gte attribute.
    out += ">" + thresholdsXml(r.thresholds, true) + "</iconSet>";
  }
  return out + "</cfRule>";
}

}  // namespace

// Every type except these three, unknown ones included, counts as carrying a dxf.
bool ruleHasDxf(const ConditionalRule& rule) {
  return rule.type != "colorScale" && rule.type != "dataBar" && rule.type != "iconSet";
}

// Font, fill and border sections appear only when something in them is set, so an empty patch
// gives <dxf></dxf>. Flags are written both ways (<b/> or <b val="0"/>) so a dxf can also turn a
// style off.
std::string dxfEntry(const StylePatch& d) {
  std::string out = "<dxf>";
  if (d.bold || d.italic || d.strike || d.fontSize || d.fontColor) {
    out += "<font>";
    if (d.bold) out += *d.bold ? "<b/>" : "<b val=\"0\"/>";
    if (d.italic) out += *d.italic ? "<i/>" : "<i val=\"0\"/>";
    if (d.strike) out += *d.strike ? "<strike/>" : "<strike val=\"0\"/>";
    if (d.fontSize) out += "<sz val=\"" + numberText(*d.fontSize) + "\"/>";
    if (d.fontColor) out += "<color rgb=\"" + toArgb(*d.fontColor) + "\"/>";
    out += "</font>";
  }
  if (d.fill) {
    // A differential fill keeps its colour as the pattern's background.
    if (*d.fill)
      out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + toArgb(**d.fill) + "\"/><bgColor rgb=\"" +
             toArgb(**d.fill) + "\"/></patternFill></fill>";
    else
      out += "<fill><patternFill patternType=\"none\"/></fill>";
  }
  if (d.border && !d.border->empty()) {
    out += "<border>";
    // Sides go out in this fixed order whatever order the map holds; keys other than these four
    // are never written.
    for (const char* side : {"left", "right", "top", "bottom"}) {
      auto it = d.border->find(side);
      if (it != d.border->end())
        out += std::string("<") + side + attr("style", it->second.style) + "><color rgb=\"" +
               toArgb(it->second.color) + "\"/></" + side + ">";
    }
    out += "</border>";
  }
  return out + "</dxf>";
}

// Fixing priority to 1 and clearing ranges also empties the cell the implied formula uses, so
// rules differing only in priority, ranges or dxf id give the same key; the dxf id is left out by
// passing -1.
std::string conditionalRuleKey(const ConditionalRule& rule) {
  ConditionalRule k = rule;
  k.priority = 1;
  k.ranges.clear();
  return ruleXml(k, -1) + dxfEntry(k.dxf);
}

bool writesAsRead(const ConditionalRule& r) {
  // Rules with no read element, and ext-only rules, never qualify; ext-only rules are written by
  // serializeConditionalExtensions instead.
  return !r.source.empty() && !r.extOnly && (r.type == "other" || conditionalRuleKey(r) == r.sourceKey);
}

namespace {

// A rule's element as read with its priority as it is now and, unless kept,
// its dxf id.
std::string fromSource(const ConditionalRule& r, std::optional<int> dxfId) {
  // `te` ends the opening tag; only that tag is edited and the rest of the element is appended
  // unchanged.
  const size_t te = xmltext::tagEndAt(r.source, 0);
  std::string tag = xmltext::setAttr(r.source.substr(0, te), "priority", numberText(r.priority < 1 ? 1 : r.priority));
  // With no dxfId given the read one stays; a given id replaces it and -1 removes it. An element
  // without dxfId never gains one.
  if (dxfId && xmltext::attr(tag, "dxfId"))
    tag = *dxfId >= 0 ? xmltext::setAttr(tag, "dxfId", std::to_string(*dxfId)) : xmltext::removeAttr(tag, "dxfId");
  return tag + r.source.substr(te);
}

bool sourceNamesDxf(const ConditionalRule& r) {
  return xmltext::attr(r.source.substr(0, xmltext::tagEndAt(r.source, 0)), "dxfId").has_value();
}

std::string sqrefText(const std::vector<RangeRect>& ranges) {
  std::string sqref;
  for (const RangeRect& x : ranges) {
    if (!sqref.empty()) sqref += ' ';
    const RangeRect n = x.normalized();
    // Single cells are written as a cell key, others as range text, separated by spaces: "A1
    // B2:C4".
    sqref += n.r1 == n.r2 && n.c1 == n.c2 ? cellKey(n.r1, n.c1) : rangeText(n);
  }
  return sqref;
}

using Groups = std::vector<std::pair<std::vector<RangeRect>, std::string>>;

// Rules over the same ranges share an element, in the order first met.
void addToGroup(Groups& groups, const std::vector<RangeRect>& ranges, const std::string& xml) {
  // Groups match on the whole range list, order included, so [A1, B2] and [B2, A1] form separate
  // elements.
  auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == ranges; });
  if (it == groups.end())
    groups.emplace_back(ranges, xml);
  else
    it->second += xml;
}

// The sheet's rules by priority (list order among equals), so a file read
// back and saved again lists them as before.
std::vector<size_t> byPriority(const Sheet& sheet) {
  // Sorts indices, not rules; the stable sort keeps list order among equal priorities.
  std::vector<size_t> order(sheet.cf.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return sheet.cf[x].priority < sheet.cf[y].priority; });
  return order;
}

}  // namespace

std::string serializeConditionalFormats(const Sheet& sheet, const std::vector<int>& dxfIds, bool patching) {
  Groups groups;
  for (size_t i : byPriority(sheet)) {
    const ConditionalRule& r = sheet.cf[i];
    // Ext-only rules and rules over no range produce nothing here.
    if (r.extOnly || r.ranges.empty()) continue;
    // A missing entry counts as -1, which drops the dxfId attribute.
    const int dxfId = i < dxfIds.size() ? dxfIds[i] : -1;
    if (writesAsRead(r))
      addToGroup(groups, r.ranges, fromSource(r, patching ? std::nullopt : std::optional<int>(dxfId)));
    else if (r.type != "other")  // an unknown rule without its element has nothing left to write it from
      addToGroup(groups, r.ranges, ruleXml(r, dxfId));
  }
  std::string out;
  for (const auto& [ranges, rules] : groups)
    out += "<conditionalFormatting sqref=\"" + sqrefText(ranges) + "\">" + rules + "</conditionalFormatting>";
  return out;
}

// Only ext-only rules that have a read element, and the twins of rules written as read, are
// gathered; with none, the result is empty.
std::string serializeConditionalExtensions(const Sheet& sheet) {
  Groups groups;
  for (size_t i : byPriority(sheet)) {
    const ConditionalRule& r = sheet.cf[i];
    if (r.ranges.empty()) continue;
    if (r.extOnly && !r.source.empty())
      addToGroup(groups, r.ranges, fromSource(r, std::nullopt));
    else if (!r.extTwin.empty() && writesAsRead(r))
      addToGroup(groups, r.ranges, r.extTwin);
  }
  if (groups.empty()) return {};
  // The element must start with "<ext": placeConditionalFormats drops those four characters to add
  // its namespace attribute.
  std::string out =
      "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings>";
  for (const auto& [ranges, rules] : groups)
    out += "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">" + rules +
           "<xm:sqref>" + sqrefText(ranges) + "</xm:sqref></x14:conditionalFormatting>";
  return out + "</x14:conditionalFormattings></ext>";
}

void placeConditionalFormats(std::string& xml, const std::string& text, const std::string& ext,
                             const std::string& nsAttr) {
  // Later children first, so earlier positions stay valid. Where the old
  // extension was is kept as a distance from the end, which the removals
  // before it do not change.
  std::optional<size_t> extFromEnd;
  std::vector<xmltext::Element> children = xmltext::topLevelChildren(xml);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const std::string_view local = xmltext::localOf(it->qname);
    if (local == "conditionalFormatting") {
      xml.erase(it->start, it->end - it->start);
    } else if (local == "extLst" && !it->selfClosing) {
      std::string inner = xml.substr(it->tagEnd, it->closeStart - it->tagEnd);
      std::vector<xmltext::Element> exts = xmltext::topLevelChildren("<x>" + inner + "</x>");
      std::optional<size_t> at;
      for (auto e = exts.rbegin(); e != exts.rend(); ++e) {
        // Subtracting 3, the length of the "<x>" wrapper, turns positions in the wrapped text back
        // into positions in `inner`.
        const size_t a = e->start - 3, b = e->end - 3;  // positions inside `inner`
        // Every extension whose text mentions conditionalFormattings is removed; walking backwards
        // leaves `at` at the earliest one removed.
        if (inner.substr(a, b - a).find("conditionalFormattings") != std::string::npos) {
          inner.erase(a, b - a);
          at = a;
        }
      }
      // An extLst without such an extension is left as it was.
      if (!at) continue;
      // When nothing remains and no new extension is coming, the whole extLst goes.
      if (xmltext::topLevelChildren("<x>" + inner + "</x>").empty() && ext.empty()) {
        xml.erase(it->start, it->end - it->start);
      } else {
        xml.replace(it->tagEnd, it->closeStart - it->tagEnd, inner);
        // A distance from the end survives the later erasures of earlier children: in a
        // 1000-character part with the spot at 900, 100 is kept and stays right after text before
        // it is removed.
        extFromEnd = xml.size() - (it->tagEnd + *at);
      }
    }
  }
  if (!ext.empty()) {
    // Drops the four characters "<ext" and puts `nsAttr` in their place.
    const std::string element = "<ext" + nsAttr + ext.substr(4);
    if (extFromEnd) {
      xml.insert(xml.size() - *extFromEnd, element);
    } else {
      std::optional<xmltext::Element> list;
      for (const xmltext::Element& e : xmltext::topLevelChildren(xml))
        if (xmltext::localOf(e.qname) == "extLst") list = e;
      if (list && !list->selfClosing) {
        // Excel lists the conditional formats first among its extensions.
        xml.insert(list->tagEnd, element);
      } else {
        // A self-closing extLst is replaced by a full one at its place in the schema order.
        if (list) xml.erase(list->start, list->end - list->start);
        xml.insert(xmltext::insertionPoint(xml, xmltext::worksheetOrder(), "extLst"),
                   "<extLst" + nsAttr + ">" + ext + "</extLst>");
      }
    }
  }
  if (text.empty()) return;
  // Inserted last, after every removal and the extension, so the insertion point is found in the
  // final text.
  xml.insert(xmltext::insertionPoint(xml, xmltext::worksheetOrder(), "conditionalFormatting"), text);
}

// Identical dxf texts share one id through `known`; ids are handed out from `firstId` in order of
// first need. With firstId 5, two rules with the same bold patch both get 5 and the next distinct
// dxf gets 6.
DxfTable collectDxfs(const Workbook& wb, int firstId, bool patching, const std::vector<bool>& sheetsWanted) {
  DxfTable t;
  std::map<std::string, int> known;
  for (size_t s = 0; s < wb.sheets.size(); ++s) {
    std::vector<int> ids;
    // An empty list means every sheet is wanted; sheets past the end of a shorter list are not.
    const bool wanted = sheetsWanted.empty() || (s < sheetsWanted.size() && sheetsWanted[s]);
    for (const ConditionalRule& r : wb.sheets[s].cf) {
      const bool asRead = writesAsRead(r);
      // A rule written as read names a dxf only when its element did; when
      // patching, that dxf is still in the package.
      const bool needs =
          wanted && !r.extOnly && ruleHasDxf(r) && (asRead ? !patching && sourceNamesDxf(r) : r.type != "other");
      if (!needs) {
        // The -1 keeps `ids` aligned with the sheet's rule list, as the dxfIds argument of
        // serializeConditionalFormats expects.
        ids.push_back(-1);
        continue;
      }
      std::string entry = dxfEntry(r.dxf);
      auto [it, added] = known.emplace(entry, firstId + static_cast<int>(t.entries.size()));
      if (added) t.entries.push_back(std::move(entry));
      ids.push_back(it->second);
    }
    // Every sheet gets an entry, wanted or not, so idsBySheet lines up with wb.sheets.
    t.idsBySheet.push_back(std::move(ids));
  }
  return t;
}

}  // namespace ll
