// Conditional-format rules as Excel writes them.
#include "engine/xlsx/conditional_writer.h"

#include <map>

#include "engine/model/address.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/writer_links.h"

namespace ll {

namespace {

std::string attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escapeXml(value) + "\"";
}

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
  const std::string text = quoted(r.text.value_or(""));
  if (t == "containsText") return "NOT(ISERROR(SEARCH(" + text + "," + c + ")))";
  if (t == "notContainsText") return "ISERROR(SEARCH(" + text + "," + c + "))";
  if (t == "beginsWith") return "LEFT(" + c + ",LEN(" + text + "))=" + text;
  if (t == "endsWith") return "RIGHT(" + c + ",LEN(" + text + "))=" + text;
  if (t == "containsBlanks") return "LEN(TRIM(" + c + "))=0";
  if (t == "notContainsBlanks") return "LEN(TRIM(" + c + "))>0";
  if (t == "containsErrors") return "ISERROR(" + c + ")";
  if (t == "notContainsErrors") return "NOT(ISERROR(" + c + "))";
  if (t == "timePeriod" && r.timePeriod) {
    const std::string& p = *r.timePeriod;
    const std::string d = "FLOOR(" + c + ",1)", rd = "ROUNDDOWN(" + c + ",0)";
    if (p == "today") return d + "=TODAY()";
    if (p == "yesterday") return d + "=TODAY()-1";
    if (p == "tomorrow") return d + "=TODAY()+1";
    if (p == "last7Days") return "AND(TODAY()-" + d + "<=6," + d + "<=TODAY())";
    if (p == "thisWeek")
      return "AND(TODAY()-" + rd + "<=WEEKDAY(TODAY())-1," + rd + "-TODAY()<=7-WEEKDAY(TODAY()))";
    if (p == "lastWeek")
      return "AND(TODAY()-" + rd + ">=(WEEKDAY(TODAY())),TODAY()-" + rd + "<(WEEKDAY(TODAY())+7))";
    if (p == "nextWeek")
      return "AND(" + rd + "-TODAY()>(7-WEEKDAY(TODAY()))," + rd + "-TODAY()<(15-WEEKDAY(TODAY())))";
    if (p == "thisMonth") return "AND(MONTH(" + c + ")=MONTH(TODAY()),YEAR(" + c + ")=YEAR(TODAY()))";
    if (p == "lastMonth")
      return "AND(MONTH(" + c + ")=MONTH(EDATE(TODAY(),0-1)),YEAR(" + c + ")=YEAR(EDATE(TODAY(),0-1)))";
    if (p == "nextMonth")
      return "AND(MONTH(" + c + ")=MONTH(EDATE(TODAY(),0+1)),YEAR(" + c + ")=YEAR(EDATE(TODAY(),0+1)))";
  }
  return std::nullopt;
}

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

std::string ruleXml(const ConditionalRule& r, int dxfId) {
  std::string first;
  if (!r.ranges.empty()) {
    const RangeRect n = r.ranges.front().normalized();
    first = cellKey(n.r1, n.c1);
  }
  const std::string& t = r.type;
  std::string out = "<cfRule" + attr("type", t);
  if (dxfId >= 0) out += " dxfId=\"" + std::to_string(dxfId) + "\"";
  out += " priority=\"" + numberText(r.priority < 1 ? 1 : r.priority) + "\"";
  if (r.stopIfTrue) out += " stopIfTrue=\"1\"";
  if (t == "top10") {
    if (r.percent) out += " percent=\"1\"";
    if (r.bottom) out += " bottom=\"1\"";
    out += " rank=\"" + numberText(r.rank.value_or(10)) + "\"";
  }
  if (t == "aboveAverage") {
    if (!r.aboveAverage) out += " aboveAverage=\"0\"";
    if (r.equalAverage) out += " equalAverage=\"1\"";
    if (r.stdDev) out += " stdDev=\"" + std::to_string(*r.stdDev) + "\"";
  }
  if (t == "containsText" || t == "notContainsText" || t == "beginsWith" || t == "endsWith") {
    out += attr("operator", r.op.value_or(t));
    out += attr("text", r.text.value_or(""));
  } else if (t == "cellIs" && r.op) {
    out += attr("operator", *r.op);
  }
  if (t == "timePeriod" && r.timePeriod) out += attr("timePeriod", *r.timePeriod);
  out += ">";
  std::optional<std::string> f1 = r.formula;
  if (!f1 && t != "cellIs" && t != "expression") f1 = impliedFormula(r, first);
  if (f1) out += "<formula>" + escapeXml(refErrorsForPackage(*f1)) + "</formula>";
  if (r.formula2 && t == "cellIs") out += "<formula>" + escapeXml(refErrorsForPackage(*r.formula2)) + "</formula>";
  if (t == "colorScale") {
    out += "<colorScale>" + thresholdsXml(r.thresholds, false);
    for (const std::string& c : r.colors) out += "<color rgb=\"" + toArgb(c) + "\"/>";
    out += "</colorScale>";
  } else if (t == "dataBar") {
    out += "<dataBar";
    if (r.minLength) out += " minLength=\"" + std::to_string(*r.minLength) + "\"";
    if (r.maxLength) out += " maxLength=\"" + std::to_string(*r.maxLength) + "\"";
    if (!r.showValue) out += " showValue=\"0\"";
    out += ">" + thresholdsXml(r.thresholds, false) + "<color rgb=\"" +
           toArgb(r.colors.empty() ? std::string("#638EC6") : r.colors.front()) + "\"/></dataBar>";
  } else if (t == "iconSet") {
    out += "<iconSet" + attr("iconSet", r.iconSet);
    if (!r.showValue) out += " showValue=\"0\"";
    if (r.reverse) out += " reverse=\"1\"";
    out += ">" + thresholdsXml(r.thresholds, true) + "</iconSet>";
  }
  return out + "</cfRule>";
}

}  // namespace

