/*
 * Turns a command-line input into a workbook and writes a workbook back out, choosing the format
 * from the name or the content. An input is one of three things: a named template, a package read
 * from disk, or delimited text imported into a fresh workbook and recalculated. Only a package
 * read from disk has its shown values noted as the saved state. Output goes to .xlsx/.xlsm through
 * the package writer or to .csv as the active sheet's displayed text, and either way through one
 * atomic file write.
 */
#include "cli/workbook_io.h"

#include <fstream>
#include <stdexcept>

#include "engine/format/number_format.h"
#include "engine/formula/recalc.h"
#include "engine/xlsx/atomic_file.h"
#include "engine/xlsx/csv.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/templates.h"
#include "engine/xlsx/writer.h"

namespace ll::cli {

namespace {

// Only the tail is lowercased, so the suffix must already be lowercase; a name shorter than the
// suffix never matches.
bool endsWithI(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && toLower(s.substr(s.size() - suffix.size())) == suffix;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A field is quoted only when it holds a comma, quote, CR or LF, and each quote inside is doubled:
// a"b becomes "a""b".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Workbook loadWorkbookInput(const std::string& in) {
  // 9 is the length of "template:", so "template:ID" looks up ID.
  if (in.rfind("template:", 0) == 0) {
    const TemplateEntry* entry = findTemplate(in.substr(9));
    if (!entry) throw std::runtime_error("unknown template " + in.substr(9));
    return newFromTemplate(*entry);
  }
  auto bytes = std::make_shared<const std::vector<uint8_t>>(readAll(in));
  std::string name = baseName(in);
  // A file whose first two bytes match this check is read as a package even without an .xlsx or
  // .xlsm name.
  bool zip = bytes->size() > 4 && (*bytes)[0] == 0x50 && (*bytes)[1] == 0x4B;
  if (zip || endsWithI(in, ".xlsx") || endsWithI(in, ".xlsm")) {
    Workbook wb = readWorkbook(bytes, name, in);
    // The values on show after opening are what the next save compares
    // formula results with.
    noteSavedState(wb);
    return wb;
  }
  std::string text(bytes->begin(), bytes->end());
  // The workbook takes the input's base name with its last extension replaced: data.csv becomes
  // data.xlsx, and a name without a dot just gains .xlsx.
  size_t dot = name.rfind('.');
  Workbook wb = newWorkbook((dot == std::string::npos ? name : name.substr(0, dot)) + ".xlsx");
  importCsvText(wb.sheets[0], text, detectDelimiter(text), 1, 1);
  recalculate(wb);
  return wb;
}

std::string sheetAsCsv(const Workbook& wb, const Sheet& sheet) {
  // The extent counts only cells with a formula or a non-blank value, so style-only records add no
  // rows or columns; a sheet without such cells yields an empty string.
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
      // Positions without a record stay empty between the commas; each value is shown through its
      // own cell's number format.
      if (const Cell* cell = sheet.cell(r, c)) out += csvField(formatValue(cell->value, styleAt(wb, cell->styleId).numFmt, wb.date1904));
    }
    out += "\r\n";
  }
  return out;
}

void saveWorkbookOutput(const Workbook& wb, const std::string& out) {
  std::vector<uint8_t> bytes;
  if (endsWithI(out, ".xlsx") || endsWithI(out, ".xlsm")) {
    bytes = writeWorkbook(wb, WriteOptions{keepMacrosFor(wb.name, out)});
  } else if (endsWithI(out, ".csv")) {
    // An active index past the end is clamped to the last sheet.
    const Sheet& sheet = wb.sheets.at(std::clamp<size_t>(wb.activeIndex, 0, wb.sheets.size() - 1));
    std::string csv = sheetAsCsv(wb, sheet);
    bytes.assign(csv.begin(), csv.end());
  } else {
    throw std::runtime_error("cannot write " + out + ": the name must end in .xlsx, .xlsm or .csv");
  }
  writeFileAtomic(out, bytes);
}

}  // namespace ll::cli
