// Cell addressing: column letters, A1 references, cell keys, sheet and
// workbook prefixes, link paths, the reference scanner and Go To text.
// Pure functions; no state.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ll {

// The largest row and column a cell reference may name: Excel's grid, A1 to
// XFD1048576. Files, commands and the grid all stop here.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;

// Thrown by the strict parsers ("Bad column X", "Bad A1 ref: X").
struct AddressError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CellRef {
  int row = 0, col = 0;
  bool absRow = false, absCol = false;
  bool operator==(const CellRef&) const = default;
};

// A rectangle; corners are not necessarily ordered (see normalized()).
struct RangeRect {
  int r1 = 1, c1 = 1, r2 = 1, c2 = 1;
  RangeRect normalized() const;
  bool contains(int row, int col) const;  // on the ordered corners
  bool intersects(const RangeRect& o) const;
  bool operator==(const RangeRect&) const = default;
};

struct ExternalBookRef {
  std::string file;                 // empty when named by number
  std::optional<std::string> path;  // directory plus file name
  std::optional<int> index;         // 1-based link number
  bool operator==(const ExternalBookRef&) const = default;
};

struct ScannedReference {
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;  // ordered
  std::optional<std::string> sheet;
  std::optional<std::string> book;
  std::optional<ExternalBookRef> external;
  size_t start = 0, end = 0;  // offsets in the full text, "=" counted; end exclusive
  std::string text;
  bool operator==(const ScannedReference&) const = default;
};

struct SheetSplit {
  std::optional<std::string> sheet;
  std::string rest;
};

struct BookPrefix {
  std::string sheet;
  std::optional<ExternalBookRef> external;
};

struct GoToTarget {
  int row = 0, col = 0;
  std::optional<int> row2, col2;
  bool operator==(const GoToTarget&) const = default;
};

std::string colToLetters(int col);
int lettersToCol(std::string_view letters);  // throws AddressError
std::string cellKey(int row, int col);
// Parses a cell key ("B3", upper or lower case, no "$"); none when it is not one.
std::optional<std::pair<int, int>> parseCellKey(std::string_view key);
CellRef parseA1(std::string_view text);  // throws AddressError
std::optional<CellRef> tryParseA1(std::string_view text);
std::string qualifiedKey(const std::string& sheet, int row, int col);
SheetSplit splitSheetPrefix(std::string_view text);
BookPrefix parseBookPrefix(std::string_view text);
std::string baseName(std::string_view path);
std::string normalizeLinkPath(std::string_view text);
bool isAbsolutePath(std::string_view text);
std::string dirName(std::string_view path);
std::string joinPath(std::string_view dir, std::string_view name);
std::vector<std::string> linkCandidatePaths(const std::optional<std::string>& workbookPath, std::string_view target);
std::string externalSheetPrefix(const ExternalBookRef& ext, const std::string& sheet);
std::string externalCellRef(const ExternalBookRef& ext, const std::string& sheet, const std::string& cellText);
std::vector<ScannedReference> scanReferences(std::string_view formula);
std::optional<GoToTarget> parseGoToText(std::string_view text);
int colWidthToPx(double width);
int pointsToPx(double points);

// Helpers shared by the layers.
std::string trim(std::string_view s);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
// A1 text of a rectangle ("B2" for a single cell, "A1:C9" otherwise), corners ordered.
std::string rangeText(const RangeRect& r);
// Parses "A1" or "A1:C9" (no sheet); none when it does not parse.
std::optional<RangeRect> parseRangeText(std::string_view text);

}  // namespace ll
