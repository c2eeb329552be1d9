/*
 * Parses delimited text into records and writes them into a sheet. Every entry point runs through
 * scanCsv, a single pass over quotes, delimiters and line ends that reports each non-blank record;
 * with Text false it only counts fields. detectDelimiter scores candidates on a sample of lines,
 * measureCsv finds the record count and widest record, and the import functions pad each record to
 * that width, write it into cells and widen the sheet's view extent. importCsvText scans the text
 * twice: once to measure and once to write.
 */
#include "engine/xlsx/csv.h"

#include <algorithm>

namespace ll {

namespace {

std::string_view dropBom(std::string_view s) {
  // Drops a leading UTF-8 byte order mark; any other start is left alone.
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xef && static_cast<unsigned char>(s[1]) == 0xbb &&
      static_cast<unsigned char>(s[2]) == 0xbf)
    s.remove_prefix(3);
  return s;
}

// One pass over the text. With Text false no field text is built (used to
// measure records before a streamed import). `on(record, fieldCount)` gets
// every kept record.
template <bool Text, class OnRecord>
size_t scanCsv(std::string_view s, char delim, OnRecord&& on) {
  s = dropBom(s);
  CsvRecord rec;
  std::string field;
  size_t nfields = 0, kept = 0;
  bool fieldHasText = false, recordHasText = false, inQuotes = false;

  // Fields are counted even when no text is built, so measuring gets the same widths as parsing.
  auto endField = [&] {
    if constexpr (Text) {
      rec.push_back(std::move(field));
      field.clear();
    }
    ++nfields;
    recordHasText = recordHasText || fieldHasText;
    fieldHasText = false;
  };
  auto endRecord = [&] {
    endField();
    // A blank line is a single empty field: it gives no record.
    if (nfields > 1 || recordHasText) {
      on(rec, nfields);
      ++kept;
    }
    rec.clear();
    nfields = 0;
    recordHasText = false;
  };
  auto add = [&](std::string_view piece) {
    if constexpr (Text) field.append(piece);
    fieldHasText = fieldHasText || !piece.empty();
  };

  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    char c = s[i];
    if (inQuotes) {
      if (c == '"') {
        // A doubled quote inside quotes is one literal quote; a lone one ends quoting but not the
        // field, so a"b"c reads as abc.
        if (i + 1 < n && s[i + 1] == '"') {
          add("\"");
          i += 2;
        } else {
          inQuotes = false;
          ++i;
        }
      } else if (c == '\r') {
        // A CR or CRLF inside quotes becomes one LF in the field.
        add("\n");
        i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
      } else {
        size_t j = i + 1;
        while (j < n && s[j] != '"' && s[j] != '\r') ++j;
        add(s.substr(i, j - i));
        i = j;
      }
      continue;
    }
    // A quote opens quoting anywhere in a field, not only at its start.
    if (c == '"') {
      inQuotes = true;
      ++i;
    } else if (c == delim) {
      endField();
      ++i;
    } else if (c == '\n') {
      endRecord();
      ++i;
    } else if (c == '\r') {
      endRecord();
      i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
    } else {
      size_t j = i + 1;
      while (j < n && s[j] != delim && s[j] != '"' && s[j] != '\n' && s[j] != '\r') ++j;
      add(s.substr(i, j - i));
      i = j;
    }
  }
  // Closes the last record even without a final line end; text that ends in a newline gives one
  // more empty field here, which endRecord drops as blank.
  endRecord();
  return kept;
}

// Field count of the first record of one line; 1 when the line gives none.
size_t firstRecordWidth(std::string_view line, char delim) {
  size_t width = 0;
  // Only the first kept record's count is taken.
  scanCsv<false>(line, delim, [&](CsvRecord&, size_t nfields) {
    if (width == 0) width = nfields;
  });
  return width == 0 ? 1 : width;
}

void writeField(Sheet& sheet, int row, int col, const std::string& text) {
  // An empty field over an empty position has nothing to clear; skipping it
  // keeps a ragged file from leaving empty cell records behind.
  if (text.empty() && !sheet.cell(row, col)) return;
  setCellFromText(sheet, row, col, text);
}

void growExtent(Sheet& sheet, int startRow, int startCol, size_t records, size_t width) {
  // The view extent only grows, to 8 rows and 4 columns past the block: 10 records at row 0 make
  // viewMaxRow at least 18.
  sheet.viewMaxRow = std::max<long long>(sheet.viewMaxRow, startRow + static_cast<long long>(records) + 8);
  sheet.viewMaxCol = std::max<long long>(sheet.viewMaxCol, startCol + static_cast<long long>(width) + 4);
}

}  // namespace

