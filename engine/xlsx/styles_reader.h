// The styling and drawing side of a package: colours (RGB, theme, indexed,
// tint), theme colours, the style table with its differential formats,
// conditional formats, chart parts and the anchors that place charts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/xlsx/xml.h"

namespace ll {

// "#RRGGBB" in upper case from "RRGGBB", "#RRGGBB" or "AARRGGBB".
std::string normalizeHexColor(std::string_view text);
// Lightens (tint > 0) or darkens (tint < 0) each RGB channel.
std::string applyTint(const std::string& color, std::optional<double> tint);
// Colour of a <color>-like element; `fallback` when the element says nothing usable.
std::optional<std::string> resolveColor(XmlNode colorElement, const ThemeColors& theme,
                                        const std::optional<std::string>& fallback);
// SpreadsheetML's default indexed colours 0..63.
const char* indexedPaletteColor(int index);

ThemeColors readTheme(std::string_view xml);

struct StylesRead {
  std::vector<CellStyle> styles;
  std::vector<StylePatch> dxfs;
};
StylesRead readStyles(std::string_view xml, const ThemeColors& theme);

// Ranges of a space-separated sqref ("A1:B2 D4"); unparsable pieces are dropped.
std::vector<RangeRect> parseSqref(std::string_view sqref);
// The rules of a worksheet, sorted by ascending priority (stable).
// Colours of colour scales and data bars resolve against `theme`.
std::vector<ConditionalRule> readConditionalFormats(XmlNode worksheetRoot, const std::vector<StylePatch>& dxfs,
                                                    const ThemeColors& theme = ThemeColors{});

// "chart" + digits for a path or target ending in chart<digits>.xml (any case); empty otherwise.
std::string chartKeyOfPath(std::string_view path);
ChartModel readChartPart(std::string_view xml, const std::string& id, const ThemeColors& theme);
// `drawingRels`: relationship id -> target, as written in the drawing's .rels.
std::vector<ChartModel> readDrawingCharts(std::string_view drawingXml,
                                          const std::map<std::string, std::string>& drawingRels,
                                          const std::map<std::string, ChartModel>& chartsByKey,
                                          const std::string& drawingPath);

}  // namespace ll
