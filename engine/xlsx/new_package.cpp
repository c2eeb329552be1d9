// A complete package for a workbook without a source package (a new
// workbook, a template, an import).
#include <cmath>

#include "engine/xlsx/chart_writer.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/conditional_writer.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace ll {

// Replacing a path's text keeps its first place in `order`, so each path appears once. Any edit
// recorded for the path is dropped, because the new text replaces the edited one.
void ChangeMap::put(const std::string& path, std::string text) {
  std::string p = norm(path);
  edits.erase(p);
  auto [it, inserted] = entries.emplace(p, std::move(text));
  if (inserted) order.push_back(p);
  else it->second = std::move(text);
}

// The change is recorded after put, since put clears it.
void ChangeMap::putEdited(const std::string& path, std::string text, EntryChange change) {
  put(path, std::move(text));
  edits[norm(path)] = std::move(change);
}

// Null when no edit is recorded for the path.
const EntryChange* ChangeMap::change(const std::string& path) const {
  auto it = edits.find(norm(path));
  return it != edits.end() ? &it->second : nullptr;
}

// Marks the path deleted with an empty entry rather than erasing it, so isDeleted and currentPart
// can tell a removal from a path never touched.
void ChangeMap::remove(const std::string& path) {
  std::string p = norm(path);
  edits.erase(p);
  auto [it, inserted] = entries.emplace(p, std::nullopt);
  if (inserted) order.push_back(p);
  else it->second.reset();
}

bool ChangeMap::isDeleted(const std::string& path) const {
  auto it = entries.find(norm(path));
  return it != entries.end() && !it->second;
}

// Null both for paths never put and for removed ones.
const std::string* ChangeMap::text(const std::string& path) const {
  auto it = entries.find(norm(path));
  return it != entries.end() && it->second ? &*it->second : nullptr;
}

// "\xl\a.xml" gives "xl/a.xml"; only one leading slash is dropped.
std::string ChangeMap::norm(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (!p.empty() && p[0] == '/') p.erase(0, 1);
  return p;
}

// An entry in `changes` wins over the archive, and a removed entry yields nullopt without
// consulting the archive. With a null archive only `changes` is seen.
std::optional<std::string> currentPart(const ZipReader* archive, const ChangeMap& changes, const std::string& path) {
  std::string p = ChangeMap::norm(path);
  if (auto it = changes.entries.find(p); it != changes.entries.end()) return it->second;
  if (!archive) return std::nullopt;
  if (archive->find(p)) return archive->read(p);
  return std::nullopt;
}

// count and uniqueCount are both the list size, since collectSharedStrings lists each text once.
// xml:space="preserve" keeps leading and trailing spaces.
std::string buildSharedStringsPart(const std::vector<std::string>& strings) {
  std::string n = std::to_string(strings.size());
  std::string out = std::string(kXmlDecl) + "<sst xmlns=\"" + kNsMain + "\" count=\"" + n + "\" uniqueCount=\"" + n +
                    "\">";
  for (const auto& s : strings) out += "<si><t xml:space=\"preserve\">" + escapeXml(s) + "</t></si>";
  out += "</sst>";
  return out;
}

