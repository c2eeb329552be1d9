/*
 * Holds the fixed choice lists of the Home tab. Each list is a function-local static built on
 * first call and returned by reference, so every caller shares one vector. Cell style presets are
 * patches: a cell takes only the fields a preset sets and keeps the rest. findCellStylePreset
 * looks a preset up by exact name and returns a pointer into that static list.
 */
#include "engine/format/style_presets.h"

namespace ll {

const std::vector<std::string>& fontNameChoices() {
  static const std::vector<std::string> v = {"Verdana",     "Arial",     "Calibri",     "Cambria",
                                             "Georgia",     "Times New Roman", "Avenir Next", "Helvetica",
                                             "Courier New", "Trebuchet MS",    "Consolas",    "Palatino"};
  return v;
}

const std::vector<double>& fontSizeChoices() {
  static const std::vector<double> v = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
  return v;
}

const std::vector<std::string>& fontColorSwatches() {
  static const std::vector<std::string> v = {"#000000", "#FFFFFF", "#FF0000", "#00B050", "#0070C0",
                                             "#FFC000", "#7030A0", "#594B3A", "#212121", "#C00000",
                                             "#548235", "#2F5496", "#C45911", "#833C0C"};
  return v;
}

// The first entry is std::nullopt, the no-fill choice; each later entry is a colour.
const std::vector<std::optional<std::string>>& fillSwatches() {
  static const std::vector<std::optional<std::string>> v = {
      std::nullopt, "#FFFFFF", "#FFFF00", "#FFC000", "#FF0000", "#92D050", "#00B050",
      "#00B0F0",    "#0070C0", "#002060", "#7030A0", "#FCE4D6", "#FFF2CC", "#E2EFDA",
      "#DDEBF7",    "#F8CBAD", "#8FAD4B", "#5CB1AB", "#FFD84A", "#F7825C"};
  return v;
}

const std::vector<LabeledChoice>& borderPresets() {
  static const std::vector<LabeledChoice> v = {
      {"none", "No Border"}, {"all", "All Borders"}, {"outside", "Outside"}, {"bottom", "Bottom"},
      {"top", "Top"},        {"left", "Left"},       {"right", "Right"},     {"thick-bottom", "Thick Bottom"}};
  return v;
}

// Black lines shared by the border presets and the Total style; tests compare other borders
// against them by equality.
BorderLine thinLine() { return {"thin", "#000000"}; }
BorderLine mediumLine() { return {"medium", "#000000"}; }

namespace {
// Sets only fill and font colour. Passing std::nullopt as fill still sets the field, to "no fill",
// so a cell's fill is cleared rather than kept.
StylePatch colors(std::optional<std::string> fill, std::string font) {
  StylePatch p;
  p.fill = std::move(fill);
  p.fontColor = std::move(font);
  return p;
}
}  // namespace

const std::vector<CellStylePreset>& cellStylePresets() {
  // The immediately invoked lambda builds the list once. The push order fixes the menu order,
  // which tests check: 11 entries with "Input" last.
  static const std::vector<CellStylePreset> v = [] {
    std::vector<CellStylePreset> out;
    // Normal turns fill, bold and italic off and sets black text. Size, underline and border are
    // left out, so cells keep them.
    StylePatch normal = colors(std::nullopt, "#000000");
    normal.bold = false;
    normal.italic = false;
    out.push_back({"Normal", normal});
    out.push_back({"Good", colors("#C6EFCE", "#006100")});
    out.push_back({"Bad", colors("#FFC7CE", "#9C0006")});
    out.push_back({"Neutral", colors("#FFEB9C", "#9C5700")});
    StylePatch calc = colors("#F2F2F2", "#FA7D00");
    calc.bold = true;
    out.push_back({"Calculation", calc});
    StylePatch check = colors("#A5A5A5", "#FFFFFF");
    check.bold = true;
    out.push_back({"Check Cell", check});
    // Headings set only size, bold and colour; Title reuses the same builder at 18 points.
    auto heading = [](double size, const char* color) {
      StylePatch p;
      p.fontSize = size;
      p.bold = true;
      p.fontColor = color;
      return p;
    };
    out.push_back({"Heading 1", heading(16, "#1F4E79")});
    out.push_back({"Heading 2", heading(14, "#2F5496")});
    out.push_back({"Title", heading(18, "#1F4E79")});
    StylePatch total;
    total.bold = true;
    // Only the top and bottom sides are named, so when Total is laid over a cell its left and
    // right sides stay as they were.
    total.border = Border{{"top", thinLine()}, {"bottom", BorderLine{"double", "#000000"}}};
    out.push_back({"Total", total});
    out.push_back({"Input", colors("#FFF2CC", "#000000")});
    return out;
  }();
  return v;
}

// A linear scan over the static list. The returned pointer stays valid for the whole run because
// the list is never rebuilt.
const CellStylePreset* findCellStylePreset(const std::string& name) {
  for (const CellStylePreset& p : cellStylePresets())
    if (p.name == name) return &p;
  return nullptr;
}

// The ids here are the choices addQuickRule accepts; the labels are only shown in the menu.
const std::vector<LabeledChoice>& quickRuleChoices() {
  static const std::vector<LabeledChoice> v = {{"gt", "Highlight greater than…"},
                                               {"lt", "Highlight less than…"},
                                               {"eq", "Highlight equal to…"},
                                               {"top10", "Top 10"},
                                               {"clear", "Clear rules in selection"}};
  return v;
}

// Stop colours in order; the three-stop scale inserts a middle colour between the same two ends.
const std::vector<std::string>& twoColorScale() {
  static const std::vector<std::string> v = {"#F8696B", "#63BE7B"};
  return v;
}

const std::vector<std::string>& threeColorScale() {
  static const std::vector<std::string> v = {"#F8696B", "#FFEB84", "#63BE7B"};
  return v;
}

}  // namespace ll
