// Choosing the save strategy, and what a save leaves on the workbook.
#include "engine/xlsx/writer.h"

#include <set>

#include "engine/xlsx/chart_writer.h"
#include "engine/xlsx/package_sheets.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/zip.h"

namespace ll {

namespace {

bool endsWithI(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && toLower(s.substr(s.size() - suffix.size())) == suffix;
}

bool looksLikeZip(const std::vector<uint8_t>& b) { return b.size() > 4 && b[0] == 0x50 && b[1] == 0x4B; }

}  // namespace

bool keepMacrosFor(const std::string& workbookName, const std::string& targetPath) {
  if (endsWithI(targetPath, ".xlsm")) return true;
  return endsWithI(workbookName, ".xlsm") && !endsWithI(targetPath, ".xlsx");
}

std::vector<uint8_t> writeWorkbook(const Workbook& wb, const WriteOptions& opts) {
  if (wb.sourceBytes && (opts.keepMacros || looksLikeZip(*wb.sourceBytes)))
    return patchPackage(wb, *wb.sourceBytes, opts.keepMacros);
  return writeNewPackage(wb);
}

void noteSavedState(Workbook& wb) {
  auto saved = std::make_shared<std::map<std::string, GridMap<Cell>>>();
  if (wb.sourceBytes && looksLikeZip(*wb.sourceBytes)) {
    std::vector<std::string> parts;
    try {
      ZipReader zip(*wb.sourceBytes);
      auto text = [&](const char* path) { return zip.find(path) ? zip.read(path) : std::string(); };
      // The reader keeps the sheets whose part exists, in workbook order, and
      // a save writes the sheet list in the model's order: sheet i is the
      // i-th of those.
      const std::string wbPart = workbookPartOf(zip);
      const std::string wbRels = relationshipsPathOf(wbPart);
      for (const PackageSheet& ps :
           readPackageSheets(zip, text(wbPart.c_str()), text(wbRels.c_str()), wbPart).sheets)
        if (ps.exists) parts.push_back(ps.part);
    } catch (const ZipError&) {
      parts.clear();
    }
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      Sheet& sh = wb.sheets[i];
      sh.sourcePart = i < parts.size() ? parts[i] : std::string();
      if (!sh.sourcePart.empty()) saved->emplace(sh.sourcePart, sh.cells);
    }
  }
  wb.savedCells = std::move(saved);
}

void markWorkbookSaved(Workbook& wb, std::shared_ptr<const std::vector<uint8_t>> bytes) {
  wb.sourceBytes = std::move(bytes);
  wb.dirty = false;
  std::vector<bool> drawingsChanged;
  std::set<std::string> drawingsSeen;
  for (Sheet& sh : wb.sheets) {
    // Charts the save added, moved, removed or copied are tied to their
    // anchors in the saved package below.
    bool changed = sh.dirtyDrawings;
    for (ChartModel& ch : sh.charts) {
      changed = changed || !ch.drawingPath || !ch.anchorIndex;
      if (ch.drawingPath && ch.anchorIndex) {
        std::string key = *ch.drawingPath + "#" + std::to_string(*ch.anchorIndex);
        changed = changed || !drawingsSeen.insert(key).second;
      }
    }
    drawingsChanged.push_back(changed && !sh.charts.empty());
    sh.dirtyDrawings = false;
    // The saved package holds the rules as they are now, with their formats.
    sh.dirtyCf = false;
    // The saved package already has its references where the moves put them.
    sh.movesSinceSave.clear();
    for (ChartModel& ch : sh.charts) ch.dirtyAnchor = false;
  }
  noteSavedState(wb);
  if (!wb.sourceBytes || !looksLikeZip(*wb.sourceBytes)) return;
  try {
    ZipReader zip(*wb.sourceBytes);
    for (size_t i = 0; i < wb.sheets.size(); ++i)
      if (drawingsChanged[i] && !wb.sheets[i].sourcePart.empty())
        bindSavedCharts(wb.sheets[i], zip, wb.sheets[i].sourcePart, wb.theme);
  } catch (const ZipError&) {
  }
}

}  // namespace ll
