// The styles part: fonts, fills, borders, number formats and cell formats.
#include <algorithm>

#include "engine/xlsx/writer.h"

namespace ll {

// Builds the SpreadsheetML styles part from a list of cell styles, writing one cellXfs entry per
// style in input order so that a style's position is its xf index. Fonts, fills and borders are
// serialised to text and shared by identical text, with ids given in first-seen order after the
// fixed none and gray125 fills and the empty border. NumFmtIds gives each distinct custom code one
// id of 164 or more, and a numFmt entry is written only when idFor reports a newly recorded code.
// A code counts as custom when it is not General and its id is at least 164.
bool isCustomNumFmt(const CellStyle& s) { return s.numFmt != "General" && s.numFmtId >= 164; }

// Records the pair both ways. emplace leaves an existing key untouched, so a second code for a
// taken id or a second id for a known code does not overwrite the first.
void NumFmtIds::reserve(int id, const std::string& code) {
  byId_.emplace(id, code);
  byCode_.emplace(code, id);
}

// Non-custom styles keep their own id. A code already seen gets its earlier id. Otherwise the
// style's id is used if free, else one past the highest id in use, and never below 164. added is
// set only in that last case.
int NumFmtIds::idFor(const CellStyle& s, bool* added) {
  if (added) *added = false;
  if (!isCustomNumFmt(s)) return s.numFmtId;
  if (auto it = byCode_.find(s.numFmt); it != byCode_.end()) return it->second;
  int id = s.numFmtId;
  if (byId_.count(id)) {
    // Another code already holds this id: sharing it would show one format in
    // place of the other, so this code takes the next free id.
    id = std::max(164, byId_.rbegin()->first + 1);
  }
  // For example, with 164 and 170 held, a new code asking for 164 is stored at 171.
  reserve(id, s.numFmt);
  if (added) *added = true;
  return id;
}

// Flags are written only when true, while size, colour and name are always written. Two styles
// that differ only outside the font give identical text and share a font id.
std::string fontEntry(const CellStyle& s) {
  std::string out = "<font>";
  if (s.bold) out += "<b/>";
  if (s.italic) out += "<i/>";
  if (s.underline) out += "<u/>";
  if (s.strike) out += "<strike/>";
  out += "<sz val=\"" + numberText(s.fontSize) + "\"/>";
  out += "<color rgb=\"" + toArgb(s.fontColor) + "\"/>";
  out += "<name val=\"" + escapeXml(s.fontName) + "\"/>";
  out += "</font>";
  return out;
}

// A solid pattern whose foreground carries the colour.
std::string fillEntry(const std::string& color) {
  return "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + toArgb(color) +
         "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
}

// Sides are written in a fixed order, so equal maps give equal text and share an id. A missing
// side becomes an empty element, and the diagonal is always empty.
std::string borderEntry(const Border& b) {
  std::string out = "<border>";
  for (const char* side : {"left", "right", "top", "bottom"}) {
    auto it = b.find(side);
    if (it == b.end()) {
      out += std::string("<") + side + "/>";
    } else {
      out += std::string("<") + side + " style=\"" + escapeXml(it->second.style) + "\"><color rgb=\"" +
             toArgb(it->second.color) + "\"/></" + side + ">";
    }
  }
  out += "<diagonal/></border>";
  return out;
}

// Every apply flag is on except applyNumberFormat, which is on only for a nonzero id, since id 0
// means General.
std::string cellFormatEntry(const CellStyle& s, int numFmtId, int fontId, int fillId, int borderId) {
  std::string out = "<xf numFmtId=\"" + std::to_string(numFmtId) + "\" fontId=\"" + std::to_string(fontId) +
                    "\" fillId=\"" + std::to_string(fillId) + "\" borderId=\"" + std::to_string(borderId) +
                    "\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\" "
                    "applyNumberFormat=\"" +
                    (numFmtId != 0 ? "1" : "0") + "\">";
  out += "<alignment horizontal=\"" + escapeXml(s.hAlign) + "\" vertical=\"" + escapeXml(s.vAlign) + "\" wrapText=\"" +
         (s.wrap ? "1" : "0") + "\" textRotation=\"" + numberText(s.textRotation) + "\"/>";
  out += "</xf>";
  return out;
}

std::string numFmtEntry(int id, const std::string& code) {
  return "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escapeXml(code) + "\"/>";
}

// dxfEntries arrive already serialised and are copied into the dxfs list unchanged.
std::string buildStylesPart(const std::vector<CellStyle>& styles, const std::vector<std::string>& dxfEntries) {
  std::vector<std::string> fonts, fills, borders, numFmts, xfs;
  std::map<std::string, int> fontIds, fillIds, borderIds;
  fills = {"<fill><patternFill patternType=\"none\"/></fill>", "<fill><patternFill patternType=\"gray125\"/></fill>"};
  borders = {"<border><left/><right/><top/><bottom/><diagonal/></border>"};
  NumFmtIds ids;
  // Returns the id of identical text already seen, or appends the entry and gives it the next
  // position. For example, fonts A, B, A get 0, 1, 0.
  auto idOf = [](std::map<std::string, int>& m, std::vector<std::string>& list, const std::string& entry) {
    auto [it, inserted] = m.emplace(entry, static_cast<int>(list.size()));
    if (inserted) list.push_back(entry);
    return it->second;
  };
  for (const CellStyle& s : styles) {
    int font = idOf(fontIds, fonts, fontEntry(s));
    // A style without a fill points at fill 0. Its first real fill gets id 2, since 0 and 1 are
    // preset.
    int fill = s.fill ? idOf(fillIds, fills, fillEntry(*s.fill)) : 0;
    int border = s.border.empty() ? 0 : idOf(borderIds, borders, borderEntry(s.border));
    bool added = false;
    int numFmtId = ids.idFor(s, &added);
    if (added) numFmts.push_back(numFmtEntry(numFmtId, s.numFmt));
    xfs.push_back(cellFormatEntry(s, numFmtId, font, fill, border));
  }
  // Fonts is empty only when no styles were given. A default font keeps fontId 0 valid for the
  // cellStyleXfs entry below.
  if (fonts.empty()) fonts.push_back(fontEntry(CellStyle{}));
  auto list = [](const char* name, const std::vector<std::string>& items) {
    std::string out = std::string("<") + name + " count=\"" + std::to_string(items.size()) + "\">";
    for (const auto& i : items) out += i;
    return out + "</" + name + ">";
  };
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // The numFmts element is left out when no custom code was recorded.
  if (!numFmts.empty()) out += list("numFmts", numFmts);
  out += list("fonts", fonts);
  out += list("fills", fills);
  out += list("borders", borders);
  // A single base cell style, which every xf refers to through xfId 0.
  out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += list("cellXfs", xfs);
  if (!dxfEntries.empty()) out += list("dxfs", dxfEntries);
  out += "</styleSheet>";
  return out;
}

}  // namespace ll
