/*
 * Writes a sheet's charts back into an xlsx package as pending part changes in a ChangeMap.
 * writeSheetCharts reads the sheet's existing drawing part and matches the charts the reader
 * places from it (placedCharts) against the sheet's ChartModels by anchor index. It then patches
 * moved anchors, rewrites series references that changed, and removes anchors of vanished charts
 * along with their chart parts when nothing else uses them. It finally appends anchors and chart
 * parts for charts not yet in the drawing. Package reads mostly go through currentPart with the
 * ChangeMap, so edits made earlier in the same save are seen. New part numbers come from a
 * ChartPartNumbers the caller obtains from chartPartNumbers and passes in, and bindSavedCharts
 * ties sheet charts to the anchors in a written package.
 */
#include "engine/xlsx/chart_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/formula/charts.h"
#include "engine/formula/numbers.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/styles_reader.h"
#include "engine/xlsx/zip.h"

namespace ll {

using xmltext::Element;
using xmltext::findElement;

namespace {

// Namespace, relationship-type and content-type strings written into new drawing, chart,
// relationship and [Content_Types].xml entries.
constexpr const char* kNsChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kNsDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsSpreadsheetDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kRelDrawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kRelChart = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kCtDrawing = "application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr const char* kCtChart = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// Characters in [a, b); b must not be below a.
std::string sub(const std::string& s, size_t a, size_t b) { return s.substr(a, b - a); }
// Raw text of an element's start tag, from its '<' up to tagEnd; the attribute helpers parse this
// text.
std::string startTag(const std::string& s, const Element& e) { return sub(s, e.start, e.tagEnd); }

// Worked example: "xl/drawings/drawing1.xml" gives "xl/drawings"; a path with no slash gives an
// empty folder.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Worked example: "xl/charts/chart3.xml" gives "chart3.xml"; a path with no slash is returned
// whole.
std::string fileOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A target starting with '/' is package-absolute; any other target is joined to the folder of
// `part` before normalizePartPath, e.g. part xl/drawings/drawing1.xml with target
// ../charts/chart1.xml gives "xl/drawings/../charts/chart1.xml" to normalize.
std::string resolveFrom(const std::string& part, const std::string& target) {
  if (!target.empty() && target[0] == '/') return normalizePartPath(target);
  return normalizePartPath(folderOf(part) + "/" + target);
}

// One Relationship element; attributes it lacks are held as empty strings.
struct Rel {
  std::string id, type, target;
};

// Collects every Relationship element in document order, resuming the search at each element's
// end.
std::vector<Rel> relsOf(const std::string& xml) {
  std::vector<Rel> out;
  size_t pos = 0;
  while (auto el = findElement(xml, "Relationship", pos)) {
    std::string tag = startTag(xml, *el);
    out.push_back(Rel{xmltext::attr(tag, "Id").value_or(""), xmltext::attr(tag, "Type").value_or(""),
                      xmltext::attr(tag, "Target").value_or("")});
    pos = el->end;
  }
  return out;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The largest N among ids of the form "rIdN"; ids of another form, or whose suffix std::stoi
// rejects, are skipped. With no such id it returns 0, so the first id added is rId1.
int highestRelId(const std::string& rels) {
  int best = 0;
  for (const Rel& r : relsOf(rels)) {
    if (r.id.size() > 3 && r.id.compare(0, 3, "rId") == 0) {
      try {
        best = std::max(best, std::stoi(r.id.substr(3)));
      } catch (...) {
      }
    }
  }
  return best;
}

// Adds a relationship to the relationships part of `part` (made when
// missing); returns its id.
std::string addRelationship(const ZipReader* archive, ChangeMap& changes, const std::string& part,
                            const std::string& type, const std::string& target) {
  std::string path = relationshipsPathOf(part);
  // A part with no relationships part yet starts from an empty Relationships root.
  std::string rels = currentPart(archive, changes, path)
                         .value_or(std::string(kXmlDecl) + "<Relationships xmlns=\"" + kNsPkgRel + "\"></Relationships>");
  // One above the highest numbered id, e.g. rId1 and rId4 present gives rId5; gaps are not reused.
  std::string id = "rId" + std::to_string(highestRelId(rels) + 1);
  std::string el = "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + escapeXml(target) + "\"/>";
  // The new element goes before the last "</", which is the root's closing tag.
  size_t at = rels.rfind("</");
  // A self-closing root has the '/' dropped from its start tag and a closing tag appended, so the
  // new element can sit inside it.
  if (auto root = xmltext::rootElement(rels); root && root->selfClosing) {
    std::string tag = startTag(rels, *root);
    size_t slash = tag.rfind('/');
    rels.replace(root->start, root->end - root->start,
                 tag.substr(0, slash) + tag.substr(slash + 1) + el + "</" + root->qname + ">");
  } else if (at != std::string::npos) {
    rels.insert(at, el);
  }
  changes.put(path, rels);
  return id;
}

// Registers a content type for `part` in [Content_Types].xml, inserting before the last closing
// tag. Nothing is written when that part is missing or empty, or when the quoted "/part" name
// already appears anywhere in it.
void addOverride(const ZipReader* archive, ChangeMap& changes, const std::string& part, const char* contentType) {
  std::string types = currentPart(archive, changes, "[Content_Types].xml").value_or("");
  std::string name = "/" + part;
  if (types.empty() || types.find("\"" + name + "\"") != std::string::npos) return;
  size_t at = types.rfind("</");
  if (at == std::string::npos) return;
  types.insert(at, "<Override PartName=\"" + name + "\" ContentType=\"" + contentType + "\"/>");
  changes.put("[Content_Types].xml", types);
}

// Replaces the content of the first `name` element inside `parent`'s content. Absent or
// self-closing children are left alone. Offsets after the edit shift, so callers must re-find
// elements afterwards.
void setChildText(std::string& xml, const Element& parent, std::string_view name, const std::string& value) {
  auto el = findElement(xml, name, parent.tagEnd, parent.closeStart);
  if (!el || el->selfClosing) return;
  xml.replace(el->tagEnd, el->closeStart - el->tagEnd, value);
}

// All three anchor kinds merged and sorted by start offset, so a position in this list is an
// anchor's document-order index. patchChartAnchors and writeSheetCharts index this list with
// ChartModel::anchorIndex.
std::vector<Element> anchorsOf(const std::string& xml) {
  std::vector<Element> out;
  for (const char* name : {"twoCellAnchor", "oneCellAnchor", "absoluteAnchor"}) {
    size_t pos = 0;
    while (auto el = findElement(xml, name, pos)) {
      out.push_back(*el);
      pos = el->end;
    }
  }
  std::sort(out.begin(), out.end(), [](const Element& a, const Element& b) { return a.start < b.start; });
  return out;
}

// The relationship id of the chart an anchor shows; none for pictures and
// shapes.
std::optional<std::string> chartRelIdIn(const std::string& xml, const Element& anchor) {
  // Only the first chart element inside the anchor is looked at, and its id attribute is read by
  // local name.
  auto c = findElement(xml, "chart", anchor.tagEnd, anchor.end);
  if (!c) return std::nullopt;
  return xmltext::attrLocal(startTag(xml, *c), "id");
}

// The part a relationships part belongs to (xl/_rels/workbook.xml.rels:
// xl/workbook.xml).
std::string ownerOfRelationships(const std::string& relsPath) {
  // Worked example: "xl/worksheets/_rels/sheet1.xml.rels" gives "xl/worksheets/" plus the text
  // after "_rels/" without its last 5 characters (".rels"), that is "xl/worksheets/sheet1.xml".
  // Paths not under "_rels/" or not ending ".rels" give an empty string.
  const size_t at = relsPath.rfind("_rels/");
  if (at == std::string::npos || !endsWith(relsPath, ".rels")) return {};
  return relsPath.substr(0, at) + relsPath.substr(at + 6, relsPath.size() - at - 6 - 5);
}

// Whether any relationships part of the package, other than `exceptRels`,
// points at `path`.
bool referencedElsewhere(const ZipReader* archive, const ChangeMap& changes, const std::string& path,
                         const std::string& exceptRels) {
  // Relationships parts from both the archive and the pending changes, normalized; the set merges
  // duplicates.
  std::set<std::string> relsParts;
  if (archive)
    for (const ZipEntryInfo& e : archive->entries())
      if (endsWith(e.name, ".rels")) relsParts.insert(ChangeMap::norm(e.name));
  for (const std::string& p : changes.order)
    if (endsWith(p, ".rels")) relsParts.insert(ChangeMap::norm(p));
  for (const std::string& relsPath : relsParts) {
    if (relsPath == exceptRels) continue;
    auto rels = currentPart(archive, changes, relsPath);
    // Parts with no current text are skipped.
    if (!rels) continue;
    std::string owner = ownerOfRelationships(relsPath);
    for (const Rel& r : relsOf(*rels))
      if (ChangeMap::norm(resolveFrom(owner, r.target)) == path) return true;
  }
  return false;
}

// Erases the whole tag enclosing the first quoted "/part", from the preceding '<' to the following
// '>'. When the name is absent, [Content_Types].xml is left unchanged.
void removeOverrideOf(const ZipReader* archive, ChangeMap& changes, const std::string& part) {
  std::string types = currentPart(archive, changes, "[Content_Types].xml").value_or("");
  std::string name = "\"/" + part + "\"";
  size_t at = types.find(name);
  if (at == std::string::npos) return;
  size_t start = types.rfind('<', at);
  size_t end = types.find('>', at);
  if (start == std::string::npos || end == std::string::npos) return;
  types.erase(start, end + 1 - start);
  changes.put("[Content_Types].xml", types);
}

// Removes the relationships `ids` from a drawing's relationships part, with
// the chart parts they pointed at when nothing else refers to them: the
// chart part, its own relationships part and the parts only it used (its
// style and colour parts), each with its content-type override.
void dropChartParts(const ZipReader* archive, ChangeMap& changes, const std::string& drawingPath,
                    const std::vector<std::string>& ids) {
  // An empty id list leaves everything untouched, including the relationships part.
  if (ids.empty()) return;
  std::string relsPath = ChangeMap::norm(relationshipsPathOf(drawingPath));
  auto rels = currentPart(archive, changes, relsPath);
  if (!rels) return;
  std::string text = *rels;
  std::vector<std::string> targets;
  // For each id only the first Relationship with that Id is erased. Only chart relationships that
  // are not External yield a target to consider, since an external target is not a part of this
  // package.
  for (const std::string& id : ids) {
    size_t pos = 0;
    while (auto el = findElement(text, "Relationship", pos)) {
      std::string tag = startTag(text, *el);
      if (xmltext::attr(tag, "Id") != id) {
        pos = el->end;
        continue;
      }
      if (endsWith(xmltext::attr(tag, "Type").value_or(""), "/chart") &&
          xmltext::attr(tag, "TargetMode").value_or("") != "External")
        targets.push_back(ChangeMap::norm(resolveFrom(drawingPath, xmltext::attr(tag, "Target").value_or(""))));
      text.erase(el->start, el->end - el->start);
      break;
    }
  }
  // The edited relationships text is stored even when no id matched.
  changes.put(relsPath, text);
  for (const std::string& chartPath : targets) {
    // The check covers every relationships part, including the drawing's just-edited one, so a
    // chart still referenced by another relationship of the same drawing is kept.
    if (referencedElsewhere(archive, changes, chartPath, "")) continue;
    std::string chartRels = ChangeMap::norm(relationshipsPathOf(chartPath));
    std::vector<std::string> used;
    // The chart's own relationships are read before the chart is removed, so its non-hyperlink
    // targets can be dropped too.
    if (auto own = currentPart(archive, changes, chartRels))
      for (const Rel& r : relsOf(*own))
        if (r.type.find("/hyperlink") == std::string::npos) used.push_back(ChangeMap::norm(resolveFrom(chartPath, r.target)));
    changes.remove(chartPath);
    removeOverrideOf(archive, changes, chartPath);
    if (currentPart(archive, changes, chartRels)) changes.remove(chartRels);
    for (const std::string& p : used) {
      // A dependent part is kept when it has no current text or when some relationships part other
      // than this chart's own still points at it.
      if (!currentPart(archive, changes, p) || referencedElsewhere(archive, changes, p, chartRels)) continue;
      changes.remove(p);
      removeOverrideOf(archive, changes, p);
    }
  }
}

// A chart of a drawing part as the reader places it, with its chart part.
struct PlacedChart {
  ChartModel chart;
  // Resolved path of the chart part; empty when the placed chart's id has no readable part.
  std::string chartPart;
};

// The charts the reader places from one drawing part of `archive`.
std::vector<PlacedChart> placedCharts(const ZipReader& archive, const std::string& drawingPath,
                                      const ThemeColors& theme) {
  // Reads straight from `archive`, not the ChangeMap, so the result reflects the package as
  // stored. Each chart key is read once: the first relationship with that key wins, and later ones
  // only add their id to `rels` for readDrawingCharts.
  std::vector<PlacedChart> out;
  auto drawing = readPartText(archive, drawingPath);
  if (!drawing) return out;
  std::map<std::string, std::string> rels, partOfKey;
  std::map<std::string, ChartModel> byKey;
  for (const Rel& r : relsOf(readPartText(archive, relationshipsPathOf(drawingPath)).value_or(""))) {
    rels[r.id] = r.target;
    std::string key = chartKeyOfPath(r.target);
    if (key.empty() || byKey.count(key)) continue;
    std::string path = resolveFrom(drawingPath, r.target);
    auto text = readPartText(archive, path);
    if (!text) continue;
    byKey[key] = readChartPart(*text, key, theme);
    partOfKey[key] = path;
  }
  for (ChartModel& ch : readDrawingCharts(*drawing, rels, byKey, drawingPath))
    out.push_back(PlacedChart{ch, partOfKey[ch.id]});
  return out;
}

// The drawing part a worksheet part relates to; empty when none.
std::string drawingOfSheet(const ZipReader* archive, const ChangeMap& changes, const std::string& sheetPart) {
  // The first relationship whose type ends in "/drawing" decides; its target is resolved against
  // the sheet part.
  auto rels = currentPart(archive, changes, relationshipsPathOf(sheetPart));
  if (!rels) return {};
  for (const Rel& r : relsOf(*rels))
    if (endsWith(r.type, "/drawing")) return resolveFrom(sheetPart, r.target);
  return {};
}

// Rewrites the `f` texts of a chart part that name one of the old
// references to the new one.
std::string rewriteRefs(const std::string& xml, const std::map<std::string, std::string>& renames) {
  // Each f text is entity-decoded and matched exactly against the old references. The search
  // resumes after the inserted text, so a replaced reference is never matched again. As a result,
  // the pair A→B and B→C turns an f holding A into B, not C.
  if (renames.empty()) return xml;
  std::string out = xml;
  size_t pos = 0;
  while (auto f = findElement(out, "f", pos)) {
    if (f->selfClosing) {
      pos = f->end;
      continue;
    }
    std::string text = xmltext::decodeEntities(sub(out, f->tagEnd, f->closeStart));
    auto it = renames.find(text);
    if (it == renames.end()) {
      pos = f->end;
      continue;
    }
    std::string repl = escapeXml(it->second);
    out.replace(f->tagEnd, f->closeStart - f->tagEnd, repl);
    pos = f->tagEnd + repl.size();
  }
  return out;
}

// Old reference -> new reference, series by series.
std::map<std::string, std::string> refChanges(const ChartModel& before, const ChartModel& now) {
  // Series are paired by position up to the shorter list. A pair is recorded only when both have
  // the reference and the two differ. If one old reference maps to two new ones, the later series
  // wins.
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < before.series.size() && i < now.series.size(); ++i) {
    const ChartSeries& a = before.series[i];
    const ChartSeries& b = now.series[i];
    for (auto [x, y] : {std::pair{&a.titleRef, &b.titleRef}, std::pair{&a.catRef, &b.catRef},
                        std::pair{&a.valRef, &b.valRef}})
      if (*x && *y && **x != **y) m[**x] = **y;
  }
  return m;
}

// 9525 EMU per pixel; negative sizes clamp to 0. Worked example: 100 px gives "952500".
std::string emu(double px) { return std::to_string(std::llround(std::max(0.0, px) * 9525)); }

// Negative columns and rows are written as 0.
std::string anchorPointXml(const char* name, const ChartAnchor& a) {
  return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(std::max(0, a.col)) + "</xdr:col><xdr:colOff>" +
         emu(a.colOffPx) + "</xdr:colOff><xdr:row>" + std::to_string(std::max(0, a.row)) + "</xdr:row><xdr:rowOff>" +
         emu(a.rowOffPx) + "</xdr:rowOff></xdr:" + name + ">";
}

// A twoCellAnchor that declares its own xdr, a, c and r namespaces, so it stays valid whatever
// prefixes the host drawing declares. The frame's extent is the pixel size of the from–to cell
// range.
std::string anchorXml(const Sheet& sheet, const ChartModel& ch, const std::string& relId, int shapeId) {
  PixelRect px = chartPixelRect(sheet, ch.from, ch.to);
  std::string id = std::to_string(shapeId);
  return std::string("<xdr:twoCellAnchor xmlns:xdr=\"") + kNsSpreadsheetDrawing + "\" xmlns:a=\"" + kNsDrawingMain +
         "\">" + anchorPointXml("from", ch.from) + anchorPointXml("to", ch.to) +
         "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + id + "\" name=\"Chart " + id +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         emu(px.width) + "\" cy=\"" + emu(px.height) + "\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" + kNsChart +
         "\"><c:chart xmlns:c=\"" + kNsChart + "\" xmlns:r=\"" + kNsRel + "\" r:id=\"" + relId +
         "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
}

// The highest shape id of a drawing part.
int highestShapeId(const std::string& xml) {
  // Starts at 1, so the first new shape gets at least id 2. Ids std::stoi rejects are skipped. The
  // search advances only past each start tag.
  int best = 1;
  size_t pos = 0;
  while (auto el = findElement(xml, "cNvPr", pos)) {
    if (auto id = xmltext::attr(startTag(xml, *el), "id")) {
      try {
        best = std::max(best, std::stoi(*id));
      } catch (...) {
      }
    }
    pos = el->tagEnd;
  }
  return best;
}

// ptCount counts every value, but values whose text is empty get no pt, leaving gaps. Worked
// example: three values with a blank middle give ptCount 3 and points idx 0 and 2.
std::string strRef(const std::string& ref, const std::vector<Value>& values) {
  std::string out = "<c:strRef><c:f>" + escapeXml(ref) + "</c:f><c:strCache><c:ptCount val=\"" +
                    std::to_string(values.size()) + "\"/>";
  for (size_t i = 0; i < values.size(); ++i) {
    std::string t = chartValueText(values[i]);
    if (!t.empty()) out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + escapeXml(t) + "</c:v></c:pt>";
  }
  return out + "</c:strCache></c:strRef>";
}

// Numbers are written as they are, booleans as 1 or 0, and text only when chartNumberOfText yields
// a number. Any other value gets no pt.
std::string numRef(const std::string& ref, const std::vector<Value>& values) {
  std::string out = "<c:numRef><c:f>" + escapeXml(ref) + "</c:f><c:numCache><c:formatCode>General</c:formatCode>" +
                    "<c:ptCount val=\"" + std::to_string(values.size()) + "\"/>";
  for (size_t i = 0; i < values.size(); ++i) {
    std::optional<double> x;
    if (values[i].isNumber()) x = values[i].num();
    else if (values[i].isBoolean()) x = values[i].boolean() ? 1.0 : 0.0;
    else if (values[i].isText()) x = chartNumberOfText(values[i].str());
    if (x) out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + numberText(*x) + "</c:v></c:pt>";
  }
  return out + "</c:numCache></c:numRef>";
}

// Accepts six hex digits, optionally after '#'. Eight digits lose their first two, e.g. "FFFF0000"
// gives "FF0000", and "#ff8800" gives "FF8800". Anything else gives an empty string, and then no
// series fill is written.
std::string colorHex(const std::optional<std::string>& color) {
  if (!color) return {};
  std::string c = *color;
  if (!c.empty() && c[0] == '#') c.erase(0, 1);
  if (c.size() == 8) c.erase(0, 2);
  if (c.size() != 6 || !std::all_of(c.begin(), c.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
    return {};
  return toUpper(c);
}

// True when at least one series has a value reference without "#REF!" in any letter case. Charts
// failing this are never written as new charts.
bool writable(const ChartModel& ch) {
  for (const ChartSeries& s : ch.series)
    if (s.valRef && toUpper(*s.valRef).find("#REF!") == std::string::npos) return true;
  return false;
}

}  // namespace

// Normalized chart part paths behind a drawing's placed charts, leaving out charts without a part.
std::set<std::string> placedChartParts(const ZipReader& archive, const std::string& drawingPath,
                                       const ThemeColors& theme) {
  std::set<std::string> out;
  for (const PlacedChart& p : placedCharts(archive, drawingPath, theme))
    if (!p.chartPart.empty()) out.insert(ChangeMap::norm(p.chartPart));
  return out;
}

std::string sheetDrawingPart(const ZipReader* archive, const ChangeMap& changes, const std::string& sheetPart) {
  return drawingOfSheet(archive, changes, sheetPart);
}

// Only charts with dirtyAnchor and an anchorIndex inside the anchor list are patched. Anchors are
// re-scanned before each step because every replacement shifts later offsets.
std::string patchChartAnchors(const std::string& drawingXml, const std::vector<const ChartModel*>& charts,
                              const Sheet& sheet) {
  std::string xml = drawingXml;
  for (const ChartModel* ch : charts) {
    if (!ch->dirtyAnchor || !ch->anchorIndex) continue;
    std::vector<Element> anchors = anchorsOf(xml);
    if (*ch->anchorIndex < 0 || *ch->anchorIndex >= static_cast<int>(anchors.size())) continue;
    PixelRect px = chartPixelRect(sheet, ch->from, ch->to);
    double w = px.width, h = px.height;
    auto setPoint = [&](std::string_view name, const ChartAnchor& a) {
      std::vector<Element> now = anchorsOf(xml);
      const Element& anc = now[*ch->anchorIndex];
      auto p = findElement(xml, name, anc.tagEnd, anc.closeStart);
      if (!p || p->selfClosing) return;
      // Later children first, so the earlier positions stay valid.
      setChildText(xml, *p, "rowOff", emu(a.rowOffPx));
      // Each setChildText moves text, so the point element is found again before the next child is
      // set.
      p = findElement(xml, name, anc.tagEnd, anc.closeStart);
      setChildText(xml, *p, "row", std::to_string(std::max(0, a.row)));
      p = findElement(xml, name, anc.tagEnd, anc.closeStart);
      setChildText(xml, *p, "colOff", emu(a.colOffPx));
      p = findElement(xml, name, anc.tagEnd, anc.closeStart);
      setChildText(xml, *p, "col", std::to_string(std::max(0, a.col)));
    };
    setPoint("from", ch->from);
    setPoint("to", ch->to);
    std::vector<Element> now = anchorsOf(xml);
    const Element& anc = now[*ch->anchorIndex];
    // The first ext inside the anchor gets cx and cy from the new pixel size; only its start tag
    // is replaced.
    if (auto ext = findElement(xml, "ext", anc.tagEnd, anc.closeStart)) {
      std::string tag = startTag(xml, *ext);
      std::string nt = xmltext::setAttr(xmltext::setAttr(tag, "cx", emu(w)), "cy", emu(h));
      xml.replace(ext->start, ext->tagEnd - ext->start, nt);
    }
  }
  return xml;
}


// Builds a chart part from scratch. A "line" type gives a line chart; any other type gives a bar
// chart, horizontal only for "bar" and vertical otherwise. The category and value axes use the
// fixed ids 500000001 and 500000002, and each axis names the other as crossAx.
std::string buildChartPart(const Workbook& wb, const Sheet& sheet, const ChartModel& chart) {
  const bool line = chart.type == "line";
  const bool bar = chart.type == "bar";
  std::string series;
  for (size_t i = 0; i < chart.series.size(); ++i) {
    const ChartSeries& s = chart.series[i];
    std::string n = std::to_string(i);
    // idx keeps the series' own number, while order follows its position in the list.
    series += "<c:ser><c:idx val=\"" + std::to_string(s.idx) + "\"/><c:order val=\"" + n + "\"/>";
    if (s.titleRef) series += "<c:tx>" + strRef(*s.titleRef, chartRefValues(wb, sheet, s.titleRef)) + "</c:tx>";
    std::string hex = colorHex(s.color);
    if (!hex.empty()) {
      std::string fill = "<a:solidFill><a:srgbClr val=\"" + hex + "\"/></a:solidFill>";
      // A line series takes its colour on a rounded stroke; bar series take it as fill with no
      // outline.
      series += line ? "<c:spPr><a:ln w=\"22225\" cap=\"rnd\">" + fill + "<a:round/></a:ln></c:spPr>"
                     : "<c:spPr>" + fill + "<a:ln><a:noFill/></a:ln></c:spPr>";
    }
    series += line ? "<c:marker><c:symbol val=\"none\"/></c:marker>" : "<c:invertIfNegative val=\"0\"/>";
    if (s.catRef) series += "<c:cat>" + strRef(*s.catRef, chartRefValues(wb, sheet, s.catRef)) + "</c:cat>";
    if (s.valRef) series += "<c:val>" + numRef(*s.valRef, chartRefValues(wb, sheet, s.valRef)) + "</c:val>";
    if (line) series += "<c:smooth val=\"0\"/>";
    series += "</c:ser>";
  }
  std::string plot;
  if (line) {
    plot = "<c:lineChart><c:grouping val=\"" + chart.grouping.value_or("standard") +
           "\"/><c:varyColors val=\"0\"/>" + series +
           "<c:marker val=\"1\"/><c:axId val=\"500000001\"/><c:axId val=\"500000002\"/></c:lineChart>";
  } else {
    plot = std::string("<c:barChart><c:barDir val=\"") + (bar ? "bar" : "col") + "\"/><c:grouping val=\"" +
           chart.grouping.value_or("clustered") + "\"/><c:varyColors val=\"0\"/>" + series +
           "<c:gapWidth val=\"150\"/><c:axId val=\"500000001\"/><c:axId val=\"500000002\"/></c:barChart>";
  }
  // Horizontal bars swap the axes: categories on the left, values along the bottom.
  std::string catPos = bar ? "l" : "b", valPos = bar ? "b" : "l";
  plot += "<c:catAx><c:axId val=\"500000001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
          "<c:delete val=\"0\"/><c:axPos val=\"" + catPos +
          "\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/>"
          "<c:crossAx val=\"500000002\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
          "<c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>"
          "<c:valAx><c:axId val=\"500000002\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
          "<c:delete val=\"0\"/><c:axPos val=\"" + valPos +
          "\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
          "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"500000001\"/><c:crosses val=\"autoZero\"/>"
          "<c:crossBetween val=\"between\"/></c:valAx>";
  // A legend is written only for more than one series.
  std::string legend =
      chart.series.size() > 1 ? "<c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>" : "";
  return std::string(kXmlDecl) + "<c:chartSpace xmlns:c=\"" + kNsChart + "\" xmlns:a=\"" + kNsDrawingMain +
         "\" xmlns:r=\"" + kNsRel + "\"><c:roundedCorners val=\"0\"/><c:chart><c:autoTitleDeleted val=\"1\"/>" +
         "<c:plotArea><c:layout/>" + plot + "</c:plotArea>" + legend +
         "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
}

// Finds the highest N among xl/drawings/drawingN.xml and xl/charts/chartN.xml across the archive
// and pending changes, ignoring letter case. Suffixes that are not 1 to 6 digits are skipped,
// which keeps std::stoi in range; e.g. "xl/charts/chart12.xml" yields 12. Callers increment before
// naming, so the next chart is chart13.
ChartPartNumbers chartPartNumbers(const ZipReader* archive, const ChangeMap& changes) {
  ChartPartNumbers n;
  auto note = [&](const std::string& path) {
    std::string p = toLower(ChangeMap::norm(path));
    for (auto [prefix, slot] : {std::pair{std::string("xl/drawings/drawing"), &n.drawing},
                                std::pair{std::string("xl/charts/chart"), &n.chart}}) {
      if (p.rfind(prefix, 0) != 0 || !endsWith(p, ".xml")) continue;
      std::string digits = p.substr(prefix.size(), p.size() - prefix.size() - 4);
      if (digits.empty() || digits.size() > 6 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      *slot = std::max(*slot, std::stoi(digits));
    }
  };
  if (archive)
    for (const ZipEntryInfo& e : archive->entries()) note(e.name);
  for (const std::string& p : changes.order) note(p);
  return n;
}

void writeSheetCharts(const Workbook& wb, const Sheet& sheet, const std::string& sheetPart, bool partIsNew,
                      const ZipReader* source, ChangeMap& changes, ChartPartNumbers& numbers) {
  // A newly made sheet part has no drawing of its own yet.
  const std::string ownDrawing = partIsNew ? std::string() : drawingOfSheet(source, changes, sheetPart);
  std::vector<PlacedChart> placed;
  if (!ownDrawing.empty() && source) placed = placedCharts(*source, ownDrawing, wb.theme);
  // The placed chart at an anchor index, or null.
  auto placedAt = [&](const std::vector<PlacedChart>& list, int index) -> const PlacedChart* {
    for (const PlacedChart& p : list)
      if (p.chart.anchorIndex == index) return &p;
    return nullptr;
  };

  std::vector<const ChartModel*> owned, fresh;
  // Charts bound to this sheet's own drawing and still placed there are patched in place. Other
  // charts, such as those of a duplicated sheet that point at the source sheet's drawing, are
  // written anew when writable; the rest are not written.
  for (const ChartModel& ch : sheet.charts) {
    if (!ownDrawing.empty() && ch.drawingPath && ChangeMap::norm(*ch.drawingPath) == ownDrawing && ch.anchorIndex &&
        placedAt(placed, *ch.anchorIndex))
      owned.push_back(&ch);
    else if (writable(ch))
      fresh.push_back(&ch);
  }
  // With no drawing change flagged and nothing new, the package is left untouched.
  if (!sheet.dirtyDrawings && fresh.empty()) return;

  std::string drawingPath = ownDrawing;
  std::optional<std::string> drawing;
  if (!drawingPath.empty()) drawing = currentPart(source, changes, drawingPath);
  if (drawing) {
    std::string xml = patchChartAnchors(*drawing, owned, sheet);
    // Series references that followed inserted or deleted rows or columns,
    // or a renamed sheet.
    for (const ChartModel* ch : owned) {
      // Never null here, since a chart only entered `owned` when placedAt found it.
      const PlacedChart* p = placedAt(placed, *ch->anchorIndex);
      auto renames = refChanges(p->chart, *ch);
      if (renames.empty() || p->chartPart.empty()) continue;
      // The pending text is rewritten, so earlier edits to the chart part are kept.
      auto text = currentPart(source, changes, p->chartPart);
      if (!text) continue;
      std::string next = rewriteRefs(*text, renames);
      if (next != *text) changes.put(p->chartPart, next);
    }
    // Charts deleted by the user, or whose rows were deleted: their anchors go.
    std::set<int> kept;
    for (const ChartModel* ch : owned) kept.insert(*ch->anchorIndex);
    std::vector<int> gone;
    for (const PlacedChart& p : placed)
      if (p.chart.anchorIndex && !kept.count(*p.chart.anchorIndex)) gone.push_back(*p.chart.anchorIndex);
    // Descending order, so erasing a later anchor never shifts the index of an earlier one; e.g.
    // gone {1, 3} erases 3 and then 1.
    std::sort(gone.rbegin(), gone.rend());
    std::vector<std::string> goneRels;
    for (int index : gone) {
      std::vector<Element> anchors = anchorsOf(xml);
      if (index < 0 || index >= static_cast<int>(anchors.size())) continue;
      if (auto id = chartRelIdIn(xml, anchors[index])) goneRels.push_back(*id);
      xml.erase(anchors[index].start, anchors[index].end - anchors[index].start);
    }
    // Their chart parts go too, unless another anchor still shows them.
    std::set<std::string> stillShown;
    // Relationships still shown by a remaining anchor are spared.
    for (const Element& el : anchorsOf(xml))
      if (auto id = chartRelIdIn(xml, el)) stillShown.insert(*id);
    std::erase_if(goneRels, [&](const std::string& id) { return stillShown.count(id) > 0; });
    dropChartParts(source, changes, drawingPath, goneRels);
    drawing = xml;
  } else {
    // Without drawing text the sheet is treated as having no drawing, and a new one is made if
    // charts are fresh.
    drawingPath.clear();
  }
  if (fresh.empty()) {
    // The drawing is written only when its text differs from the current one.
    if (drawing && !drawingPath.empty() && *drawing != currentPart(source, changes, drawingPath)) changes.put(drawingPath, *drawing);
    return;
  }

  if (drawingPath.empty()) {
    // A new drawing part for the sheet.
    drawingPath = "xl/drawings/drawing" + std::to_string(++numbers.drawing) + ".xml";
    drawing = std::string(kXmlDecl) + "<xdr:wsDr xmlns:xdr=\"" + kNsSpreadsheetDrawing + "\" xmlns:a=\"" +
              kNsDrawingMain + "\"></xdr:wsDr>";
    addOverride(source, changes, drawingPath, kCtDrawing);
    std::string relId = addRelationship(source, changes, sheetPart, kRelDrawing, "../drawings/" + fileOf(drawingPath));
    std::string sheetXml = currentPart(source, changes, sheetPart).value_or("");
    if (!sheetXml.empty()) {
      std::string el = "<drawing xmlns:r=\"" + std::string(kNsRel) + "\" r:id=\"" + relId + "\"/>";
      auto root = xmltext::rootElement(sheetXml);
      // A prefixed worksheet root whose default namespace is not the spreadsheet one would leave a
      // plain drawing element outside the spreadsheet namespace, so the element declares that
      // namespace itself.
      if (root && root->qname.find(':') != std::string::npos) {
        auto def = xmltext::attr(startTag(sheetXml, *root), "xmlns");
        if (!def || *def != kNsMain)
          el = "<drawing xmlns=\"" + std::string(kNsMain) + "\" xmlns:r=\"" + kNsRel + "\" r:id=\"" + relId + "\"/>";
      }
      // insertionPoint places the element where the worksheet child order expects a drawing.
      sheetXml.insert(xmltext::insertionPoint(sheetXml, xmltext::worksheetOrder(), "drawing"), el);
      changes.put(sheetPart, sheetXml);
    }
  }

  std::string xml = *drawing;
  // New shape ids continue above the drawing's highest.
  int shapeId = highestShapeId(xml);
  std::string anchors;
  // Each source drawing's placed charts are read once per call, however many of its charts are
  // copied.
  std::map<std::string, std::vector<PlacedChart>> sourceDrawings;
  for (const ChartModel* ch : fresh) {
    std::string chartPath = "xl/charts/chart" + std::to_string(++numbers.chart) + ".xml";
    // A chart of a duplicated sheet: a copy of the chart part it came from,
    // with the duplicate's references.
    std::string part;
    // A copy is taken from the source archive, not from pending changes. When the source chart
    // part can't be found or read, the chart is built from its model instead.
    if (ch->drawingPath && ch->anchorIndex && source) {
      std::string from = ChangeMap::norm(*ch->drawingPath);
      auto it = sourceDrawings.find(from);
      if (it == sourceDrawings.end()) it = sourceDrawings.emplace(from, placedCharts(*source, from, wb.theme)).first;
      if (const PlacedChart* p = placedAt(it->second, *ch->anchorIndex); p && !p->chartPart.empty())
        if (auto text = readPartText(*source, p->chartPart)) part = rewriteRefs(*text, refChanges(p->chart, *ch));
    }
    if (part.empty()) part = buildChartPart(wb, sheet, *ch);
    changes.put(chartPath, part);
    addOverride(source, changes, chartPath, kCtChart);
    // The target is relative to the drawings folder, where the drawing part lives.
    std::string relId = addRelationship(source, changes, drawingPath, kRelChart, "../charts/" + fileOf(chartPath));
    anchors += anchorXml(sheet, *ch, relId, ++shapeId);
  }
  // The same self-closing-root handling as addRelationship, here inserting all new anchors at
  // once.
  size_t close = xml.rfind("</");
  if (auto root = xmltext::rootElement(xml); root && root->selfClosing) {
    std::string tag = startTag(xml, *root);
    size_t slash = tag.rfind('/');
    xml.replace(root->start, root->end - root->start,
                tag.substr(0, slash) + tag.substr(slash + 1) + anchors + "</" + root->qname + ">");
  } else if (close != std::string::npos) {
    xml.insert(close, anchors);
  }
  changes.put(drawingPath, xml);
}

// Reads only `saved`, through an empty ChangeMap. Anchors must match on column and row exactly and
// on offsets rounded to whole pixels.
void bindSavedCharts(Sheet& sheet, const ZipReader& saved, const std::string& sheetPart, const ThemeColors& theme) {
  ChangeMap none;
  std::string drawingPath = drawingOfSheet(&saved, none, sheetPart);
  std::vector<PlacedChart> placed;
  if (!drawingPath.empty()) placed = placedCharts(saved, drawingPath, theme);
  std::vector<bool> used(placed.size(), false);
  auto sameAnchor = [](const ChartAnchor& a, const ChartAnchor& b) {
    return a.col == b.col && a.row == b.row && std::llround(a.colOffPx) == std::llround(b.colOffPx) &&
           std::llround(a.rowOffPx) == std::llround(b.rowOffPx);
  };
  std::vector<bool> bound(sheet.charts.size(), false);
  // First the chart with the same place and references, then one in the
  // same place: a chart written is never left unbound and written again.
  for (bool exact : {true, false}) {
    for (size_t c = 0; c < sheet.charts.size(); ++c) {
      if (bound[c]) continue;
      ChartModel& ch = sheet.charts[c];
      for (size_t k = 0; k < placed.size(); ++k) {
        const ChartModel& p = placed[k].chart;
        if (used[k] || !sameAnchor(p.from, ch.from) || !sameAnchor(p.to, ch.to)) continue;
        // An exact match also needs the same number of series with pairwise equal value
        // references.
        bool same = p.series.size() == ch.series.size();
        for (size_t i = 0; i < p.series.size() && same; ++i) same = p.series[i].valRef == ch.series[i].valRef;
        if (exact && !same) continue;
        used[k] = true;
        bound[c] = true;
        // The bound chart now points at the saved drawing and its anchor index, so a later write
        // patches it instead of adding it again.
        ch.drawingPath = drawingPath;
        ch.anchorIndex = p.anchorIndex;
        break;
      }
    }
  }
  // Unbound charts lose any old binding, so a later writeSheetCharts treats them as new when they
  // are writable.
  for (size_t c = 0; c < sheet.charts.size(); ++c) {
    if (bound[c]) continue;
    sheet.charts[c].drawingPath.reset();
    sheet.charts[c].anchorIndex.reset();
  }
}

}  // namespace ll