char detectDelimiter(std::string_view text) {
  text = dropBom(text);
  std::vector<std::string_view> sample;
  size_t pos = 0;
  // Up to 8 lines are sampled; CR, LF or CRLF each end one line.
  while (sample.size() < 8) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      sample.push_back(text.substr(pos));
      break;
    }
    sample.push_back(text.substr(pos, end - pos));
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }

  char best = ',';
  long bestScore = -1;
  for (char cand : {',', '\t', ';', '|'}) {
    size_t first = firstRecordWidth(sample[0], cand);
    // A candidate that leaves the first line as one field is skipped; if all are skipped, comma is
    // returned.
    if (first < 2) continue;
    long agreeing = 0;
    for (std::string_view line : sample)
      if (firstRecordWidth(line, cand) == first) ++agreeing;
    // Agreement outweighs width: comma with 3 fields on all 8 lines scores 83, semicolon with 2
    // fields on all 8 scores 82. The strict comparison keeps the earlier candidate on ties.
    long score = 10 * agreeing + static_cast<long>(first);
    if (score > bestScore) {
      best = cand;
      bestScore = score;
    }
  }
  return best;
}

CsvShape measureCsv(std::string_view text, char delimiter) {
  CsvShape shape;
  shape.records = scanCsv<false>(text, delimiter, [&](CsvRecord&, size_t n) { shape.width = std::max(shape.width, n); });
  return shape;
}

size_t forEachCsvRecord(std::string_view text, char delimiter, const std::function<void(CsvRecord&)>& onRecord) {
  return scanCsv<true>(text, delimiter, [&](CsvRecord& rec, size_t) { onRecord(rec); });
}

std::vector<CsvRecord> parseCsv(std::string_view text, char delimiter) {
  std::vector<CsvRecord> out;
  scanCsv<true>(text, delimiter, [&](CsvRecord& rec, size_t) { out.push_back(std::move(rec)); });
  return out;
}

ParsedCsv parseCsvTable(std::string_view text, char delimiter) {
  ParsedCsv parsed;
  parsed.delimiter = delimiter;
  std::vector<CsvRecord> records = parseCsv(text, delimiter);
  if (records.empty()) return parsed;
  size_t width = 0;
  for (const CsvRecord& r : records) width = std::max(width, r.size());
  // Every record is padded with empty fields to the widest, and the first becomes the headers.
  for (CsvRecord& r : records) r.resize(width);
  parsed.headers = std::move(records.front());
  parsed.rows.assign(std::make_move_iterator(records.begin() + 1), std::make_move_iterator(records.end()));
  return parsed;
}

size_t importCsv(Sheet& sheet, const ParsedCsv& parsed, int startRow, int startCol) {
  // Empty headers add no record to the count, though their row is still visited and writes nothing
  // over empty cells.
  size_t records = parsed.rows.size() + (parsed.headers.empty() ? 0 : 1);
  if (records == 0) return 0;
  size_t width = parsed.headers.size();
  for (const CsvRecord& r : parsed.rows) width = std::max(width, r.size());
  static const std::string kEmpty;
  size_t written = 0;
  auto writeRecord = [&](const CsvRecord& rec, int row) {
    for (size_t j = 0; j < width; ++j) writeField(sheet, row, startCol + static_cast<int>(j), j < rec.size() ? rec[j] : kEmpty);
    // Counts every padded position, including empty fields that writeField skipped.
    written += width;
  };
  writeRecord(parsed.headers, startRow);
  for (size_t i = 0; i < parsed.rows.size(); ++i) writeRecord(parsed.rows[i], startRow + 1 + static_cast<int>(i));
  growExtent(sheet, startRow, startCol, records, width);
  return written;
}

size_t importCsvText(Sheet& sheet, std::string_view text, char delimiter, int startRow, int startCol) {
  // First pass: the width every record is padded to.
  // Named copies: the lambda below cannot capture structured bindings under clang 14.
  const auto measured = measureCsv(text, delimiter);
  const size_t records = measured.records, width = measured.width;
  if (records == 0) return 0;
  static const std::string kEmpty;
  int row = startRow;
  scanCsv<true>(text, delimiter, [&](CsvRecord& rec, size_t) {
    for (size_t j = 0; j < width; ++j) writeField(sheet, row, startCol + static_cast<int>(j), j < rec.size() ? rec[j] : kEmpty);
    ++row;
  });
  growExtent(sheet, startRow, startCol, records, width);
  // The count of padded positions, as importCsv returns.
  return records * width;
}

}  // namespace ll
