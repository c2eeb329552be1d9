// CSV text as the import reads it: the delimiter guessed, the table parsed
// and put into a sheet.
#include <string_view>

#include "engine/model/workbook.h"
#include "engine/xlsx/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    char delimiter = ll::detectDelimiter(text);
    ll::ParsedCsv parsed = ll::parseCsvTable(text, delimiter);
    ll::Sheet sheet = ll::newSheet("Import", 1);
    ll::importCsv(sheet, parsed, 1, 1);
    (void)ll::measureCsv(text, ';');
  } catch (const std::exception&) {
  }
  return 0;
}
