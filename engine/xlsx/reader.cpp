// readWorkbook: package parts onto the workbook model.
#include "engine/xlsx/reader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "engine/formula/links.h"
#include "engine/formula/recalc.h"
#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/sheet_reader.h"
#include "engine/xlsx/styles_reader.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/zip.h"

namespace ll {

using xlsx_util::toInt;

namespace {

// Tries the path as given, then once more without one leading slash, so "/xl/workbook.xml" also
// finds "xl/workbook.xml"; an empty path gets only the exact lookup.
const ZipEntryInfo* findPart(const ZipReader& zip, std::string_view path) {
  const ZipEntryInfo* e = zip.find(path);
  if (!e && !path.empty() && path[0] == '/') e = zip.find(path.substr(1));
  return e;
}

}  // namespace

// Gives none when findPart finds neither form of the path; otherwise the entry's full text as
// zip.read returns it.
std::optional<std::string> readPartText(const ZipReader& zip, std::string_view path) {
  const ZipEntryInfo* e = findPart(zip, path);
  if (!e) return std::nullopt;
  return zip.read(*e);
}

// Splits on both slash kinds, drops empty and "." segments, and lets ".." remove the segment
// before it, or vanish at the root: "a/../../x" gives "x". The result never starts or ends with a
// slash, and an input made only of separators gives "".
std::string normalizePartPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string seg;
  auto flush = [&] {
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    seg.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\')
      flush();
    else
      seg += c;
  }
  // The last segment has no separator after it, so it is flushed here.
  flush();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Backslashes become slashes first. The folder is everything before the workbook part's last
// slash, and "" for a workbook at the package root.
std::string resolveWorkbookTarget(std::string_view target, std::string_view workbookPart) {
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  const size_t slash = workbookPart.rfind('/');
  const std::string folder = slash == std::string_view::npos ? std::string() : std::string(workbookPart.substr(0, slash));
  if (t.starts_with("/")) {
    // Package-absolute; the workbook's own folder is still assumed for the
    // writers that leave it out.
    t.erase(0, 1);
    // Only a workbook in "xl" gets the prefix: "/worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml". "/xl/..." and targets under any other workbook folder stay as
    // written.
    if (folder == "xl" && !t.starts_with("xl/")) t = "xl/" + t;
    return normalizePartPath(t);
  }
  if (t.starts_with("./")) t.erase(0, 2);
  // A relative target already under the folder is not prefixed twice; otherwise the folder goes in
  // front and normalizing resolves "..": "../customXml/item.xml" becomes
  // "xl/../customXml/item.xml", then "customXml/item.xml".
  if (!folder.empty() && !t.starts_with(folder + "/")) t = folder + "/" + t;
  return normalizePartPath(t);
}

// Takes the first officeDocument relationship whose target, once normalized (which drops a leading
// slash), names an entry in the archive. A missing or unparsable package relationships part, or no
// such target, gives the default.
std::string workbookPartOf(const ZipReader& zip) {
  if (auto rels = readPartText(zip, "_rels/.rels")) {
    pugi::xml_document doc;
    if (parseXml(doc, *rels)) {
      for (XmlNode r : xmlChildren(xmlRoot(doc), "Relationship")) {
        if (!xmlAttrOr(r, "Type").ends_with("/officeDocument")) continue;
        std::string target = normalizePartPath(xmlAttrOr(r, "Target"));
        if (!target.empty() && zip.find(target)) return target;
      }
    }
  }
  return "xl/workbook.xml";
}

// Inserts "_rels/" before the file name and appends ".rels"; a part at the root, such as
// "workbook.xml", gives "_rels/workbook.xml.rels".
std::string relationshipsPathOf(std::string_view partPath) {
  size_t slash = partPath.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : partPath.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? partPath : partPath.substr(slash + 1);
  std::string out(folder);
  if (!out.empty()) out += '/';
  out += "_rels/";
  out += file;
  out += ".rels";
  return out;
}

namespace {

using Relationships = std::map<std::string, std::string>;

// Id -> Target of a relationships part; targets marked External are kept as written.
Relationships readRelationships(const ZipReader& zip, const std::string& relsPath) {
  // A missing part gives an empty map. Targets get forward slashes but are not resolved, and a
  // repeated Id keeps its first target, since map emplace does not overwrite.
  Relationships rels;
  auto text = readPartText(zip, relsPath);
  if (!text) return rels;
  pugi::xml_document doc;
  parseXml(doc, *text);
  for (XmlNode r : xmlChildren(xmlRoot(doc), "Relationship")) {
    std::string target = xmlAttrOr(r, "Target");
    std::replace(target.begin(), target.end(), '\\', '/');
    rels.emplace(xmlAttrOr(r, "Id"), target);
  }
  return rels;
}

// Everything before the last slash; "" when there is none.
std::string folderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A target relative to a part's folder; a leading "/" makes it package-absolute.
std::string resolveRelative(std::string_view folder, std::string_view target) {
  // Example: folder "xl/worksheets" and target "../drawings/drawing1.xml" normalize to
  // "xl/drawings/drawing1.xml".
  if (!target.empty() && target[0] == '/') return normalizePartPath(target);
  return normalizePartPath(std::string(folder) + "/" + std::string(target));
}

// Case-insensitive: the target must end in ".xml", with at least one digit before that and
// "drawings/drawing" before the digits. "../drawings/drawing12.xml" passes; "drawing.xml" (no
// digit) and "../drawings/vmlDrawing1.vml" (not .xml) do not.
bool isDrawingTarget(std::string_view target) {
  std::string t = toLower(target);
  if (!t.ends_with(".xml")) return false;
  std::string_view stem = std::string_view(t).substr(0, t.size() - 4);
  size_t d = stem.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(stem[d - 1]))) --d;
  return d < stem.size() && stem.substr(0, d).ends_with("drawings/drawing");
}

