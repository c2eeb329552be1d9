// The workbook document model: records with public fields, free functions
// over them. Field names are the ones every other layer (reader, writer, UI
// binding, CLI JSON) uses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/model/address.h"
#include "engine/model/cow_vector.h"
#include "engine/model/grid_map.h"
#include "engine/model/value.h"

namespace ll {

struct ThemeColors {
  std::string dk1 = "#000000", lt1 = "#FFFFFF", dk2 = "#5B5854", lt2 = "#C9C3BA";
  std::string accent1 = "#5CB1AB", accent2 = "#8FAD4B", accent3 = "#FFD84A", accent4 = "#F7825C",
              accent5 = "#958BBD", accent6 = "#A3917D";
  std::string hlink = "#0000FF", folHlink = "#FF00FF";
  // Theme colour index 0..11 in the order dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink.
  std::string& at(int i);
  const std::string& at(int i) const;
  bool operator==(const ThemeColors&) const = default;
};

struct BorderLine {
  std::string style;  // "thin", "medium", "double", ...
  std::string color;  // #RRGGBB
  bool operator==(const BorderLine&) const = default;
};

// Sides "left", "right", "top", "bottom"; a missing side has no line.
using Border = std::map<std::string, BorderLine>;

struct CellStyle {
  std::string fontName = "Calibri";
  double fontSize = 11;
  bool bold = false, italic = false, underline = false, strike = false;
  std::string fontColor = "#000000";
  std::optional<std::string> fill;  // null = no fill
  std::string hAlign = "general";   // general | left | center | right
  std::string vAlign = "bottom";    // top | center | bottom
  bool wrap = false;
  double textRotation = 0;
  Border border;
  int numFmtId = 0;
  std::string numFmt = "General";
  bool hidden = false;
  bool operator==(const CellStyle&) const = default;
};

// A partial CellStyle: only the fields that are set take part. Used by style
// patches and by the differential formats of conditional rules.
struct StylePatch {
  std::optional<std::string> fontName;
  std::optional<double> fontSize;
  std::optional<bool> bold, italic, underline, strike;
  std::optional<std::string> fontColor;
  std::optional<std::optional<std::string>> fill;  // set to nullopt-inside = remove the fill
  std::optional<std::string> hAlign, vAlign;
  std::optional<bool> wrap;
  std::optional<double> textRotation;
  std::optional<Border> border;
  std::optional<int> numFmtId;
  std::optional<std::string> numFmt;
  std::optional<bool> hidden;
  bool operator==(const StylePatch&) const = default;
};

// The file's cell type attribute as read; informational.
enum class CellType : uint8_t { None, S, B, E, Str, InlineStr, N, D };
const char* cellTypeName(CellType t);  // "" for None
CellType cellTypeFromName(std::string_view s);

struct Cell {
  int32_t row = 0, col = 0;
  int32_t styleId = 0;
  CellType type = CellType::None;
  Value value;
  Value cached;
  SharedStr formula;     // absent: not a formula cell
  SharedStr formulaRaw;  // the formula text exactly as read from the file
  bool hasFormula() const { return formula.has(); }
  bool operator==(const Cell&) const = default;
};

struct ColumnSpan {
  int min = 1, max = 1;
  double width = 10;
  bool hidden = false;
  std::optional<int> styleId;
  // Attributes of the file's <col> that the model does not interpret
  // (outlineLevel, collapsed, bestFit, phonetic), by name, written back as read.
  std::vector<std::pair<std::string, std::string>> otherAttrs = {};
  bool operator==(const ColumnSpan&) const = default;
};

struct RowInfo {
  int row = 0;
  double height = 15;
  bool hidden = false;
  std::optional<int> styleId;
  bool customHeight = false;
  bool operator==(const RowInfo&) const = default;
};

// A threshold of a colour scale, data bar or icon set (the file's `cfvo`):
// `type` min, max, num, percent, percentile or formula; `val` its number or
// formula text; `gte` false makes an icon threshold strict (>).
struct CfThreshold {
  std::string type = "min";
  std::optional<std::string> val;
  bool gte = true;
  bool operator==(const CfThreshold&) const = default;
};

struct ConditionalRule {
  // The file's rule type: cellIs, expression, top10, aboveAverage,
  // containsText, notContainsText, beginsWith, endsWith, containsBlanks,
  // notContainsBlanks, containsErrors, notContainsErrors, duplicateValues,
  // uniqueValues, timePeriod, colorScale, dataBar, iconSet; "other" for a
  // type this program does not know.
  std::string type = "other";
  std::optional<std::string> op;  // the file's `operator` attribute: greaterThan, lessThan, equal, between, ...
  std::optional<std::string> formula;   // the first formula, without "="
  std::optional<std::string> formula2;  // the second (between, notBetween)
  std::optional<double> rank;
  bool percent = false;
  bool bottom = false;
  double priority = 0;
  bool stopIfTrue = false;
  StylePatch dxf;  // only fontColor, bold, italic, strike, fontSize, fill, border
  std::vector<RangeRect> ranges;
  std::optional<std::string> text;        // text rules
  std::optional<std::string> timePeriod;  // today, yesterday, last7Days, thisWeek, ...
  bool aboveAverage = true;               // aboveAverage rules: false = below
  bool equalAverage = false;
  std::optional<int> stdDev;
  std::vector<CfThreshold> thresholds;  // colour scale, data bar, icon set
  std::vector<std::string> colors;      // colour scale stops; a data bar's one colour
  std::string iconSet = "3TrafficLights1";
  bool showValue = true;
  bool reverse = false;
  std::optional<int> minLength, maxLength;  // a data bar's shortest and longest bar, percent of the cell
  bool gradient = true;                     // a data bar fades out; false: solid
  // What a file holds beyond the fields above goes back as it was read:
  // `source` is the rule's element as read (the namespaces it uses declared
  // on it), `sourceKey` the rule's content at that time (while the rule
  // still has that content it is written from `source`), and `extTwin` the
  // Excel 2010 extension of the rule (the x14:cfRule its own extLst names:
  // a data bar's negative fill, axis and border, for one). `extOnly`: a rule
  // the file keeps in the worksheet's extension list alone (a custom icon
  // set, say); `source` is then that x14:cfRule.
  std::string source, sourceKey, extTwin;
  bool extOnly = false;
  bool operator==(const ConditionalRule&) const = default;
};

struct ChartSeries {
  int idx = 0;
  std::optional<std::string> titleRef, catRef, valRef, color;
  bool operator==(const ChartSeries&) const = default;
};

struct ChartAnchor {
  int col = 0, row = 0;  // 0-based cell numbers of the drawing anchor
  double colOffPx = 0, rowOffPx = 0;
  bool operator==(const ChartAnchor&) const = default;
};

struct ChartModel {
  std::string id;               // "chart" + number
  std::string type = "column";  // column | bar | line | unknown
  std::optional<std::string> grouping;
  std::vector<ChartSeries> series;
  ChartAnchor from, to;
  std::optional<std::string> drawingPath;
  std::optional<int> anchorIndex;
  bool dirtyAnchor = false;
  bool operator==(const ChartModel&) const = default;
};

// A data validation over one rectangle. `type` is "list" (the drop-down
// the application makes) or one of the file's other kinds ("whole",
// "decimal", "date", "time", "textLength", "custom"), which are kept as read:
// `source` holds the first formula (for a list: its source as typed),
// `formula2` the second, `op` the comparison (between, greaterThan, ...).
struct ListValidation {
  int r1 = 1, c1 = 1, r2 = 1, c2 = 1;
  std::string type = "list";
  std::string source;
  bool allowBlank = true;
  std::optional<std::string> op = {};
  std::optional<std::string> formula2 = {};
  // Attributes of the file's element the model does not interpret (messages,
  // error style, ...), by name, written back as read.
  std::vector<std::pair<std::string, std::string>> otherAttrs = {};
  bool operator==(const ListValidation&) const = default;
};

// Page margins in inches; `header` and `footer` are the distances of the
// header and footer from the paper's edge.
struct PageMargins {
  double top = 0.5, bottom = 0.5, left = 0.5, right = 0.5;
  double header = 0.3, footer = 0.3;
  bool operator==(const PageMargins&) const = default;
};

// Print settings of a sheet; filled in by the page-setup dialog and read
// from and written to the file.
struct PageSetup {
  // "letter", "legal", "a4"; another paper of the file as "paper-" + its
  // number, kept as read.
  std::string size = "letter";
  std::string orientation = "portrait";  // portrait | landscape
  PageMargins margins;
  std::string fit = "width";  // width (fit to page width) | page (fit to one page) | actual
  bool printGridlines = false;
  std::string header, footer;  // header and footer texts, with the file's &-codes
  bool operator==(const PageSetup&) const = default;
};

// A structural move made on a sheet since its package was read or last
// saved: along rows or columns, `count` lines at `at` inserted or removed;
// only cells whose other coordinate lies in bandLo..bandHi moved (whole rows
// and columns: all). The patch moves what the model does not hold (hyperlinks,
// comments, table and chart references) by these.
struct SheetMove {
  bool rows = true;
  int at = 1;
  int count = 1;
  bool remove = false;
  int bandLo = 1, bandHi = 2147483647;
  bool operator==(const SheetMove&) const = default;
};

// A rich inline string of the file (its <is> element as read) and its
// plain text: written back as read while the cell still holds that text.
struct RichInline {
  std::string xml;
  std::string text;
  bool operator==(const RichInline&) const = default;
};

struct ExternalLink {
  int index = 1;
  std::string target;
  std::string displayName;
  std::string status = "unknown";  // unknown | ok | missing
  std::optional<std::string> resolvedPath;
  bool operator==(const ExternalLink&) const = default;
};

struct FunctionMatch {
  int total = 0;
  int matched = 0;
  bool operator==(const FunctionMatch&) const = default;
};

struct MatchReport {
  int total = 0, matched = 0, mismatched = 0, errors = 0, skipped = 0;
  std::map<std::string, FunctionMatch> byFunction;
  double percent = 100;
  bool operator==(const MatchReport&) const = default;
};

// A defined name: a reference, constant or formula that formulas use by
// name. `scope` is the sheet whose formulas alone see it; none for the
// whole workbook. `formula` is written without "=".
struct DefinedName {
  std::string name;
  std::optional<std::string> scope;
  std::string formula;
  bool hidden = false;
  bool operator==(const DefinedName&) const = default;
};

// A table (list object) on a sheet: its rectangle, header and totals rows
// included, and its column names in order.
struct TableDef {
  std::string name;
  RangeRect ref;
  std::vector<std::string> columns;
  int headerRows = 1;
  int totalsRows = 0;
  bool operator==(const TableDef&) const = default;
};

// Master cell of a merged area, stored per covered cell.
struct MergeRef {
  int row = 0, col = 0;
  bool operator==(const MergeRef&) const = default;
};

struct Sheet {
  std::string name;
  int index = 0;
  std::vector<ColumnSpan> columns;
  Cow<std::map<int, RowInfo>> rows;
  GridMap<Cell> cells;
  std::vector<RangeRect> merges;
  GridMap<MergeRef> mergeMaster;
  // Shared with the copies of the sheet until one of them changes them.
  CowVector<ConditionalRule> cf;
  CowVector<ChartModel> charts;
  std::shared_ptr<const std::vector<ListValidation>> validations = std::make_shared<std::vector<ListValidation>>();
  bool showGridLines = true;
  double zoom = 100;
  double defaultColWidth = 10;
  // The file's sheetFormatPr baseColWidth: the default width in characters
  // without padding, from which Excel derives defaultColWidth when the file
  // does not give it. Written back as read.
  std::optional<double> baseColWidth;
  double defaultRowHeight = 15;
  int viewMaxCol = 16, viewMaxRow = 40;
  int freezeRow = 0, freezeCol = 0;
  std::optional<std::string> tabColor;
  std::optional<RangeRect> autoFilter;
  std::vector<TableDef> tables;
  // Array formulas: the master cell (row, col) → the rectangle its result fills.
  std::map<std::pair<int, int>, RangeRect> arrayFormulas;
  std::shared_ptr<const PageSetup> pageSetup;  // null = none
  // Rich inline strings of the file by cell.
  std::shared_ptr<const std::map<std::pair<int, int>, RichInline>> richInline;
  // Structural moves since the package was read or last saved, in order.
  std::vector<SheetMove> movesSinceSave;
  GridMap<char> dirtyCells;  // set of cell addresses
  // Package path of the worksheet part this sheet was read from or last saved
  // to ("xl/worksheets/sheet1.xml"); empty for a sheet made in the
  // application. Lets the writer find a renamed sheet's part; a duplicate
  // shares it with its source, which comes first and keeps the part.
  std::string sourcePart;
  bool dirtyCols = false, dirtyRows = false, dirtyMerges = false, dirtyStructure = false, dirtyCf = false,
       dirtyValidations = false, dirtyDrawings = false;
  // Frozen panes, zoom, gridlines or the tab colour changed.
  bool dirtyView = false;
  bool dirtyAutoFilter = false, dirtyPageSetup = false;