std::string buildSheetPart(const Sheet& sheet, const SharedIndex& shared, const std::vector<ExternalLink>& links,
                           bool active) {
  std::string out = std::string(kXmlDecl) + "<worksheet xmlns=\"" + kNsMain + "\" xmlns:r=\"" + kNsRel + "\">";
  PageSetupXml print;
  if (sheet.pageSetup) print = serializePageSetup(*sheet.pageSetup);
  // sheetPr is written only when there is a tab color or fit-to-page.
  if (sheet.tabColor || print.fitToPage) {
    out += "<sheetPr>";
    if (sheet.tabColor) out += "<tabColor rgb=\"" + toArgb(*sheet.tabColor) + "\"/>";
    if (print.fitToPage) out += "<pageSetUpPr fitToPage=\"1\"/>";
    out += "</sheetPr>";
  }
  // An empty sheet still gets a dimension of at least A1:A1.
  out += "<dimension ref=\"A1:" + cellKey(std::max(1, sheet.viewMaxRow), std::max(1, sheet.viewMaxCol)) + "\"/>";
  // A zero or negative zoom becomes 100; 150.4 rounds to 150.
  long zoom = std::lround(sheet.zoom > 0 ? sheet.zoom : 100);
  out += "<sheetViews><sheetView" + std::string(active ? " tabSelected=\"1\"" : "") + " workbookViewId=\"0\" zoomScale=\"" + std::to_string(zoom) + "\" showGridLines=\"" +
         (sheet.showGridLines ? "1" : "0") + "\">";
  // A freeze of 1 row and 1 column gives xSplit 1, ySplit 1 and topLeftCell B2. Negative counts
  // count as 0, so 2 rows and -1 columns give A3.
  if (sheet.freezeRow > 0 || sheet.freezeCol > 0) {
    out += "<pane xSplit=\"" + std::to_string(std::max(0, sheet.freezeCol)) + "\" ySplit=\"" +
           std::to_string(std::max(0, sheet.freezeRow)) + "\" topLeftCell=\"" +
           cellKey(std::max(0, sheet.freezeRow) + 1, std::max(0, sheet.freezeCol) + 1) + "\" state=\"frozen\"/>";
  }
  out += "</sheetView></sheetViews>";
  out += "<sheetFormatPr";
  if (sheet.baseColWidth) out += " baseColWidth=\"" + numberText(*sheet.baseColWidth) + "\"";
  out += " defaultRowHeight=\"" + numberText(sheet.defaultRowHeight) + "\" defaultColWidth=\"" +
         numberText(sheet.defaultColWidth) + "\"/>";
  out += serializeColumns(sheet);
  out += serializeSheetData(sheet, shared, links);
  out += serializeAutoFilter(sheet);
  out += serializeMerges(sheet);
  out += serializeValidations(*sheet.validations);
  // Without a page setup these stay default-constructed.
  out += print.printOptions + print.pageMargins + print.pageSetup + print.headerFooter;
  out += "</worksheet>";
  return out;
}

namespace {

// Every distinct text of a cell without a formula, in the order first met.
std::vector<std::string> collectSharedStrings(const Workbook& wb, SharedIndex& index) {
  std::vector<std::string> strings;
  for (const Sheet& sh : wb.sheets) {
    sh.cells.forEach([&](int, int, const Cell& c) {
      if (c.hasFormula() || !c.value.isText()) return;
      // emplace fails on a repeated text, so each text keeps the index of its first appearance,
      // and buildSheetPart later looks texts up in that same index.
      if (index.emplace(c.value.str(), static_cast<int>(strings.size())).second) strings.push_back(c.value.str());
    });
  }
  return strings;
}

}  // namespace

