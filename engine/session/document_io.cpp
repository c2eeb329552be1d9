// The session's document I/O: opening packages and text files, the bytes of
// a save and what a save changes, CSV export, and commands as JSON text.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/edit/templates.h"
#include "engine/format/number_format.h"
#include "engine/formula/recalc.h"
#include "engine/session/session.h"
#include "engine/xlsx/atomic_file.h"
#include "engine/xlsx/csv.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"

namespace ll {

namespace {

// Only `s` is lower-cased, so suffixes must be passed in lower case; "Book.XLSX" then matches
// ".xlsx".
bool endsWithI(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && toLower(s.substr(s.size() - suffix.size())) == suffix;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw CommandError("Could not read " + path + ": " + std::strerror(errno));
  // One read of the size the file has, rather than growing piece by piece.
  std::streamoff size = in.tellg();
  // tellg gives -1 when the stream cannot report a position.
  if (size < 0) throw CommandError("Could not read " + path);
  // An empty file gives an empty vector.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw CommandError("Could not read " + path);
  return bytes;
}

// A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled:
// tea, green becomes "tea, green", and a"b becomes "a""b".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Without a match report, the counts are 0 formulas at 100 percent.
OpenReport reportOf(const Workbook& wb) {
  OpenReport r;
  r.sheets = wb.sheets.size();
  r.formulas = wb.match ? wb.match->total : 0;
  r.percent = wb.match ? wb.match->percent : 100.0;
  r.links = wb.externalLinks ? wb.externalLinks->size() : 0;
  return r;
}

// One line of text for a refusal: line breaks become spaces.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

json refusalToJson(const std::string& message) { return json{{"ok", false}, {"message", oneLine(message)}}; }

json openReportToJson(const OpenReport& r) {
  return json{{"ok", true},
              {"sheets", r.sheets},
              {"formulas", r.formulas},
              {"percent", r.percent},
              {"links", r.links}};
}

OpenReport Session::openPackage(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                                std::optional<std::string> path) {
  Workbook wb = readWorkbook(std::move(bytes), name, std::move(path));
  // The values on show after opening are what the next save compares formula
  // results with.
  noteSavedState(wb);
  // The report is taken before load because load takes the workbook by move.
  OpenReport report = reportOf(wb);
  load(std::move(wb));
  return report;
}

namespace {

// Size and modification time together serve as the fingerprint saveAs compares, to tell whether
// another program wrote the file.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
};

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Whole seconds times 1e9 plus the nanosecond part gives one comparable number.
  return FileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

// When stat fails, the record is dropped, so the next saveAs to that path skips the
// changed-on-disk check.
void Session::noteOnDisk(const std::string& path) {
  auto stamp = fileStamp(path);
  if (stamp)
    onDisk_ = OnDisk{path, stamp->size, stamp->mtimeNs};
  else
    onDisk_.reset();
}

OpenReport Session::openFile(const std::string& path) {
  // Taken before reading: a change made while the file is read shows as a
  // change at the next save rather than going unnoticed.
  auto stamp = fileStamp(path);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(readFileBytes(path));
  std::string name = baseName(path);
  // Content that starts like a zip package is opened as a package whatever its name, and so is any
  // name ending .xlsx or .xlsm.
  bool zip = bytes->size() > 4 && (*bytes)[0] == 0x50 && (*bytes)[1] == 0x4B;
  if (zip || endsWithI(path, ".xlsx") || endsWithI(path, ".xlsm")) {
    OpenReport report = openPackage(std::move(bytes), name, path);
    onDisk_.reset();
    // The stamp taken before reading is the one recorded; openPackage's load runs first, and the
    // reset clears any earlier record.
    if (stamp) onDisk_ = OnDisk{path, stamp->size, stamp->mtimeNs};
    return report;
  }
  std::string text(bytes->begin(), bytes->end());
  size_t dot = name.rfind('.');
  // Book.csv becomes Book.xlsx, and a name without a dot such as notes becomes notes.xlsx.
  Workbook wb = newWorkbook((dot == std::string::npos ? name : name.substr(0, dot)) + ".xlsx");
  importCsvText(wb.sheets[0], text, detectDelimiter(text), 1, 1);
  // Formulas in the imported text get their values here, before the report counts them.
  recalculate(wb);
  OpenReport report = reportOf(wb);
  load(std::move(wb));
  return report;
}

void Session::newBlank(const std::string& name) {
  Workbook wb = newWorkbook(name);
  // A blank document starts dirty, so it counts as unsaved.
  wb.dirty = true;
  load(std::move(wb));
}

std::string Session::newFromTemplate(const std::string& id) {
  const TemplateEntry* entry = findTemplate(id);
  if (!entry) throw CommandError("no template " + id);
  load(ll::newFromTemplate(*entry));
  return templateStatus(*entry);
}

// The bytes become the pending save for `path`; the workbook itself is not changed until markSaved
// confirms that path.
std::shared_ptr<const std::vector<uint8_t>> Session::packageBytes(const std::string& path) {
  pendingSave_.reset();
  const Workbook& wb = workbook();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(
      writeWorkbook(wb, WriteOptions{keepMacrosFor(wb.name, path)}));
  pendingSave_ = bytes;
  pendingPath_ = path;
  return bytes;
}

bool Session::markSaved(const std::string& path) {
  // Each pending set of bytes can be used once; a different path returns false and leaves them
  // pending.
  if (!pendingSave_ || path != pendingPath_) return false;
  std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(pendingSave_);
  pendingSave_.reset();
  markSaved(std::move(bytes), baseName(path), path);
  return true;
}

// The output covers rows 1 to the last row, and columns 1 to the last column, that hold a formula
// or a non-blank value. Missing cells give empty fields, each row ends in CRLF, and a sheet with
// nothing gives "".
std::string Session::csvText(size_t sheetIndex) const {
  const Workbook& wb = workbook();
  if (sheetIndex >= wb.sheets.size())
    throw CommandError("no sheet at position " + std::to_string(sheetIndex));
  const Sheet& sheet = wb.sheets[sheetIndex];
  int maxRow = 0, maxCol = 0;
  sheet.cells.forEach([&](int r, int c, const Cell& cell) {
    if (cell.hasFormula() || !cell.value.isBlank()) {
      maxRow = std::max(maxRow, r);
      maxCol = std::max(maxCol, c);
    }
  });
  std::string out;
  for (int r = 1; r <= maxRow; ++r) {
    for (int c = 1; c <= maxCol; ++c) {
      if (c > 1) out += ',';
      if (const Cell* cell = sheet.cell(r, c))
        out += csvField(formatValue(cell->value, styleAt(wb, cell->styleId).numFmt, wb.date1904));
    }
    out += "\r\n";
  }
  return out;
}

void Session::saveAs(const std::string& path, bool overwriteChanged) {
  // The check runs only when saving back to the file last opened or saved; if the file can no
  // longer be stat'ed, the save goes ahead.
  if (!overwriteChanged && onDisk_ && onDisk_->path == path) {
    auto now = fileStamp(path);
    if (now && (now->size != onDisk_->size || now->mtimeNs != onDisk_->mtimeNs))
      throw CommandError(baseName(path) +
                         " was changed by another program since it was opened; it was not overwritten");
  }
  if (endsWithI(path, ".xlsx") || endsWithI(path, ".xlsm")) {
    auto bytes = packageBytes(path);
    // Order matters: the file is written first, markSaved then consumes the pending bytes, and
    // noteOnDisk stamps the file as this save left it.
    writeFileAtomic(path, *bytes);
    markSaved(path);
    noteOnDisk(path);
  } else if (endsWithI(path, ".csv")) {
    const Workbook& wb = workbook();
    // The active sheet is clamped into range; a CSV write leaves dirty and the on-disk record as
    // they were.
    std::string csv = csvText(
        static_cast<size_t>(std::clamp<int>(wb.activeIndex, 0, static_cast<int>(wb.sheets.size()) - 1)));
    writeFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()));
  } else {
    throw CommandError("cannot write " + path + ": the name must end in .xlsx, .xlsm or .csv");
  }
}

// noexcept: every parse or command failure comes back as refusal JSON instead of propagating.
std::string Session::answer(std::string_view commandText) noexcept {
  try {
    json command = json::parse(commandText);
    // Replacement characters instead of a throw for text that is not UTF-8.
    return run(command).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return refusalToJson(e.what()).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    // Exceptions not derived from std::exception give a fixed message.
    return refusalToJson("internal error").dump();
  }
}

}  // namespace ll
