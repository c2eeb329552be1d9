// Colours, theme colours and the style table of xl/styles.xml.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "engine/format/number_format.h"
#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/styles_reader.h"

namespace ll {

using xlsx_util::isOneOrTrue;
using xlsx_util::toInt;
using xlsx_util::toNumber;

namespace {

const char* const kIndexed[64] = {
    "#000000", "#FFFFFF", "#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF", "#00FFFF",  // 0-7
    "#000000", "#FFFFFF", "#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF", "#00FFFF",  // 8-15
    "#800000", "#008000", "#000080", "#808000", "#800080", "#008080", "#C0C0C0", "#808080",  // 16-23
    "#9999FF", "#993366", "#FFFFCC", "#CCFFFF", "#660066", "#FF8080", "#0066CC", "#CCCCFF",  // 24-31
    "#000080", "#FF00FF", "#FFFF00", "#00FFFF", "#800080", "#800000", "#008080", "#0000FF",  // 32-39
    "#00CCFF", "#CCFFFF", "#CCFFCC", "#FFFF99", "#99CCFF", "#FF99CC", "#CC99FF", "#FFCC99",  // 40-47
    "#3366FF", "#33CCCC", "#99CC00", "#FFCC00", "#FF9900", "#FF6600", "#666699", "#969696",  // 48-55
    "#003366", "#339966", "#003300", "#333300", "#993300", "#993366", "#333399", "#333333",  // 56-63
};

bool isHexDigits(std::string_view s) {
  // True for empty text as well, since all_of holds over no characters; hexColor rules that case
  // out by requiring six or eight characters first.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// A colour text of six or eight hex digits (with or without "#"), else none.
std::optional<std::string> hexColor(std::string_view text) {
  // Trims and drops one leading '#', then requires exactly six or eight hex digits: " #80ff0000"
  // passes with eight and normalizeHexColor turns it into "#FF0000".
  std::string_view t = xlsx_util::trimView(text);
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if ((t.size() != 6 && t.size() != 8) || !isHexDigits(t)) return std::nullopt;
  return normalizeHexColor(t);
}

// None when the attribute is missing, which applyTint treats as leaving the colour unchanged.
std::optional<double> tintOf(XmlNode el) {
  pugi::xml_attribute a = el.attribute("tint");
  if (!a) return std::nullopt;
  return toNumber(a.value());
}

}  // namespace

// Returns null outside 0..63 rather than reading past the 64-entry table.
const char* indexedPaletteColor(int index) { return index >= 0 && index < 64 ? kIndexed[index] : nullptr; }

// Does not check the digits itself; of eight characters it keeps the last six, then upper-cases
// them, so "ff00aa" becomes "#FF00AA".
std::string normalizeHexColor(std::string_view text) {
  std::string t = trim(text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() == 8) t.erase(0, 2);
  return "#" + toUpper(t);
}

// Moves each channel toward 0 for a negative tint and toward 1 for a positive one. For example,
// tint -0.25 on channel FF gives 1 × 0.75 × 255 = 191.25, which rounds to 191, written "BF".
std::string applyTint(const std::string& color, std::optional<double> tint) {
  // A missing or zero tint returns the input untouched, even when it is not a hex colour.
  if (!tint || *tint == 0) return color;
  auto hex = hexColor(color);
  // Text that hexColor rejects passes through unchanged instead of being tinted.
  if (!hex) return color;
  std::string out = "#";
  static const char* digits = "0123456789ABCDEF";
  for (int ch = 0; ch < 3; ++ch) {
    // The hex value is "#RRGGBB" after normalizing, so offsets 1, 3 and 5 pick out the three
    // two-digit channels.
    int v = std::stoi(hex->substr(1 + 2 * ch, 2), nullptr, 16);
    double x = v / 255.0;
    x = *tint < 0 ? x * (1 + *tint) : x * (1 - *tint) + *tint;
    // Tints beyond -1..1 push x outside 0..1; clamping keeps n in 0..255 so n >> 4 and n & 15 stay
    // within the 16 digits.
    x = std::clamp(x, 0.0, 1.0);
    int n = static_cast<int>(std::lround(x * 255));
    out += digits[n >> 4];
    out += digits[n & 15];
  }
  return out;
}

// Tries rgb (or val), then theme, then indexed, then the fallback. An rgb that is present but not
// valid hex falls through to the later attributes instead of failing.
std::optional<std::string> resolveColor(XmlNode el, const ThemeColors& theme,
                                        const std::optional<std::string>& fallback) {
  if (!el) return fallback;
  std::string_view rgb = el.attribute("rgb").value();
  if (rgb.empty()) rgb = el.attribute("val").value();
  if (auto hex = hexColor(rgb)) return applyTint(*hex, tintOf(el));
  std::string_view themeAttr = el.attribute("theme").value();
  if (!themeAttr.empty()) {
    auto idx = toInt(themeAttr);
    // Theme indexes 0..3 name the light/dark pairs the other way round.
    static const int swap[4] = {1, 0, 3, 2};
    int slot = 0;
    // Unreadable indexes or ones outside 0..11 read slot 0. For example, theme="1" reads slot 0
    // through the swap, and theme="5" reads slot 5.
    if (idx && *idx >= 0 && *idx <= 11) slot = *idx < 4 ? swap[*idx] : *idx;
    return applyTint(theme.at(slot), tintOf(el));
  }
  std::string_view indexed = el.attribute("indexed").value();
  if (!indexed.empty()) {
    auto idx = toInt(indexed);
    // Index 64 gives the fallback, or black without one; 65 gives no colour at all, not even the
    // fallback.
    if (idx && *idx == 64) return fallback ? fallback : std::optional<std::string>("#000000");
    if (idx && *idx == 65) return std::nullopt;
    // Any other index, including negatives and unreadable text, reaches the fallback below.
    if (idx && *idx >= 0 && *idx < 64) return applyTint(kIndexed[*idx], tintOf(el));
  }
  return fallback;
}

// Takes the element children of the first clrScheme in order, one slot each, up to 12. A child
// without a readable srgbClr val or sysClr lastClr still uses up its slot, keeping the default
// there, so later colours stay in their positions.
ThemeColors readTheme(std::string_view xml) {
  ThemeColors theme;
  pugi::xml_document doc;
  parseXml(doc, xml);
  XmlNode scheme = xmlFind(doc, "clrScheme");
  int slot = 0;
  for (XmlNode c = scheme.first_child(); c && slot < 12; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::optional<std::string> color;
    if (XmlNode s = xmlFind(c, "srgbClr"); s && hexColor(s.attribute("val").value()))
      color = hexColor(s.attribute("val").value());
    else if (XmlNode s2 = xmlFind(c, "sysClr"); s2 && hexColor(s2.attribute("lastClr").value()))
      color = hexColor(s2.attribute("lastClr").value());
    if (color) theme.at(slot) = *color;
    ++slot;
  }
  return theme;
}

namespace {

// These defaults stand wherever a font omits a child, and for the one font added when the table is
// empty.
struct Font {
  std::string name = "Calibri";
  double size = 11;
  bool bold = false, italic = false, underline = false, strike = false;
  std::string color = "#000000";
};

// A flag child such as <b/> or <b val="0"/>: present and not switched off.
bool flagChild(XmlNode font, std::string_view name, std::string_view offValue = "0") {
  XmlNode c = xmlChild(font, name);
  if (!c) return false;
  pugi::xml_attribute v = c.attribute("val");
  // The offValue lets underline treat val="none" as off; any val read as zero or false is off too.
  return !v || (offValue != v.value() && !xlsx_util::isZeroOrFalse(v.value()));
}

// For cell fills only fgColor counts, and a missing patternType reads as "none", giving no fill.
// For differential fills without a pattern, bgColor is tried first; with one, fgColor is.
std::optional<std::string> readFill(XmlNode fill, const ThemeColors& theme, bool differential) {
  XmlNode pattern = xmlChild(fill, "patternFill");
  if (!pattern) return std::nullopt;
  pugi::xml_attribute typeAttr = pattern.attribute("patternType");
  std::string type = typeAttr ? typeAttr.value() : "none";
  XmlNode fg = xmlChild(pattern, "fgColor"), bg = xmlChild(pattern, "bgColor");
  if (differential) {
    // Differential formats usually give the colour in bgColor and no pattern.
    if (!typeAttr) return bg ? resolveColor(bg, theme, std::nullopt) : resolveColor(fg, theme, std::nullopt);
    if (type == "none" || type == "gray125") return std::nullopt;
    return fg ? resolveColor(fg, theme, std::nullopt) : resolveColor(bg, theme, std::nullopt);
  }
  if (type == "none" || type == "gray125") return std::nullopt;
  return resolveColor(fg, theme, std::nullopt);
}

// Sides whose style is missing, empty or "none" are left out. A side's colour is black when its
// color child is missing or resolves to nothing.
Border readBorder(XmlNode border, const ThemeColors& theme) {
  Border out;
  for (const char* side : {"left", "right", "top", "bottom"}) {
    XmlNode s = xmlChild(border, side);
    if (!s) continue;
    pugi::xml_attribute style = s.attribute("style");
    if (!style || std::string_view(style.value()) == "none" || !*style.value()) continue;
    out[side] = BorderLine{style.value(), resolveColor(xmlChild(s, "color"), theme, "#000000").value_or("#000000")};
  }
  return out;
}

bool switchOn(XmlNode xf, const char* name) { return !xlsx_util::isZeroOrFalse(xf.attribute(name).value()); }

}  // namespace

// Builds the number-format, font, fill and border tables first, because each cellXfs entry refers
// to them by index; dxfs then become patches that set only what they name.
StylesRead readStyles(std::string_view xml, const ThemeColors& theme) {
  StylesRead out;
  pugi::xml_document doc;
  parseXml(doc, xml);
  XmlNode root = xmlRoot(doc);

  std::map<int, std::string> numFmts;
  for (XmlNode nf : xmlChildren(xmlChild(root, "numFmts"), "numFmt")) {
    // A missing id reads as 0 and a missing formatCode as "General"; a repeated id keeps the last
    // one read.
    int id = toInt(xmlAttrOr(nf, "numFmtId")).value_or(0);
    auto code = xmlAttr(nf, "formatCode");
    numFmts[id] = code ? *code : "General";
  }

  std::vector<Font> fonts;
  for (XmlNode f : xmlChildren(xmlChild(root, "fonts"), "font")) {
    Font font;
    if (XmlNode n = xmlChild(f, "name"); n && n.attribute("val"))
      font.name = n.attribute("val").value();
    else if (XmlNode rf = xmlChild(f, "rFont"); rf && rf.attribute("val"))
      font.name = rf.attribute("val").value();
    if (XmlNode sz = xmlChild(f, "sz"))
      if (auto v = toNumber(sz.attribute("val").value())) font.size = *v;
    font.bold = flagChild(f, "b");
    font.italic = flagChild(f, "i");
    font.underline = flagChild(f, "u", "none");
    font.strike = flagChild(f, "strike");
    font.color = resolveColor(xmlChild(f, "color"), theme, "#000000").value_or("#000000");
    fonts.push_back(std::move(font));
  }
  // With no fonts listed, fontId 0 still resolves, to the defaults.
  if (fonts.empty()) fonts.emplace_back();

  std::vector<std::optional<std::string>> fills;
  for (XmlNode f : xmlChildren(xmlChild(root, "fills"), "fill")) fills.push_back(readFill(f, theme, false));

  std::vector<Border> borders;
  for (XmlNode b : xmlChildren(xmlChild(root, "borders"), "border")) borders.push_back(readBorder(b, theme));

  for (XmlNode xf : xmlChildren(xmlChild(root, "cellXfs"), "xf")) {
    CellStyle s;
    // Missing or unreadable ids read as 0.
    auto index = [&](const char* name) { return toInt(xf.attribute(name).value()).value_or(0); };
    int fontId = index("fontId"), fillId = index("fillId"), borderId = index("borderId"), numFmtId = index("numFmtId");
    // An out-of-range id leaves the CellStyle's own font defaults in place.
    if (switchOn(xf, "applyFont") && fontId >= 0 && static_cast<size_t>(fontId) < fonts.size()) {
      const Font& f = fonts[fontId];
      s.fontName = f.name;
      s.fontSize = f.size;
      s.bold = f.bold;
      s.italic = f.italic;
      s.underline = f.underline;
      s.strike = f.strike;
      s.fontColor = f.color;
    }
    if (switchOn(xf, "applyFill"))
      s.fill = fillId >= 0 && static_cast<size_t>(fillId) < fills.size() ? fills[fillId] : std::nullopt;
    if (switchOn(xf, "applyBorder") && borderId >= 0 && static_cast<size_t>(borderId) < borders.size())
      s.border = borders[borderId];
    s.numFmtId = numFmtId;
    // A nonzero numFmtId yields a code even without applyNumberFormat; a code listed in numFmts
    // wins over the built-in one.
    if (switchOn(xf, "applyNumberFormat") || numFmtId != 0) {
      auto it = numFmts.find(numFmtId);
      s.numFmt = it != numFmts.end() ? it->second : builtinFormatCode(numFmtId);
    }
    if (XmlNode al = xmlChild(xf, "alignment"); al && switchOn(xf, "applyAlignment")) {
      std::string_view h = al.attribute("horizontal").value(), v = al.attribute("vertical").value();
      // Values other than the three named, such as "justify", are ignored and the defaults stay.
      if (h == "left" || h == "center" || h == "right") s.hAlign = std::string(h);
      if (v == "top" || v == "center" || v == "bottom") s.vAlign = std::string(v);
      s.wrap = isOneOrTrue(al.attribute("wrapText").value());
      if (auto rot = toNumber(al.attribute("textRotation").value())) s.textRotation = *rot;
    }
    // Read whether or not the xf asks to apply protection.
    if (XmlNode prot = xmlChild(xf, "protection")) s.hidden = isOneOrTrue(prot.attribute("hidden").value());
    out.styles.push_back(std::move(s));
  }
  // With no cellXfs, style index 0 still resolves, to a default style.
  if (out.styles.empty()) out.styles.emplace_back();

  for (XmlNode d : xmlChildren(xmlChild(root, "dxfs"), "dxf")) {
    StylePatch p;
    if (XmlNode font = xmlChild(d, "font")) {
      if (XmlNode c = xmlChild(font, "color")) p.fontColor = resolveColor(c, theme, "#000000").value_or("#000000");
      // Set only when the child exists, so an absent <b> leaves bold unset while <b val="0"/> sets
      // it false.
      if (xmlChild(font, "b")) p.bold = flagChild(font, "b");
      if (xmlChild(font, "i")) p.italic = flagChild(font, "i");
      if (xmlChild(font, "strike")) p.strike = flagChild(font, "strike");
      if (XmlNode sz = xmlChild(font, "sz"))
        if (auto v = toNumber(sz.attribute("val").value())) p.fontSize = *v;
    }
    if (XmlNode fill = xmlChild(d, "fill"))
      if (auto color = readFill(fill, theme, true)) p.fill = std::optional<std::string>(*color);
    if (XmlNode border = xmlChild(d, "border")) p.border = readBorder(border, theme);
    out.dxfs.push_back(std::move(p));
  }
  return out;
}

}  // namespace ll
