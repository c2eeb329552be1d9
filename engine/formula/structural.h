// Structural edits and fill: inserting and deleting rows, columns and cells,
// and filling outward from a selection, with formula text rewritten so that
// references keep pointing at the data they meant.
//
// Formula text is rewritten by scanning it for reference tokens: an optional
// "$", one to three letters, an optional "$" and digits, not preceded by a
// letter (of any script), digit, "_" or apostrophe and not followed by a
// letter, digit or "_".
// String literals and quoted sheet names are copied unchanged; a token
// followed by "(" is a function name (LOG10, ATAN2), not a reference.
#pragma once

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct ReferenceToken {
  int row = 0, col = 0;
  bool absRow = false, absCol = false;
  bool operator==(const ReferenceToken&) const = default;
};

// "$B$7", "B7", "B$7", "$B7".
std::string tokenText(const ReferenceToken& t);

// A whole reference as written: one token or two joined by ":", with the
// sheet or workbook qualifier in front of it.
struct ReferenceSpan {
  ReferenceToken first;
  std::optional<ReferenceToken> second;
  std::optional<std::string> sheet;  // the qualifier's sheet name; none when unqualified
  bool external = false;             // qualified by another workbook
  std::string_view prefix;           // the qualifier as written, "!" included; empty when none
  std::string_view text;             // the reference as written, without the prefix
};

// Replaces every reference token by `replace(token)`; every other character
// is copied.
std::string rewriteReferences(std::string_view formula,
                              const std::function<std::string(const ReferenceToken&)>& replace);

// Calls `replace` for every reference; a returned text replaces the
// reference together with its qualifier, none keeps it as written.
std::string rewriteReferenceSpans(
    std::string_view formula, const std::function<std::optional<std::string>(const ReferenceSpan&)>& replace);

enum class Axis { Row, Col };
// A formula split once into its cell references and the text around them,
// so that a formula many cells share is moved by concatenation rather than
// by a new scan for each cell. The ends of whole-column and whole-row ranges
// (A:C, $2:5) are references too, each moving along its own axis only.
struct ReferenceTemplate {
  enum class Line : unsigned char { None, Column, Row };
  struct Piece {
    size_t from = 0, to = 0;  // the text [from, to) when not a reference
    bool isRef = false;
    Line line = Line::None;  // a whole-column (ref.col:end.col) or whole-row (ref.row:end.row) range
    ReferenceToken ref, end;
  };
  std::string text;
  std::vector<Piece> pieces;
};
ReferenceTemplate makeReferenceTemplate(std::string_view formula);

// The template's formula with its relative references moved by (dr, dc);
// a reference moved off the sheet becomes "#REF!". `onGrid`, when given, is
// cleared when any reference lies outside the grid.
std::string renderMoved(const ReferenceTemplate& t, long dr, long dc, bool* onGrid = nullptr);

// A formula written for the cell (fromRow, fromCol) as it reads in the cell
// (toRow, toCol), as a shared formula's dependants read it; a leading "=" is
// dropped.
std::string moveFormula(std::string_view formula, int fromRow, int fromCol, int toRow, int toCol);

// Every row (or column) number >= first moves by delta; anchors move too,
// since the data they name moved. Sheet qualifiers are not examined.
std::string shiftFormulaForInsert(std::string_view formula, int first, int delta, Axis axis);

// Relative parts move by the deltas; anchored parts stay. A token that
// would move before row 1 or column A stays exactly as it was.
std::string shiftFormulaForFill(std::string_view formula, int rowDelta, int colDelta);

// One structural move on one sheet: along `axis`, the lines at..at+count-1
// are inserted (everything from `at` on moves by count) or removed
// (everything after them moves back by count). Only the cells whose other
// coordinate lies in bandLo..bandHi move (whole rows and columns: all).
struct Relocation {
  Axis axis = Axis::Row;
  int at = 1;
  int count = 1;
  bool remove = false;
  int bandLo = 1, bandHi = INT_MAX;
};

// Where a rectangle's data is after the move: the same rectangle when it is
// not affected, a moved, grown or clipped one, or none when all its cells
// were removed. A rectangle only partly inside the band is not affected.
std::optional<RangeRect> relocateRect(const RangeRect& r, const Relocation& m);

// `formula` (on sheet `ownSheet`) with every reference into `movedSheet`
// following the move; references to removed cells become "#REF!".
std::string relocateFormula(std::string_view formula, const std::string& ownSheet,
                            const std::string& movedSheet, const Relocation& m);

// The structural edits. Formulas everywhere in the workbook keep pointing
// at the same data; the sheet must belong to the workbook.
void insertRows(Workbook& wb, Sheet& sheet, int at, int count);
void insertColumns(Workbook& wb, Sheet& sheet, int at, int count);
void deleteRows(Workbook& wb, Sheet& sheet, int at, int count);
void deleteColumns(Workbook& wb, Sheet& sheet, int at, int count);
void insertCellsShiftDown(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2);
void insertCellsShiftRight(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2);
void deleteCellsShiftUp(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2);
void deleteCellsShiftLeft(Workbook& wb, Sheet& sheet, int r1, int c1, int r2, int c2);

// The text that stands for a value when it is written back through
// setCellFromText: numberText for numbers, "true"/"false", the error code,
// the text itself, "" for empty.
std::string valueText(const Value& v);
// "=" + formula for a formula cell, else valueText of its value; "" for none.
std::string cellValueText(const Cell* cell);

}  // namespace ll
