// CSV import: the preview of the import dialog and the import itself.
#include "engine/xlsx/csv.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

namespace {

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError("Could not read " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw CommandError("Could not read " + path);
  return ss.str();
}

char delimiterArg(const json& a, std::string_view text) {
  if (!has(a, "delimiter")) return detectDelimiter(text);
  std::string d = argString(a, "delimiter");
  if (d == "," || d == "\t" || d == ";" || d == "|") return d[0];
  if (d == "tab") return '\t';
  throw CommandError("argument `delimiter` must be one of , ; | or a tab");
}

}  // namespace

void registerCsvCommands(CommandTable& t) {
  // Parses text for the import dialog's preview: the delimiter and the first
  // `limit` records (6 by default), header included.
  t.query("parseCsv", [](const Session&, const Workbook&, const json& a) {
    std::string text = argString(a, "text");
    char d = delimiterArg(a, text);
    int limit = has(a, "limit") ? argInt(a, "limit") : 6;
    ParsedCsv p = parseCsvTable(text, d);
    json records = json::array();
    if (!p.headers.empty() && limit > 0) records.push_back(p.headers);
    for (size_t i = 0; i < p.rows.size() && static_cast<int>(records.size()) < limit; ++i)
      records.push_back(p.rows[i]);
    return json{{"delimiter", std::string(1, d)},
                {"records", records},
                {"count", p.rows.size() + (p.headers.empty() ? 0 : 1)}};
  });
  // {sheet, ref, path} reads the file; {sheet, ref, text} takes the text the
  // caller read. The delimiter is detected unless given.
  t.edit("importCsv", [](Workbook& wb, const json& a) {
    Sheet& sh = argSheet(wb, a);
    auto [row, col] = has(a, "ref") ? argCell(a, "ref") : std::make_pair(1, 1);
    std::string text = has(a, "text") ? argString(a, "text") : readTextFile(argString(a, "path"));
    char d = delimiterArg(a, text);
    CsvShape shape = measureCsv(text, d);
    checkFits(row, col, shape.records, shape.width);
    importCsvText(sh, text, d, row, col);
  });
}

}  // namespace ll
