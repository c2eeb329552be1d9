/*
 * Serves conditional formats to the grid and to commands. overlayFor hands out one
 * ConditionalOverlay per sheet from a process-wide cache that is tied by weak pointer to the
 * session's current snapshot and emptied whenever that snapshot changes; any other workbook gets a
 * fresh overlay on each call. displayedStyleAt puts the overlay's result over a position's stored
 * style, and builds a throwaway overlay when the caller passes none. The JSON functions convert
 * rules to and from the command form. conditionalRuleFromJson checks the rule type, the kind of
 * each field and the thresholds each type needs before it returns.
 */
#include "engine/session/conditional_view.h"

#include <algorithm>
#include <map>

#include "engine/model/address.h"
#include "engine/session/model_json.h"

namespace ll {

namespace {

// Holds overlays for one workbook at a time, keyed by sheet index; the map is emptied whenever the
// workbook it belongs to changes.
struct OverlayCache {
  std::weak_ptr<const Workbook> workbook;
  std::map<size_t, std::shared_ptr<ConditionalOverlay>> sheets;
};

// A function-local static, so every session in the process shares this single cache, built on
// first use.
OverlayCache& cache() {
  static OverlayCache c;
  return c;
}

// An empty optional becomes JSON null, so absent rule fields are still written, as null keys.
template <typename T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

}  // namespace

std::shared_ptr<ConditionalOverlay> overlayFor(const Session& session, const Workbook& wb, size_t sheetIndex) {
  std::shared_ptr<const Workbook> current = session.snapshot();
  // Only the session's current snapshot is cached; an older snapshot or a clone gets an uncached
  // overlay on each call, so cached sheets never belong to another workbook.
  if (current.get() != &wb) return std::make_shared<ConditionalOverlay>(wb, sheetIndex);
  OverlayCache& c = cache();
  // The weak pointer tells a new workbook at a freed one's address apart.
  if (c.workbook.lock() != current) {
    c.workbook = current;
    // Dropping every sheet's overlay means a change to any sheet rebuilds overlays lazily, on the
    // next request for each sheet.
    c.sheets.clear();
  }
  // operator[] inserts an empty pointer for an index not seen yet, and the next line fills it; the
  // reference writes straight into the map.
  std::shared_ptr<ConditionalOverlay>& slot = c.sheets[sheetIndex];
  if (!slot) slot = std::make_shared<ConditionalOverlay>(wb, sheetIndex);
  // Callers share the cached overlay; one kept past a cache clear stays alive, because the clear
  // drops only the cache's own reference.
  return slot;
}

CellStyle displayedStyleAt(const Workbook& wb, size_t sheetIndex, int row, int col, ConditionalOverlay* overlay) {
  // at() throws std::out_of_range for a sheet index past the end.
  const Sheet& sheet = wb.sheets.at(sheetIndex);
  const CellStyle& base = baseStyleOfCell(wb, sheet, row, col);
  // With no rules on the sheet, the stored style is returned and no overlay is built.
  if (sheet.cf.empty()) return base;
  std::unique_ptr<ConditionalOverlay> own;
  // The owned overlay is freed when this call returns, so drawing many positions this way repeats
  // the whole-range work for each one.
  if (!overlay) {
    own = std::make_unique<ConditionalOverlay>(wb, sheetIndex);
    overlay = own.get();
  }
  const Cell* c = sheet.cell(row, col);
  // A position with no cell passes a default Value, so rules can still style empty positions.
  return overlay->at(row, col, c ? c->value : Value(), base).style;
}

json conditionalExtrasJson(const CfDisplay& d) {
  // Null unless something beyond the style is drawn; an icon with showValue false gives
  // {"icon":{...},"hide":true}.
  if (!d.bar && !d.icon && d.showValue) return nullptr;
  json x = json::object();
  if (d.bar) x["bar"] = {{"length", d.bar->length}, {"color", d.bar->color}, {"gradient", d.bar->gradient}};
  if (d.icon) x["icon"] = {{"set", d.icon->set}, {"index", d.icon->index}};
  if (!d.showValue) x["hide"] = true;
  return x;
}

// priority is written here, but conditionalRuleFromJson does not read it, so on the way back it
// keeps what a default-constructed ConditionalRule holds.
json conditionalRuleToJson(const ConditionalRule& r) {
  json ranges = json::array();
  for (const RangeRect& x : r.ranges) ranges.push_back(rangeText(x));
  json thresholds = json::array();
  for (const CfThreshold& t : r.thresholds) thresholds.push_back({{"type", t.type}, {"val", opt(t.val)}, {"gte", t.gte}});
  return json{{"type", r.type},
              {"operator", opt(r.op)},
              {"formula", opt(r.formula)},
              {"formula2", opt(r.formula2)},
              {"rank", opt(r.rank)},
              {"percent", r.percent},
              {"bottom", r.bottom},
              {"priority", r.priority},
              {"stopIfTrue", r.stopIfTrue},
              {"dxf", stylePatchToJson(r.dxf)},
              {"ranges", ranges},
              {"text", opt(r.text)},
              {"timePeriod", opt(r.timePeriod)},
              {"aboveAverage", r.aboveAverage},
              {"equalAverage", r.equalAverage},
              {"stdDev", opt(r.stdDev)},
              {"thresholds", thresholds},
              {"colors", r.colors},
              {"iconSet", r.iconSet},
              {"showValue", r.showValue},
              {"reverse", r.reverse},
              {"minLength", opt(r.minLength)},
              {"maxLength", opt(r.maxLength)},
              {"gradient", r.gradient}};
}

ConditionalRule conditionalRuleFromJson(const json& j) {
  if (!j.is_object()) throw CommandError("a rule must be an object");
  // Only these types are accepted; a missing "type" is read as empty text and refused along with
  // any unknown name.
  static const char* const kTypes[] = {"cellIs",          "expression",        "top10",          "aboveAverage",
                                       "containsText",    "notContainsText",   "beginsWith",     "endsWith",
                                       "containsBlanks",  "notContainsBlanks", "containsErrors", "notContainsErrors",
                                       "duplicateValues", "uniqueValues",      "timePeriod",     "colorScale",
                                       "dataBar",         "iconSet"};
  ConditionalRule r;
  r.type = j.value("type", std::string());
  if (std::find(std::begin(kTypes), std::end(kTypes), r.type) == std::end(kTypes))
    throw CommandError("unknown rule type `" + r.type + "`");
  // Absent or null keys give no value; a value that is not a string, such as a number for `text`,
  // throws instead of being converted.
  auto str = [&](const char* k) -> std::optional<std::string> {
    if (!j.contains(k) || j[k].is_null()) return std::nullopt;
    if (!j[k].is_string()) throw CommandError(std::string("`") + k + "` must be text");
    std::string s = j[k].get<std::string>();
    // Formulas are kept without their "=".
    if ((std::string_view(k) == "formula" || std::string_view(k) == "formula2") && !s.empty() && s[0] == '=')
      s.erase(0, 1);
    return s;
  };
  // Absent or null gives the default passed in; 1 or "true" throws instead of being read as true.
  auto boolean = [&](const char* k, bool def) {
    if (!j.contains(k) || j[k].is_null()) return def;
    if (!j[k].is_boolean()) throw CommandError(std::string("`") + k + "` must be true or false");
    return j[k].get<bool>();
  };
  auto integer = [&](const char* k) -> std::optional<int> {
    if (!j.contains(k) || j[k].is_null()) return std::nullopt;
    if (!j[k].is_number()) throw CommandError(std::string("`") + k + "` must be a number");
    // nlohmann converts a fractional number to int, so 2.7 is stored as 2.
    return j[k].get<int>();
  };
  r.op = str("operator");
  r.formula = str("formula");
  r.formula2 = str("formula2");
  if (auto rank = integer("rank")) r.rank = *rank;
  r.percent = boolean("percent", false);
  r.bottom = boolean("bottom", false);
  r.stopIfTrue = boolean("stopIfTrue", false);
  if (j.contains("dxf") && !j["dxf"].is_null()) r.dxf = stylePatchFromJson(j["dxf"]);
  r.text = str("text");
  r.timePeriod = str("timePeriod");
  r.aboveAverage = boolean("aboveAverage", true);
  r.equalAverage = boolean("equalAverage", false);
  r.stdDev = integer("stdDev");
  // A missing or non-array `thresholds` is skipped rather than refused; the per-type checks below
  // then refuse the types that need thresholds.
  if (j.contains("thresholds") && j["thresholds"].is_array())
    for (const json& t : j["thresholds"]) {
      if (!t.is_object()) throw CommandError("a threshold must be an object");
      CfThreshold x;
      x.type = t.value("type", std::string("min"));
      if (t.contains("val") && !t["val"].is_null())
        x.val = t["val"].is_string() ? t["val"].get<std::string>() : t["val"].dump();
      x.gte = t.value("gte", true);
      r.thresholds.push_back(std::move(x));
    }
  if (j.contains("colors") && j["colors"].is_array())
    for (const json& c : j["colors"]) {
      if (!c.is_string()) throw CommandError("colours must be texts such as #63BE7B");
      r.colors.push_back(c.get<std::string>());
    }
  // Assigned only when given, so an absent iconSet keeps the rule's default.
  if (auto s = str("iconSet")) r.iconSet = *s;
  r.showValue = boolean("showValue", true);
  r.reverse = boolean("reverse", false);
  r.minLength = integer("minLength");
  r.maxLength = integer("maxLength");
  r.gradient = boolean("gradient", true);
  const bool needsFormula = r.type == "cellIs" || r.type == "expression";
  if (needsFormula && !r.formula) throw CommandError("a " + r.type + " rule needs a formula");
  // This applies to any rule type whose operator is between or notBetween, not only cellIs.
  if ((r.op == "between" || r.op == "notBetween") && !r.formula2) throw CommandError("between needs two formulas");
  // For example, a colorScale with 3 thresholds needs exactly 3 colours, a dataBar needs exactly 2
  // thresholds, and an iconSet needs at least 1.
  if ((r.type == "colorScale" && (r.thresholds.size() < 2 || r.colors.size() != r.thresholds.size())) ||
      (r.type == "dataBar" && r.thresholds.size() != 2) || (r.type == "iconSet" && r.thresholds.empty()))
    throw CommandError("a " + r.type + " rule needs its thresholds (and a colour for each)");
  if (!j.contains("ranges") || !j["ranges"].is_array() || j["ranges"].empty())
    throw CommandError("a rule needs `ranges`");
  for (const json& x : j["ranges"]) {
    if (!x.is_string()) throw CommandError("ranges are texts such as A1:B9");
    // Text is trimmed and upper-cased before parsing, so " a1:b9 " reads as A1:B9; the error
    // message quotes the text as typed.
    auto rect = parseRangeText(toUpper(trim(x.get<std::string>())));
    if (!rect) throw CommandError("not a range: " + x.get<std::string>());
    // The stored rectangle is the normalized one, not the corners as written.
    r.ranges.push_back(rect->normalized());
  }
  return r;
}

}  // namespace ll