  // Convenience lookups by row and column.
  const Cell* cell(int row, int col) const { return cells.find(row, col); }
  const Cell* cell(const std::string& key) const;  // by cell key such as "B3"
  Cell* cellMut(int row, int col) { return cells.findMut(row, col); }
};

struct ParseCache;  // formula text → syntax tree, per workbook value

struct Workbook {
  std::string name = "Untitled.xlsx";
  std::vector<Sheet> sheets;
  std::map<std::string, size_t> sheetByName;  // exact name → position in `sheets`
  CowVector<CellStyle> styles;  // shared with the workbook's copies until one changes them
  ThemeColors theme;
  // CELL("filename"): a new workbook answers `filenameName` for any sheet; a
  // workbook read from a file answers "/[workbook.xlsm]" + sheet name.
  bool filenameFromFile = false;
  std::string filenameName = "Untitled.xlsx";
  int activeIndex = 0;
  // Date serials count days from 1904-01-01 instead of 1899-12-30
  // (`workbookPr date1904`, common in files from Mac Excel).
  bool date1904 = false;
  // Iterative calculation (`calcPr iterate`): circles of references are
  // computed by repeating the pass, each starting from the values the last
  // one left, at most `iterateCount` times or until no value moves by
  // `iterateDelta` or more. Off, a circle gives "#VALUE!".
  struct CalcSettings {
    bool iterate = false;
    int iterateCount = 100;
    double iterateDelta = 0.001;
    bool operator==(const CalcSettings&) const = default;
  };
  CalcSettings calc;
  // The last full recalculation met a circle of references.
  bool circular = false;
  bool dirty = false;
  std::shared_ptr<const std::vector<uint8_t>> sourceBytes;
  std::optional<std::string> sourcePath;
  bool stylesDirty = false;
  std::optional<std::vector<ExternalLink>> externalLinks;
  std::map<std::string, std::shared_ptr<const Workbook>> externalBooks;
  std::optional<std::string> externalMode;  // pending | live | cached
  bool externalLinksDirty = false;
  std::optional<MatchReport> match;
  std::vector<DefinedName> definedNames;
  // Cells of each sheet right after opening or the last save, keyed by the
  // sheet's `sourcePart`; the writer rewrites formula results that differ
  // from them so other programs show current values. Shared by clones.
  std::shared_ptr<const std::map<std::string, GridMap<Cell>>> savedCells;
  // Parsed formulas by text; shared by clones (trees depend on the text only).
  std::shared_ptr<ParseCache> parseCache;