// position counts every externalReference element, skipped ones included, while index counts only
// the links kept. After one skipped element, the next link therefore gets index 1 and, without a
// location, the name "Book2.xlsx". An element is skipped when its id has no relationship or that
// relationship's target is empty.
std::vector<ExternalLink> readExternalReferences(const ZipReader& zip, XmlNode workbookRoot,
                                                 const Relationships& workbookRels, const std::string& workbookPart) {
  std::vector<ExternalLink> links;
  int position = 0;
  for (XmlNode ref : xmlChildren(xmlChild(workbookRoot, "externalReferences"), "externalReference")) {
    ++position;
    auto id = xmlAttr(ref, "id");
    if (!id) continue;
    auto it = workbookRels.find(*id);
    if (it == workbookRels.end() || it->second.empty()) continue;
    std::string part = resolveWorkbookTarget(it->second, workbookPart);
    // The first Relationship in document order names the linked file.
    std::string location;
    if (auto text = readPartText(zip, relationshipsPathOf(part))) {
      pugi::xml_document doc;
      parseXml(doc, *text);
      if (XmlNode first = xmlChild(xmlRoot(doc), "Relationship")) location = xmlAttrOr(first, "Target");
    }
    // An empty location makes "Book<position>.xlsx" both the display name and the target;
    // otherwise the name is the base name of the normalized path.
    std::string path = location.empty() ? std::string() : normalizeLinkPath(location);
    ExternalLink link;
    link.index = static_cast<int>(links.size()) + 1;
    link.displayName = path.empty() ? "Book" + std::to_string(position) + ".xlsx" : baseName(path);
    link.target = path.empty() ? link.displayName : path;
    link.status = "unknown";
    links.push_back(std::move(link));
  }
  return links;
}

// `anyBracket`: whether any formula holds a "[". Every external reference
// has one: without one anywhere, scanning each formula of a large sheet for
// links would find nothing.
void convertExternalReferences(Workbook& wb, std::vector<ExternalLink> links, bool anyBracket) {
  if (anyBracket) links = collectLinks(wb.sheets, links);
  if (!links.empty()) {
    for (Sheet& sheet : wb.sheets) {
      sheet.cells.forEachMut([&](int, int, Cell& c) {
        // Only formulas holding "[" can name a link. A converted formula replaces the shared
        // string only when its text changed, so untouched cells keep theirs.
        if (!c.formula.has() || c.formula->find('[') == std::string::npos) return;
        std::string converted = linkedRefsToNames(*c.formula, links);
        if (converted != *c.formula) c.formula = SharedStr(std::move(converted));
      });
    }
  }
  // "pending" when any link is left after collection, "live" otherwise.
  wb.externalMode = links.empty() ? "live" : "pending";
  wb.externalLinks = std::move(links);
}

