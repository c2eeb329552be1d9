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

std::vector<ConditionalRule> readConditionalFormats(XmlNode worksheetRoot, const std::vector<StylePatch>& dxfs) {
  std::vector<ConditionalRule> rules;
  for (XmlNode cf : xmlChildren(worksheetRoot, "conditionalFormatting")) {
    std::vector<RangeRect> ranges = parseSqref(xmlAttrOr(cf, "sqref"));
    for (XmlNode r : xmlChildren(cf, "cfRule")) {
      ConditionalRule rule;
      std::string type = xmlAttrOr(r, "type");
      rule.type = type == "cellIs" || type == "top10" ? type : "other";
      rule.op = xmlAttr(r, "operator");
      if (XmlNode f = xmlChild(r, "formula")) rule.formula = xmlText(f);
      if (auto rank = xmlAttr(r, "rank")) rule.rank = xlsx_util::toNumber(*rank);
      rule.percent = xlsx_util::isOneOrTrue(xmlAttrOr(r, "percent"));
      rule.bottom = xlsx_util::isOneOrTrue(xmlAttrOr(r, "bottom"));
      rule.priority = xlsx_util::toNumber(xmlAttrOr(r, "priority")).value_or(0);
      rule.stopIfTrue = xlsx_util::isOneOrTrue(xmlAttrOr(r, "stopIfTrue"));
      if (auto id = xlsx_util::toInt(xmlAttrOr(r, "dxfId")); id && *id >= 0 && static_cast<size_t>(*id) < dxfs.size())
        rule.dxf = dxfs[*id];
      rule.ranges = ranges;
      rules.push_back(std::move(rule));
    }
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalRule& a, const ConditionalRule& b) { return a.priority < b.priority; });
  return rules;
}

}  // namespace ll
