// Worksheet parts. The cell data of a sheet is streamed (sheet_cells.h); the
// rest of the part goes through pugixml. A large part is read in two at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/xlsx/shared_strings.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll {

class ZipReader;
struct ZipEntryInfo;

// Merged areas of one sheet may cover at most this many cells in all; the
// master map holds an entry per covered cell. Merges past it are dropped.
inline constexpr long long kMaxMergedCells = 1 << 21;

// What reading one workbook may take of memory, estimated from what it has
// read so far. A workbook whose parts are within the package's size limits
// may still hold more cells than memory (or the WebAssembly heap) can take;
// past the budget the read stops with kTooLargeMessage instead of being
// killed by the system.
inline constexpr uint64_t kReadBudgetBytes = 1ull << 30;
// What a cell costs once read (its record, its place in the sheet's map, and
// the recalculation's bookkeeping), and an entry of the shared-string table.
inline constexpr uint64_t kBytesPerCell = 96;
inline constexpr uint64_t kBytesPerSharedString = 48;
inline constexpr const char* kTooLargeMessage = "This workbook is too large to open.";

// Shared by every sheet of one read, and by both halves of a sheet read in
// two at once.
class ReadBudget {
 public:
  explicit ReadBudget(uint64_t limit = kReadBudgetBytes) : limit_(limit) {}
  // Counts `bytes` more; throws ReadError(kTooLargeMessage) past the limit.
  void charge(uint64_t bytes);
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> used_{0};
  uint64_t limit_;
};

// Reading a sheet into a workbook: what the reader shares with the workbook
// and what it notes for it on the way.
struct WorksheetContext {
  // What the whole read may take; none: no limit.
  std::shared_ptr<ReadBudget> budget;
  // The workbook the sheet goes into: it learns what the sheet's shared
  // formulas read as while they are expanded, so that recalculation need
  // not parse every dependant's text.
  Workbook* workbook = nullptr;
  // Noted by the reader:
  int lastRow = 1, lastCol = 1;  // largest row and column of a cell with a value or a formula
  bool formulaBracket = false;   // a formula holds "[" (perhaps a reference into another workbook)
  // Every cell given a formula, in the order read: recalculation starts
  // from these rather than looking through every cell.
  std::vector<std::pair<int, int>> formulaCells;
};

// A worksheet part; throws ReadError("Bad A1 ref: ...") for a malformed cell
// reference. Name, index, charts and view extent are the caller's.
// The overloads taking a source pull the text piece by piece, so that a large
// part is never held inflated whole.
Sheet readWorksheet(std::string_view xml, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context = nullptr);
Sheet readWorksheet(const XmlScanner::Source& source, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context = nullptr);
// The part `entry` of `zip`, to the same result. A large part is inflated on
// a second thread, which then reads its last rows while this one reads the
// first. Throws ZipError for a damaged entry.
Sheet readWorksheet(const ZipReader& zip, const ZipEntryInfo& entry, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context = nullptr);
// `xml` read as that reader reads a large part, in two split at `at`, with
// the second part read before the first or after it (`tailFirst`), on this
// thread. `readAgain` tells whether the parts did not fit and the text was
// read again whole. For tests: the result is readWorksheet(xml)'s.
Sheet readWorksheetInTwo(std::string_view xml, size_t at, bool tailFirst,
                         const std::vector<Value>& sharedStrings, const std::vector<StylePatch>& dxfs,
                         WorksheetContext* context = nullptr, bool* readAgain = nullptr);

}  // namespace ll
