// CSV and tab-separated text: delimiter detection, parsing and import into a
// sheet. Fields enter cells through setCellFromText, so "=..." becomes a
// formula and numeric text a number; dates are not parsed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

using CsvRecord = std::vector<std::string>;

// The first record and the others, every record padded with empty texts to
// the length of the longest one.
struct ParsedCsv {
  CsvRecord headers;
  std::vector<CsvRecord> rows;
  char delimiter = ',';
};

// One of ',', '\t', ';', '|'; ',' when no candidate splits the first line.
char detectDelimiter(std::string_view text);

// The records of `text`, not padded. A leading byte-order mark is dropped;
// CRLF and lone CR count as line feeds; blank lines give no record.
std::vector<CsvRecord> parseCsv(std::string_view text, char delimiter);

// Calls `onRecord` for every record parseCsv would return, in order, without
// holding them all (the record may be moved from). Returns the record count.
size_t forEachCsvRecord(std::string_view text, char delimiter, const std::function<void(CsvRecord&)>& onRecord);

struct CsvShape {
  size_t records = 0;
  size_t width = 0;  // fields of the longest record
};
// The number of records and the longest record's length, without building
// the field texts.
CsvShape measureCsv(std::string_view text, char delimiter);

// parseCsv, padded and split into headers and rows.
ParsedCsv parseCsvTable(std::string_view text, char delimiter);

// Writes the headers and rows from (startRow, startCol) down and right and
// raises the view extent to cover them. Returns the number of cells written.
size_t importCsv(Sheet& sheet, const ParsedCsv& parsed, int startRow, int startCol);

// importCsv of the text's records with the delimiter, streamed: the records
// are written as they are parsed instead of being collected first.
size_t importCsvText(Sheet& sheet, std::string_view text, char delimiter, int startRow, int startCol);

}  // namespace ll