// Builds every part into a ChangeMap and zips them in the order first put. Sheet relationships
// take rId1 to rIdn, styles take rId n+1 and shared strings rId n+2; with 3 sheets those are rId4
// and rId5.
std::vector<uint8_t> writeNewPackage(const Workbook& wb) {
  const std::string decl = kXmlDecl;
  size_t n = wb.sheets.size();
  ChangeMap parts;
  parts.put("_rels/.rels", decl + "<Relationships xmlns=\"" + kNsPkgRel + "\">" +
                               "<Relationship Id=\"rId1\" Type=\"" + kRelOfficeDocument +
                               "\" Target=\"xl/workbook.xml\"/>" + "<Relationship Id=\"rId2\" Type=\"" +
                               kRelCoreProps + "\" Target=\"docProps/core.xml\"/>" +
                               "<Relationship Id=\"rId3\" Type=\"" + kRelExtProps +
                               "\" Target=\"docProps/app.xml\"/>" + "</Relationships>");

  std::string types = decl + "<Types xmlns=\"" + kNsContentTypes + "\">" +
                      "<Default Extension=\"rels\" ContentType=\"" + kCtRelationships + "\"/>" +
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kCtWorkbook + "\"/>" +
                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + kCtStyles + "\"/>" +
                      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + kCtSharedStrings + "\"/>" +
                      "<Override PartName=\"/docProps/core.xml\" ContentType=\"" + kCtCoreProps + "\"/>" +
                      "<Override PartName=\"/docProps/app.xml\" ContentType=\"" + kCtExtProps + "\"/>";
  for (size_t i = 1; i <= n; ++i)
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) + ".xml\" ContentType=\"" +
             kCtWorksheet + "\"/>";
  types += "</Types>";
  parts.put("[Content_Types].xml", types);

  parts.put("docProps/core.xml",
            decl +
                "<cp:coreProperties "
                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<dc:title>" +
                escapeXml(wb.name) + "</dc:title><dc:creator>Ledgerloft</dc:creator></cp:coreProperties>");
  parts.put("docProps/app.xml",
            decl +
                "<Properties "
                "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                "<Application>Ledgerloft</Application><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
                "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
                std::to_string(n) + "</vt:i4></vt:variant></vt:vector></HeadingPairs></Properties>");

  std::string workbook = decl + "<workbook xmlns=\"" + kNsMain + "\" xmlns:r=\"" + kNsRel + "\">";
  if (wb.date1904) workbook += "<workbookPr date1904=\"1\"/>";
  const int active = std::clamp(wb.activeIndex, 0, static_cast<int>(n) - 1);
  // bookViews is written only when a sheet other than the first is active.
  if (active > 0) workbook += "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews>";
  workbook += "<sheets>";
  for (size_t i = 1; i <= n; ++i)
    workbook += "<sheet name=\"" + escapeXml(wb.sheets[i - 1].name) + "\" sheetId=\"" + std::to_string(i) +
                "\" r:id=\"rId" + std::to_string(i) + "\"/>";
  workbook += "</sheets>";
  workbook += serializeDefinedNames(wb);
  if (wb.calc.iterate)
    workbook += "<calcPr iterate=\"1\" iterateCount=\"" + std::to_string(wb.calc.iterateCount) + "\" iterateDelta=\"" +
                numberText(wb.calc.iterateDelta) + "\"/>";
  workbook += "</workbook>";
  parts.put("xl/workbook.xml", workbook);

  std::string rels = decl + "<Relationships xmlns=\"" + kNsPkgRel + "\">";
  for (size_t i = 1; i <= n; ++i)
    rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelWorksheet + "\" Target=\"worksheets/sheet" +
            std::to_string(i) + ".xml\"/>";
  rels += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + kRelStyles + "\" Target=\"styles.xml\"/>";
  rels += "<Relationship Id=\"rId" + std::to_string(n + 2) + "\" Type=\"" + kRelSharedStrings +
          "\" Target=\"sharedStrings.xml\"/>";
  rels += "</Relationships>";
  parts.put("xl/_rels/workbook.xml.rels", rels);

  std::vector<CellStyle> styles = wb.styles;
  // Keeps at least one style, so style id 0 always exists.
  if (styles.empty()) styles.push_back(CellStyle{});
  const DxfTable dxfs = collectDxfs(wb, 0, false);
  parts.put("xl/styles.xml", buildStylesPart(styles, dxfs.entries));

  SharedIndex shared;
  // The shared-string index must be filled before the sheet parts are built, because
  // buildSheetPart reads it.
  parts.put("xl/sharedStrings.xml", buildSharedStringsPart(collectSharedStrings(wb, shared)));

  std::vector<ExternalLink> links = linksForSave(wb);
  for (size_t i = 1; i <= n; ++i) {
    std::string sheetXml = buildSheetPart(wb.sheets[i - 1], shared, links, static_cast<int>(i - 1) == active);
    // Conditional formats are spliced into the finished sheet XML, using that sheet's dxf ids.
    if (!wb.sheets[i - 1].cf.empty())
      placeConditionalFormats(sheetXml, serializeConditionalFormats(wb.sheets[i - 1], dxfs.idsBySheet[i - 1], false),
                              serializeConditionalExtensions(wb.sheets[i - 1]));
    parts.put("xl/worksheets/sheet" + std::to_string(i) + ".xml", std::move(sheetXml));
  }
  // One numbering object serves every sheet, so chart part numbers continue across sheets.
  ChartPartNumbers chartNumbers;
  for (size_t i = 1; i <= n; ++i)
    writeSheetCharts(wb, wb.sheets[i - 1], "xl/worksheets/sheet" + std::to_string(i) + ".xml", true, nullptr, parts,
                     chartNumbers);

  // With no archive, the link writer reads the content types, workbook and workbook relationships
  // from `parts`, so it must run after they are put; otherwise it returns without writing.
  if (!links.empty()) writeExternalLinkParts(nullptr, parts, links);

  ZipWriter zip;
  // parts.text skips removed entries, so only live parts reach the archive.
  for (const auto& path : parts.order)
    if (const std::string* text = parts.text(path)) zip.add(path, *text);
  return zip.finish();
}

}  // namespace ll
