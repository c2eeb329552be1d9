/*
 * Tests for delimiter detection, CSV parsing, padding into a table and import into a sheet. Most
 * tests are tables of cases, and each case streams its name into the failure message. The import
 * tests write through both paths, importCsv of a parsed table and the streamed importCsvText, and
 * expect the same cells, counts and view extent from each.
 */
#include "engine/xlsx/csv.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

// Builds a text Value, which keeps the expectations below short.
Value txt(std::string_view s) { return Value::text(s); }

using Records = std::vector<CsvRecord>;

TEST(DetectDelimiter, PicksTheCandidateWhoseFieldCountsAgree) {
  struct Case {
    const char* name;
    std::string text;
    char expected;
  };
  const Case cases[] = {
      {"semicolon file", "name;age;city\nAnn;31;Oslo\nBo;40;Rome\n", ';'},
      // comma scores 12 (two fields, one line agreeing), tab 32.
      {"tab beats a stray comma", "a,b\tc\nd\te\nf,g,h\ti", '\t'},
      {"comma", "a,b,c\n1,2,3", ','},
      {"pipe", "a|b\n1|2\n3|4", '|'},
      {"nothing splits", "just one field\nanother", ','},
      {"empty text", "", ','},
      {"byte-order mark then semicolons", "\xEF\xBB\xBFx;y\n1;2", ';'},
      {"CRLF lines", "a;b\r\n1;2\r\n3;4\r\n", ';'},
      {"quoted comma is not a split", "\"a,b\";c\n\"d,e\";f", ';'},
      // Ties keep the earlier candidate.
      {"tie keeps comma", "a,b;c\nd,e;f", ','},
  };
  // The case name printed on failure shows which input chose the wrong delimiter.
  for (const Case& c : cases) EXPECT_EQ(detectDelimiter(c.text), c.expected) << c.name;
}

TEST(ParseCsv, Fields) {
  struct Case {
    const char* name;
    std::string text;
    char delim;
    Records expected;
  };
  // In "quote inside a field", quotes switch quoting on and off in the middle of a field and are
  // dropped, so "ab\"c,d\"e,f" keeps the comma between them and gives {"abc,de", "f"}.
  const Case cases[] = {
      {"plain", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x", ',', {{"say \"hi\"", "x"}}},
      {"quoted delimiter and line break", "\"a,b\nc\",d\ne,f", ',', {{"a,b\nc", "d"}, {"e", "f"}}},
      {"quote inside a field", "ab\"c,d\"e,f", ',', {{"abc,de", "f"}}},
      {"CRLF and lone CR", "a,b\r\nc,d\re,f\r\n", ',', {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"CRLF inside quotes becomes LF", "\"x\r\ny\",z", ',', {{"x\ny", "z"}}},
      {"byte-order mark", "\xEF\xBB\xBFh1,h2\n1,2", ',', {{"h1", "h2"}, {"1", "2"}}},
      {"blank lines vanish", "a\n\n\nb\n", ',', {{"a"}, {"b"}}},
      {"delimiters alone give empty fields", "a,b\n,,\n", ',', {{"a", "b"}, {"", "", ""}}},
      {"fields are not trimmed", " a , b ", ',', {{" a ", " b "}}},
      {"unterminated quote runs to the end", "\"abc\ndef", ',', {{"abc\ndef"}}},
      {"tab delimiter", "a\tb,c", '\t', {{"a", "b,c"}}},
      {"empty text", "", ',', {}},
      {"trailing delimiter", "a,\n", ',', {{"a", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCsv(c.text, c.delim), c.expected) << c.name;
}

TEST(ParseCsv, TablePadsRaggedRecordsToTheLongest) {
  // The blank line gives no record and the longest record has 3 fields, so "d" becomes {"d","",""}
  // and "e,f" becomes {"e","f",""}.
  ParsedCsv p = parseCsvTable("a,b,c\nd\n\ne,f\n", ',');
  EXPECT_EQ(p.headers, (CsvRecord{"a", "b", "c"}));
  EXPECT_EQ(p.rows, (Records{{"d", "", ""}, {"e", "f", ""}}));
  EXPECT_EQ(p.delimiter, ',');

  // Only blank lines means no records at all, so there is no header row either.
  ParsedCsv empty = parseCsvTable("\n\n", ',');
  EXPECT_TRUE(empty.headers.empty());
  EXPECT_TRUE(empty.rows.empty());
}

TEST(ImportCsv, WritesThroughSetCellFromText) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 2, 4, "old");  // D2: cleared by a padded field
  ParsedCsv p = parseCsvTable("=1+1,007,hello\nx\n", ',');
  // Starting at B1 (row 1, column 2), the table is 2 records of 3 fields after padding, so 6 cells
  // are counted, padded empty fields included.
  size_t written = importCsv(sh, p, 1, 2);
  EXPECT_EQ(written, 6u);

  const Cell* b1 = sh.cell(1, 2);
  ASSERT_TRUE(b1);
  EXPECT_EQ(b1->formula.str(), "1+1");
  ASSERT_TRUE(sh.cell(1, 3));
  EXPECT_EQ(sh.cell(1, 3)->value, Value::number(7));
  EXPECT_EQ(sh.cell(1, 4)->value, txt("hello"));
  EXPECT_EQ(sh.cell(2, 2)->value, txt("x"));
  ASSERT_TRUE(sh.cell(2, 4));
  // D2 held "old"; the padded empty field blanks its value but the cell record stays, now without
  // content.
  EXPECT_TRUE(sh.cell(2, 4)->value.isBlank());
  EXPECT_FALSE(hasContent(sh, 2, 4));
  // An empty padded field over an empty position leaves no record.
  EXPECT_EQ(sh.cell(2, 3), nullptr);
  // The dirty set holds both a written formula cell and a cell that was cleared.
  EXPECT_TRUE(sh.dirtyCells.contains(1, 2));
  EXPECT_TRUE(sh.dirtyCells.contains(2, 4));
}