// The tables (list objects) a worksheet's relationships name.
std::vector<TableDef> readTables(const ZipReader& zip, const std::string& sheetPart) {
  // Reads only relationships whose target contains "tables/" in any case. A part that is missing,
  // fails to parse or has an unreadable ref is skipped, and so is a table with neither displayName
  // nor name. Counts that are absent or not numbers fall back to one header row and no totals
  // rows.
  std::vector<TableDef> out;
  std::string folder = folderOf(sheetPart);
  for (const auto& [id, target] : readRelationships(zip, relationshipsPathOf(sheetPart))) {
    if (toLower(target).find("tables/") == std::string::npos) continue;
    auto text = readPartText(zip, resolveRelative(folder, target));
    if (!text) continue;
    pugi::xml_document doc;
    if (!parseXml(doc, *text)) continue;
    XmlNode root = xmlRoot(doc);
    auto ref = parseRangeText(xmlAttrOr(root, "ref"));
    if (!ref) continue;
    TableDef t;
    t.name = xmlAttrOr(root, "displayName", xmlAttrOr(root, "name"));
    t.ref = ref->normalized();
    t.headerRows = toInt(xmlAttrOr(root, "headerRowCount", "1")).value_or(1);
    t.totalsRows = toInt(xmlAttrOr(root, "totalsRowCount", "0")).value_or(0);
    if (xmlAttrOr(root, "totalsRowShown") == "1" && !xmlAttr(root, "totalsRowCount")) t.totalsRows = 0;
    for (XmlNode c : xmlChildren(xmlChild(root, "tableColumns"), "tableColumn")) t.columns.push_back(xmlAttrOr(c, "name"));
    if (!t.name.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Defined names of the workbook part; a name local to a sheet gets that
// sheet's name as its scope.
std::vector<DefinedName> readDefinedNames(XmlNode workbookRoot, const std::vector<XmlNode>& sheetEls) {
  std::vector<DefinedName> out;
  for (XmlNode d : xmlChildren(xmlChild(workbookRoot, "definedNames"), "definedName")) {
    DefinedName n;
    n.name = xmlAttrOr(d, "name");
    n.formula = trim(xmlText(d));
    if (!n.formula.empty() && n.formula[0] == '=') n.formula.erase(0, 1);
    n.hidden = xmlAttrOr(d, "hidden") == "1" || xmlAttrOr(d, "hidden") == "true";
    // localSheetId indexes the workbook's sheet elements, including sheets whose parts are later
    // skipped. A non-number or an index outside them drops the name entirely; otherwise the scope
    // is that element's name attribute.
    if (auto local = xmlAttr(d, "localSheetId")) {
      auto i = toInt(*local);
      if (!i || *i < 0 || static_cast<size_t>(*i) >= sheetEls.size()) continue;
      n.scope = xmlAttrOr(sheetEls[static_cast<size_t>(*i)], "name");
    }
    if (!n.name.empty()) out.push_back(std::move(n));
  }
  return out;
}

// Reads in dependency order: the workbook part and its relationships, then the theme before the
// styles that use it, then the shared strings, charged against the read budget. Workbook settings
// and every chart part come next, then each sheet with its drawings and tables. Defined names and
// external links follow once all sheets exist. Recalculation uses the formula cells each sheet
// reported, and the saved-cells snapshot is taken last.
Workbook readPackage(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                     std::optional<std::string> path) {
  ZipReader zip(std::span<const uint8_t>(bytes->data(), bytes->size()));

  Workbook wb;
  wb.name = name;
  wb.filenameFromFile = true;
  wb.filenameName = name;
  wb.dirty = false;

  // The workbook part is where the package relationships say, usually
  // xl/workbook.xml; its relationships name the styles, strings and theme.
  const std::string workbookPart = workbookPartOf(zip);
  auto workbookText = readPartText(zip, workbookPart);
  // Only a missing workbook part stops the read here; a missing relationships part just leaves
  // every lookup below empty.
  if (!workbookText) throw ReadError("This file does not look like an Excel workbook.");
  Relationships workbookRels = readRelationships(zip, relationshipsPathOf(workbookPart));
  const std::string wbFolder = folderOf(workbookPart);
  // Re-reads the workbook relationships on each call and takes the first internal one whose Type
  // ends with type. Without one, fallback goes under the workbook folder, so "styles.xml" becomes
  // "xl/styles.xml".
  auto partOfType = [&](std::string_view type, const std::string& fallback) {
    std::string rels = readPartText(zip, relationshipsPathOf(workbookPart)).value_or("");
    pugi::xml_document doc;
    if (parseXml(doc, rels))
      for (XmlNode r : xmlChildren(xmlRoot(doc), "Relationship"))
        if (xmlAttrOr(r, "Type").ends_with(type) && xmlAttrOr(r, "TargetMode") != "External")
          return resolveWorkbookTarget(xmlAttrOr(r, "Target"), workbookPart);
    return wbFolder.empty() ? fallback : wbFolder + "/" + fallback;
  };

  if (auto theme = readPartText(zip, partOfType("/theme", "theme/theme1.xml"))) wb.theme = readTheme(*theme);
  StylesRead styles;
  // Without a styles part a single default style stands in, so the list has at least that entry.
  if (auto text = readPartText(zip, partOfType("/styles", "styles.xml")))
    styles = readStyles(*text, wb.theme);
  else
    styles.styles.emplace_back();
  wb.styles = std::move(styles.styles);

  auto budget = std::make_shared<ReadBudget>();
  std::vector<Value> sharedStrings;
  if (const ZipEntryInfo* sst = findPart(zip, partOfType("/sharedStrings", "sharedStrings.xml")))
    sharedStrings = parseEntry(zip, *sst, [sst](const XmlScanner::Source& in) {
      return readSharedStrings(in, sst->uncompressedSize);
    });
  // Charged before any sheet is read, so sheets start with what the strings left: a 5-character
  // string costs kBytesPerSharedString + 5 bytes.
  uint64_t tableBytes = 0;
  for (const Value& v : sharedStrings) {
    const size_t length = v.str().size();
    // Empty strings share one value: a slot each.
    tableBytes += length == 0 ? sizeof(Value) : kBytesPerSharedString + length;
  }
  budget->charge(tableBytes);

  pugi::xml_document workbookDoc;
  parseXml(workbookDoc, *workbookText);
  XmlNode workbookRoot = xmlRoot(workbookDoc);

  std::vector<XmlNode> sheetEls = xmlChildren(xmlChild(workbookRoot, "sheets"), "sheet");
  if (XmlNode pr = xmlChild(workbookRoot, "workbookPr")) {
    const std::string d = xmlAttrOr(pr, "date1904");
    wb.date1904 = d == "1" || d == "true";
  }
  if (XmlNode calc = xmlChild(workbookRoot, "calcPr")) {
    wb.calc.iterate = xlsx_util::isOneOrTrue(xmlAttrOr(calc, "iterate"));
    // Excel's limits for the two settings.
    if (auto count = xlsx_util::toInt(xmlAttrOr(calc, "iterateCount"))) wb.calc.iterateCount = std::clamp(*count, 1, 32767);
    if (auto delta = xlsx_util::toNumber(xmlAttrOr(calc, "iterateDelta")); delta && *delta >= 0)
      wb.calc.iterateDelta = *delta;
  }
  // activeTab counts the workbook's sheet elements. It is clamped only after skipped sheets are
  // dropped, against the sheets actually read.
  int activeTab = 0;
  if (XmlNode view = xmlChild(xmlChild(workbookRoot, "bookViews"), "workbookView"))
    activeTab = toInt(xmlAttrOr(view, "activeTab")).value_or(0);

  // Chart parts are read once for the whole package, keyed by chartKeyOfPath, so the drawings of
  // any sheet can look them up. An entry whose lower-cased name does not end with the expected
  // path is ignored, and a second entry with the same key leaves the first in place.
  std::map<std::string, ChartModel> charts;
  for (const ZipEntryInfo& e : zip.entries()) {
    std::string lower = toLower(e.name);
    std::string key = chartKeyOfPath(e.name);
    if (key.empty()) continue;
    // Only parts at <workbook folder>/charts/chartN.xml, wherever the package root is.
    std::string expected = toLower(wbFolder) + "/charts/" + toLower(key) + ".xml";
    if (!lower.ends_with(expected)) continue;
    if (charts.count(key)) continue;
    charts.emplace(key, readChartPart(zip.read(e), key, wb.theme));
  }

  // Filled only after recalculation, below.
  auto saved = std::make_shared<std::map<std::string, GridMap<Cell>>>();
  bool anyBracket = false;
  FormulaCells formulaCells;  // per sheet read
  for (size_t i = 0; i < sheetEls.size(); ++i) {
    XmlNode el = sheetEls[i];
    std::string part;
    if (auto rid = xmlAttr(el, "id")) {
      auto it = workbookRels.find(*rid);
      if (it != workbookRels.end() && !it->second.empty()) part = resolveWorkbookTarget(it->second, workbookPart);
    }
    // Without a usable relationship the part is guessed from the sheet's position: the third sheet
    // element gives "xl/worksheets/sheet3.xml".
    if (part.empty()) part = (wbFolder.empty() ? "" : wbFolder + "/") + "worksheets/sheet" + std::to_string(i + 1) + ".xml";
    const ZipEntryInfo* entry = findPart(zip, part);
    // A sheet whose part is absent is skipped. i still advances, so later sheets keep their
    // positions as index and fallback name.
    if (!entry) continue;

    WorksheetContext context;
    context.workbook = &wb;
    context.budget = budget;
    // readWorksheet reports through context whether any formula held "[", the last row and column
    // reached, and the formula cells used by recalculation.
    Sheet sheet = readWorksheet(zip, *entry, sharedStrings, styles.dxfs, &context);
    anyBracket = anyBracket || context.formulaBracket;
    auto sheetName = xmlAttr(el, "name");
    sheet.name = sheetName ? *sheetName : "Sheet" + std::to_string(i + 1);
    sheet.index = static_cast<int>(i);
    sheet.sourcePart = part;

    std::string folder = folderOf(part);
    // Relationships iterate in string order of Id. Each drawing that exists replaces sheet.charts,
    // so with several drawings the one read last supplies them.
    for (const auto& [id, target] : readRelationships(zip, relationshipsPathOf(part))) {
      if (!isDrawingTarget(target)) continue;
      std::string drawingPath = resolveRelative(folder, target);
      auto drawing = readPartText(zip, drawingPath);
      if (!drawing) continue;
      Relationships drawingRels = readRelationships(zip, relationshipsPathOf(drawingPath));
      sheet.charts = readDrawingCharts(*drawing, drawingRels, charts, drawingPath);
    }
    sheet.tables = readTables(zip, part);
    computeViewExtent(sheet, context.lastRow, context.lastCol);
    wb.sheets.push_back(std::move(sheet));
    // Pushed only for sheets kept, so formulaCells[k] stays paired with wb.sheets[k].
    formulaCells.push_back(std::move(context.formulaCells));
  }
  if (wb.sheets.empty()) throw ReadError("This workbook has no worksheets that can be read.");
  // Example: activeTab 7 with two sheets read gives index 1.
  wb.activeIndex = std::clamp(activeTab, 0, static_cast<int>(wb.sheets.size()) - 1);
  // The name index is rebuilt before defined names and external links are handled.
  rebuildSheetByName(wb);
  wb.definedNames = readDefinedNames(workbookRoot, sheetEls);

  // Runs after every sheet is read, because collecting links needs the formulas of all sheets and
  // anyBracket gathered from each.
  convertExternalReferences(wb, readExternalReferences(zip, workbookRoot, workbookRels, workbookPart), anyBracket);

  wb.sourceBytes = std::move(bytes);
  wb.sourcePath = std::move(path);
  // Recalculates from the formula cells gathered per sheet; per the header, this also sets the
  // workbook's match report.
  recalculate(wb, std::move(formulaCells));
  // The results as shown right after opening: a save rewrites a formula's
  // stored result only once an edit changes it. Taken after recalculation so
  // the snapshot shares every row with the workbook.
  for (const Sheet& s : wb.sheets) saved->emplace(s.sourcePart, s.cells);
  wb.savedCells = std::move(saved);
  return wb;
}

}  // namespace

Workbook readWorkbook(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                      std::optional<std::string> path) {
  // A null pointer becomes an empty buffer so readPackage can always dereference it.
  if (!bytes) bytes = std::make_shared<std::vector<uint8_t>>();
  return readPackage(std::move(bytes), name, std::move(path));
}

Workbook readWorkbook(std::span<const uint8_t> bytes, const std::string& name,
                      std::optional<std::string> path) {
  // The span's bytes are copied into a new shared vector, which the workbook keeps as sourceBytes.
  return readPackage(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()), name,
                     std::move(path));
}

// A file that cannot be opened and a stream failure during reading give the same message. The
// display name is the path's base name, and the full path becomes sourcePath.
Workbook readWorkbookFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadError("Could not read " + path);
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
  if (in.bad()) throw ReadError("Could not read " + path);
  return readWorkbook(std::move(bytes), baseName(path), path);
}

}  // namespace ll