  Sheet* sheet(const std::string& name);
  const Sheet* sheet(const std::string& name) const;
};

// ---- operations ----

// True when the text is numeric text; `out` receives its value.
bool parseNumericText(std::string_view text, double* out = nullptr);

Workbook newWorkbook(const std::string& name = "Untitled.xlsx");
Sheet newSheet(const std::string& name, int index = 0);
std::string filenameForCell(const Workbook& wb, const std::string& sheetName);
void rebuildSheetByName(Workbook& wb);

Cell& getOrCreateCell(Sheet& sheet, int row, int col, int styleId = 0);
void markCellDirty(Sheet& sheet, int row, int col);
Cell& setCellFromText(Sheet& sheet, int row, int col, const std::string& text,
                      std::optional<int> styleId = std::nullopt);
bool hasContent(const Sheet& sheet, int row, int col);
double columnWidthAt(const Sheet& sheet, int col);
// The width a default column has in Excel for a baseColWidth of `base`
// characters: the characters plus 5 pixels of padding, rounded up to a
// multiple of 8 pixels, in character units of 7 pixels (1/256 precision).
double defaultWidthFromBase(double base);
// CELL("width"): the whole characters that fit in the column as shown,
// without its padding (Excel rounds a default column to a multiple of 8 pixels).
int cellWidthChars(const Sheet& sheet, int col);
double rowHeightAt(const Sheet& sheet, int row);
std::optional<int> columnStyleAt(const Sheet& sheet, int col);

std::string styleKey(const CellStyle& s);
int internStyle(Workbook& wb, const CellStyle& s);
const CellStyle& styleAt(const Workbook& wb, int styleId);  // entry 0 when out of range
// The stored style of a cell, without conditional formats. The displayed
// style (styleOfCell) and patching it (applyStylePatch) belong to the format
// layer, which knows conditional formats.
const CellStyle& baseStyleOfCell(const Workbook& wb, const Sheet& sheet, int row, int col);
CellStyle applyPatch(const CellStyle& base, const StylePatch& patch, bool replaceBorder = false);

Sheet cloneSheet(const Sheet& s);
Workbook cloneWorkbook(const Workbook& wb);
void renameSheet(Workbook& wb, size_t pos, const std::string& newName);
void duplicateSheet(Workbook& wb, size_t pos);
void insertSheet(Workbook& wb, size_t pos);
void deleteSheet(Workbook& wb, size_t pos);
void setTabColor(Workbook& wb, size_t pos, const std::optional<std::string>& color);
void mergeCells(Sheet& sheet, RangeRect rect);
void rebuildMergeMaster(Sheet& sheet);
void setColumnWidth(Sheet& sheet, int col, double width);
void setRowHeight(Sheet& sheet, int row, double height);
void setColumnHidden(Sheet& sheet, int col, bool hidden);
// The sheet view: rows and columns frozen above and left of the panes
// (0 for none), the zoom in percent (10 to 400) and the gridlines.
void setFreezePanes(Sheet& sheet, int rows, int cols);
void setZoom(Sheet& sheet, double percent);
void setShowGridLines(Sheet& sheet, bool show);
void setRowsHidden(Sheet& sheet, const std::vector<int>& rows, bool hidden);
void toggleAutoFilter(Sheet& sheet, RangeRect rect);
void setPageSetup(Sheet& sheet, const PageSetup& setup);
void addConditionalRule(Sheet& sheet, const ConditionalRule& rule);
void clearConditionalRules(Sheet& sheet, RangeRect rect);
std::optional<ListValidation> validationAt(const Sheet& sheet, int row, int col);
void setListValidation(Sheet& sheet, const ListValidation& v);
void computeViewExtent(Sheet& sheet);
// The same, given the largest row and column of the cells holding a value
// or a formula (a reader knows them without walking the cells).
void computeViewExtent(Sheet& sheet, int cellsMaxRow, int cellsMaxCol);

}  // namespace ll