TEST(ImportCsv, KeepsTheExistingStyleOfACell) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  // Creates A1 with style id 3 before the import, so the test can check the import keeps it.
  getOrCreateCell(sh, 1, 1, 3);
  importCsv(sh, parseCsvTable("5", ','), 1, 1);
  EXPECT_EQ(sh.cell(1, 1)->styleId, 3);
  EXPECT_EQ(sh.cell(1, 1)->value, Value::number(5));
}

TEST(ImportCsv, RaisesTheViewExtent) {
  struct Case {
    int startRow, startCol, records, fields;
    int viewRow0, viewCol0;
    int expectedRow, expectedCol;
  };
  // The expectations put the extent 9 rows and 5 columns past the last written cell and never
  // lower it. At C5 with 10 by 4 the last cell is row 14, column 6, so 14+9=23 and 6+5=11; from A1
  // with 100 by 30 the result is 109 and 35.
  const Case cases[] = {
      {5, 3, 10, 4, 40, 16, 40, 16},   // at C5: 23 and 11 are below a new sheet's extent
      {5, 3, 10, 4, 20, 8, 23, 11},    // ... and above a small one
      {1, 1, 100, 30, 40, 16, 109, 35},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int r = 0; r < c.records; ++r) {
      // Each field holds r*10+f, so the last cell can be checked against (records-1)*10+fields-1.
      for (int f = 0; f < c.fields; ++f) text += (f ? "," : "") + std::to_string(r * 10 + f);
      text += "\n";
    }
    // Both import paths run on every case; the streamed flag is printed on failure.
    for (bool streamed : {false, true}) {
      Workbook wb = newWorkbook();
      Sheet& sh = wb.sheets[0];
      sh.viewMaxRow = c.viewRow0;
      sh.viewMaxCol = c.viewCol0;
      size_t n = streamed ? importCsvText(sh, text, ',', c.startRow, c.startCol)
                          : importCsv(sh, parseCsvTable(text, ','), c.startRow, c.startCol);
      EXPECT_EQ(n, static_cast<size_t>(c.records * c.fields));
      EXPECT_EQ(sh.viewMaxRow, c.expectedRow) << streamed;
      EXPECT_EQ(sh.viewMaxCol, c.expectedCol) << streamed;
      const Cell* last = sh.cell(c.startRow + c.records - 1, c.startCol + c.fields - 1);
      ASSERT_TRUE(last);
      EXPECT_EQ(last->value, Value::number((c.records - 1) * 10 + c.fields - 1));
    }
  }
}

TEST(ImportCsv, StreamedImportMatchesParsedImport) {
  // The input holds a byte-order mark, CRLF, a quoted delimiter with a doubled quote, a blank CRLF
  // line, a lone CR, a quoted LF and a third field the header lacks. From B2 the records land on
  // rows 2, 3, 4 and 5, so row 5 holds "Cy", "x\ny" and "extra".
  const std::string text = "\xEF\xBB\xBFname;note\r\n\"Ann\";\"a;b\"\"c\"\r\n\r\nBo\rCy;\"x\ny\";extra\n";
  Workbook a = newWorkbook(), b = newWorkbook();
  char d = detectDelimiter(text);
  ASSERT_EQ(d, ';');
  importCsv(a.sheets[0], parseCsvTable(text, d), 2, 2);
  importCsvText(b.sheets[0], text, d, 2, 2);
  // The whole cell stores are compared, so padding and blanks must agree as well as values.
  EXPECT_TRUE(a.sheets[0].cells == b.sheets[0].cells);
  EXPECT_EQ(a.sheets[0].viewMaxRow, b.sheets[0].viewMaxRow);
  EXPECT_EQ(b.sheets[0].cell(3, 3)->value, txt("a;b\"c"));
  EXPECT_EQ(b.sheets[0].cell(5, 3)->value, txt("x\ny"));
  EXPECT_EQ(b.sheets[0].cell(5, 4)->value, txt("extra"));
}

}  // namespace
}  // namespace ll
