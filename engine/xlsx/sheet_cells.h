// The cell data of a worksheet part (<sheetData>), streamed: a tree of a
// million-cell sheet would cost far more memory than the cells.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/xlsx/shared_formulas.h"
#include "engine/xlsx/sheet_reader.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll::sheet_read {

// Most characters tested are above the space: one comparison rules them out.
inline bool isXmlSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}

class SheetDataReader {
 public:
  SheetDataReader(XmlScanner& sc, Sheet& sheet, const std::vector<Value>& sst, WorksheetContext& context)
      : sc_(sc), sheet_(sheet), sst_(sst), context_(context) {}

  // Reads <sheetData> whose start tag was just read. A row without a height
  // of its own gets NaN, for the caller to give it the sheet's default;
  // `unsized` collects those records (a map's nodes stay where they are), so
  // the caller need not walk the whole map for them.
  void run(std::map<int, RowInfo>& rows, std::vector<RowInfo*>& unsized);

  // For reading a sheet's rows in two parts at once: the first part ends
  // where its text is cut, the second starts at a <row> there. Dependants
  // of shared formulas whose master is not in their own part wait for
  // adoptTail().
  void holdPending() { holdPending_ = true; }
  // This reader reads the first part and posts its masters to `board`, or
  // the second part and borrows from it.
  void postMasters(MasterBoard* board) { board_ = board; }
  void borrowMasters(MasterBoard* board) { borrowFrom_ = board; }
  // Whether the text ended (rather than </sheetData>) between rows, with
  // every element before it complete: the state the second part starts in.
  bool endedBetweenRows() const { return endedAtEnd_ && !cutShort_ && !sc_.failed(); }
  // The part was read whole after all: resolves what holdPending() held.
  void resolveHeld() { resolvePending(); }

  // Takes the cells, rows and shared formulas `tail` (reading `tailSheet`)
  // read from the text after this reader's, as reading on from here would
  // have: a dependant takes the last master before it, else the last of
  // all. False, with nothing changed, when the parts share a row (their
  // order would matter).
  bool adoptTail(SheetDataReader& tail, Sheet& tailSheet, std::map<int, RowInfo>& rows,
                 std::map<int, RowInfo>& tailRows);

 private:
  // A <row> start tag read by hand, as rowInfo() reads it; its length, else 0.
  size_t plainRowStart(std::string_view b, RowInfo* info, bool* selfClosing);

  RowInfo rowInfo();

  // False when the text ended inside the row.
  bool readRow();

  // A cell made in place, replacing any earlier one at its address. A row
  // first written to gets room for as many cells as the row written before:
  // rows of a sheet tend to be alike. Room a row did not use is given back
  // once the next row starts, so unlike rows cannot pile up unused room.
  Cell& newCell(int row, int col);

  void endRow();

  // "<v>text</v>" followed by `close` at the start of the unread text, with a
  // text used as written: its length, else 0 (the slow path then reads it).
  size_t plainValueElement(std::string_view b, std::string_view close, std::string_view* text);

  // The usual forms of a cell, read straight from the unread text `b`:
  // <c> with unprefixed attributes and nothing inside it but <v>text</v>
  // and <f>, their text used as written. Returns how much of `b` the cell
  // took, else 0 and nothing is done: readCell then reads it token by token,
  // to the same result. Written out by hand: this runs once per cell.
  size_t plainCell(std::string_view b);

  static int styleIdOf(std::string_view s);

  void readCell();

  struct CellText {
    bool hasV = false, hasIs = false, hasF = false;
    std::string_view v;
  };

  void finishCell(std::pair<int, int> pos, int styleId, std::string_view t, bool hasT, const CellText& ct);

  void applyFormula(Cell& cell, const std::string& fType, bool hasSi, const std::string& si);

  void extend(const Cell& c);

  // Dependants read before their master (some writers order cells so).
  void resolvePending();
  void resolve(const PendingDependant& d);

  XmlScanner& sc_;
  Sheet& sheet_;
  const std::vector<Value>& sst_;
  WorksheetContext& context_;
  int lastRow_ = 0;
  size_t lastRowCells_ = 1;
  std::string vBuf_, isBuf_, isXml_, fBuf_, fType_, fSi_, fRef_;
  std::shared_ptr<std::map<std::pair<int, int>, RichInline>> rich_;  // the sheet's rich inline strings
  bool fHasSi_ = false;
  // The master the first part has for `si` so far, copied in as borrowed;
  // null without one (or when this reader reads no second part).
  SharedMaster* borrow(const std::string& si);

  std::unordered_map<std::string, SharedMaster> masters_;
  std::vector<PendingDependant> pending_;
  bool holdPending_ = false, endedAtEnd_ = false, cutShort_ = false;
  MasterBoard* board_ = nullptr;       // where this first part posts its masters
  MasterBoard* borrowFrom_ = nullptr;  // where this second part finds masters before it
};

}  // namespace ll::sheet_read