bool ruleHasDxf(const ConditionalRule& rule) {
  return rule.type != "colorScale" && rule.type != "dataBar" && rule.type != "iconSet";
}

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

std::string serializeConditionalFormats(const Sheet& sheet, const std::vector<int>& dxfIds) {
  // Rules over the same ranges share an element, in the order first met.
  std::vector<std::pair<std::vector<RangeRect>, std::string>> groups;
  for (size_t i = 0; i < sheet.cf.size(); ++i) {
    const ConditionalRule& r = sheet.cf[i];
    if (r.type == "other" || r.ranges.empty()) continue;  // nothing left to write it from
    const std::string xml = ruleXml(r, i < dxfIds.size() ? dxfIds[i] : -1);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r.ranges; });
    if (it == groups.end())
      groups.emplace_back(r.ranges, xml);
    else
      it->second += xml;
  }
  std::string out;
  for (const auto& [ranges, rules] : groups) {
    std::string sqref;
    for (const RangeRect& x : ranges) {
      if (!sqref.empty()) sqref += ' ';
      const RangeRect n = x.normalized();
      sqref += n.r1 == n.r2 && n.c1 == n.c2 ? cellKey(n.r1, n.c1) : rangeText(n);
    }
    out += "<conditionalFormatting sqref=\"" + sqref + "\">" + rules + "</conditionalFormatting>";
  }
  return out;
}

void placeConditionalFormats(std::string& xml, const std::string& text) {
  // Later children first, so earlier positions stay valid.
  std::vector<xmltext::Element> children = xmltext::topLevelChildren(xml);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const std::string_view local = xmltext::localOf(it->qname);
    if (local == "conditionalFormatting") {
      xml.erase(it->start, it->end - it->start);
    } else if (local == "extLst" && !it->selfClosing) {
      std::string inner = xml.substr(it->tagEnd, it->closeStart - it->tagEnd);
      std::vector<xmltext::Element> exts = xmltext::topLevelChildren("<x>" + inner + "</x>");
      bool changed = false;
      for (auto e = exts.rbegin(); e != exts.rend(); ++e) {
        const size_t a = e->start - 3, b = e->end - 3;  // positions inside `inner`
        if (inner.substr(a, b - a).find("conditionalFormattings") != std::string::npos) {
          inner.erase(a, b - a);
          changed = true;
        }
      }
      if (!changed) continue;
      if (xmltext::topLevelChildren("<x>" + inner + "</x>").empty())
        xml.erase(it->start, it->end - it->start);
      else
        xml.replace(it->tagEnd, it->closeStart - it->tagEnd, inner);
    }
  }
  if (text.empty()) return;
  xml.insert(xmltext::insertionPoint(xml, xmltext::worksheetOrder(), "conditionalFormatting"), text);
}

DxfTable collectDxfs(const Workbook& wb, int firstId, const std::vector<bool>& sheetsWanted) {
  DxfTable t;
  std::map<std::string, int> known;
  for (size_t s = 0; s < wb.sheets.size(); ++s) {
    std::vector<int> ids;
    const bool wanted = sheetsWanted.empty() || (s < sheetsWanted.size() && sheetsWanted[s]);
    for (const ConditionalRule& r : wb.sheets[s].cf) {
      if (!wanted || !ruleHasDxf(r) || r.type == "other") {
        ids.push_back(-1);
        continue;
      }
      std::string entry = dxfEntry(r.dxf);
      auto [it, added] = known.emplace(entry, firstId + static_cast<int>(t.entries.size()));
      if (added) t.entries.push_back(std::move(entry));
      ids.push_back(it->second);
    }
    t.idsBySheet.push_back(std::move(ids));
  }
  return t;
}

}  // namespace ll
