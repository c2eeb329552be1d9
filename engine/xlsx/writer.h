// Writing a Workbook as an Excel package.
//
// Two strategies: a workbook read from a package (it carries `sourceBytes`)
// is saved by patching those bytes, rewriting only what the dirty marks name
// and copying every other entry byte for byte; any other workbook gets a
// complete new package. Both share the serialisers declared here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/formula/numbers.h"  // numberText
#include "engine/model/workbook.h"
#include "engine/xlsx/zip.h"

namespace ll {

struct WriteOptions {
  // Keep the macro project (vbaProject) of the source package.
  bool keepMacros = false;
};

// Macros are kept when the target ends in ".xlsm", or when the workbook's
// name ends in ".xlsm" and the target does not end in ".xlsx".
bool keepMacrosFor(const std::string& workbookName, const std::string& targetPath);

// The package bytes. Throws ZipError when the source package cannot be read.
std::vector<uint8_t> writeWorkbook(const Workbook& wb, const WriteOptions& opts = {});
std::vector<uint8_t> writeNewPackage(const Workbook& wb);
std::vector<uint8_t> patchPackage(const Workbook& wb, const std::vector<uint8_t>& sourceBytes, bool keepMacros);

// After reading a package, and again after each save once `sourceBytes` holds
// the written bytes: records each sheet's `sourcePart` and the cells as they
// now are (`savedCells`), which the next save compares formula results with.
void noteSavedState(Workbook& wb);
// Clears what a successful save clears (`dirty`, `dirtyDrawings`,
// `dirtyAnchor`), stores the bytes as `sourceBytes` and calls noteSavedState.
void markWorkbookSaved(Workbook& wb, std::shared_ptr<const std::vector<uint8_t>> bytes);

// ---- serialisers shared by both strategies ----

// Text to shared-string position.
using SharedIndex = std::unordered_map<std::string, int>;

std::string escapeXml(std::string_view s);
// "#rrggbb" -> "FFRRGGBB"; eight digits kept; anything else "FF000000".
std::string toArgb(std::string_view color);
// `links`: the workbook's external links; formulas naming other workbooks
// are written in the package's "[n]" form when it is not empty.
std::string serializeCell(const Cell& cell, const SharedIndex& shared, const std::vector<ExternalLink>& links = {});
std::string serializeSheetData(const Sheet& sheet, const SharedIndex& shared,
                               const std::vector<ExternalLink>& links = {});
std::string serializeColumns(const Sheet& sheet);
std::string serializeMerges(const Sheet& sheet);
std::string serializeValidations(const std::vector<ListValidation>& list);
// serializeCell for a cell of `sheet`: the master of an array formula names
// its rectangle, and a rich inline string the cell still holds keeps its runs.
std::string serializeSheetCell(const Sheet& sheet, const Cell& cell, const SharedIndex& shared,
                               const std::vector<ExternalLink>& links = {});
// <autoFilter ref="A1:D9"/>, empty without a filter.
std::string serializeAutoFilter(const Sheet& sheet);
// The paper's number in the file: 1 letter, 5 legal, 9 A4.
int paperSizeCode(const std::string& size);
// The print settings as the worksheet's elements (empty when not needed);
// `fitToPage` goes into the sheet properties' pageSetUpPr.
struct PageSetupXml {
  std::string printOptions, pageMargins, pageSetup, headerFooter;
  bool fitToPage = false;
};
PageSetupXml serializePageSetup(const PageSetup& setup);

std::string fontEntry(const CellStyle& s);
std::string fillEntry(const std::string& color);
std::string borderEntry(const Border& b);
std::string cellFormatEntry(const CellStyle& s, int numFmtId, int fontId, int fillId, int borderId);
std::string numFmtEntry(int id, const std::string& code);

// Gives every distinct custom number format code its own id >= 164: a code
// keeps its style's id unless a different code already holds that id.
class NumFmtIds {
 public:
  // Ids (and their codes) that already exist, e.g. in the package.
  void reserve(int id, const std::string& code);
  // The id to write for a style; `added` is set when the code is new here.
  int idFor(const CellStyle& s, bool* added = nullptr);

 private:
  std::map<int, std::string> byId_;
  std::map<std::string, int> byCode_;
};
bool isCustomNumFmt(const CellStyle& s);

// The complete styles part for a style table.
std::string buildStylesPart(const std::vector<CellStyle>& styles, const std::vector<std::string>& dxfEntries = {});
// The shared strings part holding `strings` in order.
std::string buildSharedStringsPart(const std::vector<std::string>& strings);
// A complete worksheet part for a sheet.
// `active`: the workbook's active sheet (its view is the selected tab).
std::string buildSheetPart(const Sheet& sheet, const SharedIndex& shared, const std::vector<ExternalLink>& links,
                           bool active = false);
// <definedNames> with the workbook's names (a sheet's own names by its
// position); empty without names.
std::string serializeDefinedNames(const Workbook& wb);

// Changed package entries: path -> new text, or deletion. Keeps the order in
// which paths first entered.
struct ChangeMap {
  void put(const std::string& path, std::string text);
  // put() for a text that differs from the source archive's entry as
  // `change` says, so that the entry's stored bytes can be kept around it.
  void putEdited(const std::string& path, std::string text, EntryChange change);
  void remove(const std::string& path);
  bool has(const std::string& path) const { return entries.count(norm(path)) > 0; }
  bool isDeleted(const std::string& path) const;
  // The changed text; none when not changed or deleted.
  const std::string* text(const std::string& path) const;
  static std::string norm(std::string_view path);

  // How the text putEdited() was given differs from the source entry; none
  // once the path is put() or removed again.
  const EntryChange* change(const std::string& path) const;

  std::vector<std::string> order;
  std::map<std::string, std::optional<std::string>> entries;
  std::map<std::string, EntryChange> edits;
};

// A part's current text: from the change map, else from the archive (which
// may be null); none when absent or deleted.
std::optional<std::string> currentPart(const ZipReader* archive, const ChangeMap& changes, const std::string& path);

// Adds the parts of every external link and their bookkeeping in the content
// types, the workbook relationships and the workbook part. Does nothing when
// one of those three parts is missing.
void writeExternalLinkParts(const ZipReader* archive, ChangeMap& changes, const std::vector<ExternalLink>& links);

// The patch's edits of one worksheet part, as text: the regions the sheet's
// dirty marks name, plus the cells in `extraCells`.
std::string patchSheetPart(std::string xml, const Sheet& sheet, const SharedIndex& shared,
                           const std::vector<ExternalLink>& links, const std::vector<std::pair<int, int>>& extraCells,
                           bool* formulasChanged = nullptr);
// Rewrites the anchors of the charts marked `dirtyAnchor` in a drawing part.
std::string patchChartAnchors(const std::string& drawingXml, const std::vector<const ChartModel*>& charts,
                              const Sheet& sheet);

// The external link list recomputed from the formulas (the writer's input).
std::vector<ExternalLink> linksForSave(const Workbook& wb);

}  // namespace ll
