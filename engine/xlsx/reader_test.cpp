/*
 * Builds small packages in memory with ZipWriter from XML fragments, reads them back through
 * readWorkbook and checks the resulting model: cell values by type, shared and array formulas,
 * formula shifting, merges, validations, external links, recalculation matches, iteration
 * settings, path helpers and the errors thrown. workbookXml, sheetXml and package assemble the
 * parts, oneSheet wires a single sheet named "S" through kRels, and read and readError run the
 * reader. Two tests build sheets longer than kReadAheadFrom, so the two-thread inflate path is
 * compared with a one-piece read and fed cut or garbled deflate data.
 */
#include "engine/xlsx/reader.h"

#include <chrono>
#include <gtest/gtest.h>

#include <map>

#include "engine/formula/recalc.h"
#include "engine/formula/structural.h"
#include "engine/xlsx/sheet_reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace ll {
namespace {

// rId1 is relative to the workbook folder and rId2 is package-absolute; most packages here have no
// second sheet, so rId2 names a part that is absent.
const char* kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>)";

// extra lands before <sheets>; tests that need elements after it insert them before "</workbook>"
// instead.
std::string workbookXml(const std::string& sheets, const std::string& extra = "") {
  return R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
         extra + "<sheets>" + sheets + "</sheets></workbook>";
}

// before and after surround sheetData, for views, formats, columns, merges and validations.
std::string sheetXml(const std::string& rows, const std::string& before = "", const std::string& after = "") {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + before +
         "<sheetData>" + rows + "</sheetData>" + after + "</worksheet>";
}

// Parts are added in map order, sorted by name.
std::vector<uint8_t> package(const std::map<std::string, std::string>& parts) {
  ZipWriter w;
  for (const auto& [name, text] : parts) w.add(name, text);
  return w.finish();
}

// A one-sheet package named "S" holding `sheet` (and the shared strings, when given).
std::vector<uint8_t> oneSheet(const std::string& sheet, const std::string& sst = "") {
  // The sheet's r:id rId1 resolves through kRels to xl/worksheets/sheet1.xml.
  std::map<std::string, std::string> parts{
      {"xl/workbook.xml", workbookXml(R"(<sheet name="S" sheetId="1" r:id="rId1"/>)")},
      {"xl/_rels/workbook.xml.rels", kRels},
      {"xl/worksheets/sheet1.xml", sheet}};
  if (!sst.empty()) parts["xl/sharedStrings.xml"] = sst;
  return package(parts);
}

// Every read here uses the display name "t.xlsx" and no source path.
Workbook read(const std::vector<uint8_t>& bytes) { return readWorkbook(std::span<const uint8_t>(bytes), "t.xlsx"); }

// Returns what() of the exception, or "(no error)" so that a read which unexpectedly succeeds
// fails an equality check.
std::string readError(const std::vector<uint8_t>& bytes) {
  try {
    read(bytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Five items at indexes 0 to 4: index 1 joins its two rich runs, index 2 is a single preserved
// space and index 3 decodes entities. Index 4 carries a phonetic run, whose text the reader
// appends ("kanjiKA").
const char* kSst =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<si><t>plain</t></si>)"
    R"(<si><r><rPr><b/></rPr><t xml:space="preserve">Hello </t></r><r><t>World</t></r></si>)"
    R"(<si><t xml:space="preserve"> </t></si>)"
    R"(<si><t>A &amp; B&#x21;</t></si>)"
    R"(<si><t>kanji</t><rPh sb="0" eb="1"><t>KA</t></rPh></si></sst>)";

// Each case is one cell A1 read with kSst, and both value and cached must equal the expectation.
// Numbers may have spaces, an exponent, hex or CDATA, while "12abc" and t="d" stay text. A
// shared-string index of 7, "x" or -1 has no item and gives an empty value. An inline string wins
// over <v> even with t="n".
TEST(Reader, CellValuesFollowTheirType) {
  struct Case {
    std::string xml;
    Value expected;
  } cases[] = {
      {R"(<c r="A1"><v> 12 </v></c>)", Value::number(12)},
      {R"(<c r="A1"><v>1e3</v></c>)", Value::number(1000)},
      {R"(<c r="A1" t="n"><v>-0.25</v></c>)", Value::number(-0.25)},
      {R"(<c r="A1"><v>0x1A</v></c>)", Value::number(26)},
      {R"(<c r="A1"><v><![CDATA[42]]></v></c>)", Value::number(42)},
      {R"(<c r="A1"><v>12abc</v></c>)", Value::text("12abc")},
      {R"(<c r="A1" t="d"><v>2024-01-05</v></c>)", Value::text("2024-01-05")},
      {R"(<c r="A1" t="b"><v>TRUE</v></c>)", Value::boolean(true)},
      {R"(<c r="A1" t="b"><v>1</v></c>)", Value::boolean(true)},
      {R"(<c r="A1" t="b"><v>0</v></c>)", Value::boolean(false)},
      {R"(<c r="A1" t="e"><v>#N/A</v></c>)", Value::error("#N/A")},
      {R"(<c r="A1" t="str"><v>a &amp; b</v></c>)", Value::text("a & b")},
      {R"(<c r="A1" t="s"><v>0</v></c>)", Value::text("plain")},
      {R"(<c r="A1" t="s"><v>1</v></c>)", Value::text("Hello World")},
      {R"(<c r="A1" t="s"><v>2</v></c>)", Value::text(" ")},
      {R"(<c r="A1" t="s"><v>3</v></c>)", Value::text("A & B!")},
      {R"(<c r="A1" t="s"><v>4</v></c>)", Value::text("kanjiKA")},
      {R"(<c r="A1" t="s"><v>7</v></c>)", Value()},
      {R"(<c r="A1" t="s"><v>x</v></c>)", Value()},
      {R"(<c r="A1" t="s"><v>-1</v></c>)", Value()},
      {R"(<c r="A1" t="inlineStr"><is><r><t>Hel</t></r><r><t>lo</t></r></is></c>)", Value::text("Hello")},
      {R"(<c r="A1" t="n"><is><t>inline wins</t></is><v>5</v></c>)", Value::text("inline wins")},
      {R"(<c r="A1"><v></v></c>)", Value()},
      {R"(<c r="A1" s="2"/>)", Value()},
  };
  for (const auto& c : cases) {
    Workbook wb = read(oneSheet(sheetXml("<row r=\"1\">" + c.xml + "</row>"), kSst));
    const Cell* cell = wb.sheets.at(0).cell(1, 1);
    ASSERT_NE(cell, nullptr) << c.xml;
    EXPECT_EQ(cell->value, c.expected) << c.xml;
    EXPECT_EQ(cell->cached, c.expected) << c.xml;
  }
}

// The absolute reference "$B$2" lands on row 2, column 2 and "c2" on row 2, column 3. The middle
// cell has no r and is not stored, so only two cells exist.
TEST(Reader, CellAttributes) {
  Workbook wb = read(oneSheet(sheetXml(
      R"(<row r="2"><c r="$B$2" s="3" t="str"><v>x</v></c><c s="1"><v>9</v></c><c r="c2"><v>1</v></c></row>)")));
  const Sheet& s = wb.sheets[0];
  ASSERT_NE(s.cell(2, 2), nullptr);
  EXPECT_EQ(s.cell(2, 2)->styleId, 3);
  EXPECT_EQ(s.cell(2, 2)->type, CellType::Str);
  EXPECT_NE(s.cell(2, 3), nullptr);      // lower-case reference
  EXPECT_EQ(s.cells.size(), 2u);         // the cell without r is left out
}

TEST(Reader, BadCellReferencesStopTheRead) {
  // Each bad reference must stop the read with exactly "Bad A1 ref: " followed by its text. The
  // cases are row 0, digits first, no row, a column past XFD, a row past 1048576, a range and four
  // letters.
  for (std::string ref : {"A0", "1A", "AB", "XFE1", "A1048577", "A1:B2", "ABCD1"}) {
    std::string sheet = sheetXml("<row r=\"1\"><c r=\"" + ref + "\"><v>1</v></c></row>");
    EXPECT_EQ(readError(oneSheet(sheet)), "Bad A1 ref: " + ref);
  }
}

// Master C1 covers C1:C3. D1 appears before it and C3 after it; both get the master's formula
// shifted by their offset, and only the master keeps formulaRaw. E3 names si 9, which is never
// defined, so it keeps just its cached value. F3's formula is trimmed and loses "=" while its raw
// text keeps it. G3's array formula is kept, and H3's empty formula gives none.
TEST(Reader, FormulasAndSharedFormulas) {
  std::string rows =
      // Dependant C3 comes before its master C1 (some writers order cells so).
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c>)"
      R"(<c r="D1"><f t="shared" si="0"/><v>99</v></c>)"
      R"(<c r="C1"><f t="shared" ref="C1:C3" si="0">SUM(A1:B1)</f><v>3</v></c></row>)"
      R"(<row r="3"><c r="C3"><f t="shared" si="0"/><v>0</v></c>)"
      R"(<c r="E3"><f t="shared" si="9"/><v>7</v></c>)"
      R"(<c r="F3"><f> =A1+1 </f><v>2</v></c>)"
      R"(<c r="G3"><f t="array" ref="G3:G4">A1:A2*2</f><v>2</v></c>)"
      R"(<c r="H3"><f></f><v>5</v></c></row>)";
  Workbook wb = read(oneSheet(sheetXml(rows)));
  const Sheet& s = wb.sheets[0];
  EXPECT_EQ(*s.cell(1, 3)->formula, "SUM(A1:B1)");
  EXPECT_EQ(*s.cell(1, 3)->formulaRaw, "SUM(A1:B1)");
  EXPECT_EQ(*s.cell(3, 3)->formula, "SUM(A3:B3)");
  EXPECT_FALSE(s.cell(3, 3)->formulaRaw.has());
  EXPECT_EQ(*s.cell(1, 4)->formula, "SUM(B1:C1)");  // read before its master
  EXPECT_FALSE(s.cell(3, 5)->formula.has());        // master never seen
  EXPECT_EQ(s.cell(3, 5)->cached, Value::number(7));
  EXPECT_EQ(*s.cell(3, 6)->formula, "A1+1");
  EXPECT_EQ(*s.cell(3, 6)->formulaRaw, "=A1+1");
  EXPECT_EQ(*s.cell(3, 7)->formula, "A1:A2*2");
  EXPECT_FALSE(s.cell(3, 8)->formula.has());
}

// moveFormula shifts relative parts by (toRow - fromRow, toCol - fromCol): "$A1+A$1" moved from
// (1,1) to (3,3) becomes "$A3+C$1", and "A1" moved up from row 2 falls off the sheet into "#REF!".
// Quoted text, structured references, the "[1]" book prefix and names such as ABCD1, A1_x and
// LOG10 stay. A whole column or row moved off the sheet also becomes #REF!.
TEST(Reader, ShiftFormulaReferences) {
  struct Case {
    std::string formula;
    int fromRow, fromCol, toRow, toCol;
    std::string expected;
  } cases[] = {
      {"SUM(A1:B1)", 1, 3, 3, 3, "SUM(A3:B3)"},
      {"$A$1+A1", 1, 1, 2, 2, "$A$1+B2"},
      {"A1", 2, 1, 1, 1, "#REF!"},
      {"Sheet1!A1", 1, 1, 2, 1, "Sheet1!A2"},
      {"'My Sheet'!B2*2", 1, 1, 2, 1, "'My Sheet'!B3*2"},
      {"\"A1\"&A1", 1, 1, 2, 1, "\"A1\"&A2"},
      {"\"say \"\"B2\"\"\"&B2", 1, 1, 1, 2, "\"say \"\"B2\"\"\"&C2"},
      {"$A1+A$1", 1, 1, 3, 3, "$A3+C$1"},
      {"=A1", 1, 1, 1, 1, "A1"},
      {"SUM(A:A)+SUM(1:1)", 1, 1, 5, 5, "SUM(E:E)+SUM(5:5)"},
      {"SUM($A:B)+SUM($2:3)", 1, 1, 3, 2, "SUM($A:C)+SUM($2:5)"},
      {"SUM(Sheet1!B:B)+'My Sheet'!$C:$C", 1, 2, 1, 1, "SUM(Sheet1!A:A)+'My Sheet'!$C:$C"},
      {"SUM(A:A)", 1, 2, 1, 1, "SUM(#REF!)"},
      {"SUM(2:4)", 2, 1, 1, 1, "SUM(1:3)"},
      {"SUM(1:1)", 2, 1, 1, 1, "SUM(#REF!)"},
      {"A1:B2+SUM(C:C)+\"A:A\"", 1, 1, 2, 2, "B2:C3+SUM(D:D)+\"A:A\""},
      {"T[[#All],[Jan]:[Mar]]+LEN(A:A)", 1, 1, 1, 2, "T[[#All],[Jan]:[Mar]]+LEN(B:B)"},
      {"[1]Sheet1!A:A+Rate", 1, 1, 1, 3, "[1]Sheet1!C:C+Rate"},
      {"ABCD1+A1", 1, 1, 2, 1, "ABCD1+A2"},
      {"LOG10(A1)+ATAN2(A1,B1)", 1, 1, 2, 1, "LOG10(A2)+ATAN2(A2,B2)"},
      {"A1_x+B1", 1, 1, 2, 1, "A1_x+B2"},
      {"XFD1+A1", 1, 1, 1, 2, "XFE1+B1"},
      {"Z9+AZ9+ZZ9+$Z$9", 1, 1, 1, 2, "AA9+BA9+AAA9+$Z$9"},
      // Names in other scripts, and a function name before a space and "(".
      {"Gr\xC3\xB6\xC3\x9F" "e1+A1", 1, 1, 2, 1, "Gr\xC3\xB6\xC3\x9F" "e1+A2"},
      {"LOG10 (A1)", 1, 1, 2, 1, "LOG10 (A2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moveFormula(c.formula, c.fromRow, c.fromCol, c.toRow, c.toCol), c.expected) << c.formula;
}

TEST(Reader, FailuresHaveClearMessages) {
  // A truncated ZIP header must mention "ZIP", the eight given bytes padded to 1024 must mention
  // ".xls", and a valid archive with no workbook part gets the reader's own sentence.
  EXPECT_NE(readError({'P', 'K', 3, 4, 0, 0}).find("ZIP"), std::string::npos);
  std::vector<uint8_t> xls = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  xls.resize(1024);
  EXPECT_NE(readError(xls).find(".xls"), std::string::npos);
  EXPECT_EQ(readError(package({{"word/document.xml", "<document/>"}})),
            "This file does not look like an Excel workbook.");
}

TEST(Reader, DamageInASheetIsReportedAsSuch) {
  // A sheet whose cell reference was damaged after the CRC was taken: the
  // read fails on the checksum, not on what the damage made of the XML.
  // Small sheets are inflated as they are scanned, large ones ahead of the
  // scan on a second thread: both report it alike.
  for (int rows : {1, 30000}) {
    std::string data;
    for (int r = 1; r <= rows; ++r)
      data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
              "</v></c></row>";
    std::string sheet = sheetXml(data);
    ZipWriter w;
    w.add("xl/workbook.xml", workbookXml(R"(<sheet name="S" sheetId="1" r:id="rId1"/>)"));
    w.add("xl/_rels/workbook.xml.rels", kRels);
    // Stored without compression (the false argument), so a character's offset in the archive is
    // the entry's dataOffset plus its offset in the text.
    w.add("xl/worksheets/sheet1.xml", sheet, false);
    std::vector<uint8_t> bytes = w.finish();
    // The undamaged package must read every row first, so the failures below come from the damage
    // alone.
    EXPECT_EQ(read(bytes).sheets[0].cells.size(), static_cast<size_t>(rows));
    ZipReader zip(std::span<const uint8_t>(bytes.data(), bytes.size()));
    // Near the start, and (for the large sheet) near the end, where a
    // second thread may be reading.
    for (std::string ref : {std::string("A1"), "A" + std::to_string(std::max(1, rows - 5))}) {
      std::vector<uint8_t> damaged = bytes;
      // Adding 3 skips r=" and lands on the reference's first character, which '#' then replaces.
      size_t at = zip.find("xl/worksheets/sheet1.xml")->dataOffset + sheet.find("r=\"" + ref + "\"") + 3;
      damaged[at] = '#';
      EXPECT_NE(readError(damaged).find("CRC-32 mismatch"), std::string::npos)
          << rows << ": " << readError(damaged);
    }
  }
}

// A large sheet is inflated on a second thread and read in two parts; a
// deflate stream cut short or damaged anywhere in it ends the read with the
// archive's error, whichever thread meets it, and nothing waits forever.
TEST(Reader, CutOrDamagedDeflateInALargeSheetFailsCleanly) {
  std::string data;
  // 40000 rows of two cells give 80000 cells and a sheet text longer than kReadAheadFrom.
  for (int r = 1; r <= 40000; ++r) {
    std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7919 % 100003) + "</v></c><c r=\"B" +
            n + "\"><f>A" + n + "*2</f><v>0</v></c></row>";
  }
  const std::string sheet = sheetXml(data);
  ASSERT_GE(sheet.size(), kReadAheadFrom);
  ZipWriter packer;
  packer.add("xl/worksheets/sheet1.xml", sheet);
  const std::vector<uint8_t> packed = packer.finish();
  const ZipReader packedZip(std::span<const uint8_t>(packed.data(), packed.size()));
  const ZipEntryInfo info = *packedZip.find("xl/worksheets/sheet1.xml");
  // The entry's compressed bytes. withSheet stores an altered copy under the same entry info
  // through addRaw, so only the deflate data differs from the intact package.
  const std::span<const uint8_t> raw = packedZip.rawData(info);
  auto withSheet = [&](const std::vector<uint8_t>& stored) {
    ZipWriter w;
    w.add("xl/workbook.xml", workbookXml(R"(<sheet name="S" sheetId="1" r:id="rId1"/>)"));
    w.add("xl/_rels/workbook.xml.rels", kRels);
    w.addRaw(info, stored);
    return w.finish();
  };
  const std::vector<uint8_t> whole(raw.begin(), raw.end());
  ASSERT_EQ(read(withSheet(whole)).sheets[0].cells.size(), 80000u);

  struct Case {
    const char* what;
    size_t cutAt;      // the stream ends here (npos: not cut)
    size_t damageAt;   // 64 bytes garbled from here (npos: none)
  };
  // Cut points and garbled spans are placed by fractions of the compressed size n; garbling flips
  // bits in 64 bytes from its offset.
  const size_t n = whole.size(), none = std::string::npos;
  const Case cases[] = {
      {"cut near the start", n / 10, none},      {"cut in the middle", n / 2, none},
      {"cut before the last bytes", n - 16, none}, {"garbled near the start", none, n / 20},
      {"garbled in the middle", none, n / 2},    {"garbled near the end", none, n - 200},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stored = whole;
    if (c.cutAt != none) stored.resize(c.cutAt);
    if (c.damageAt != none)
      for (size_t i = 0; i < 64; ++i) stored[c.damageAt + i] ^= 0x5a;
    auto start = std::chrono::steady_clock::now();
    const std::string error = readError(withSheet(stored));
    // rfind from position 0 returns 0 only when the message starts with "Corrupt ZIP entry".
    EXPECT_EQ(error.rfind("Corrupt ZIP entry", 0), 0u) << c.what << ": " << error;
    // Twenty seconds bounds each read, so a thread left waiting fails the test instead of hanging
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
  }
}

// A sheet large enough to be read on two threads reads as it does in one
// piece: cells, rows, shared formulas and what they compute.
TEST(Reader, LargeSheetsReadAsSmallOnes) {
  // Every 1000th row has a custom height and column B alternates between shared strings 1 and 0.
  // Column C holds one shared formula over all rows, and D39990:D40000 a second one whose block
  // starts near the end.
  std::string data;
  const int rows = 40000;
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"" + (r % 1000 == 0 ? " ht=\"30\" customHeight=\"1\"" : "") + "><c r=\"A" +
            n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
    data += r == 1 ? R"(<c r="C1"><f t="shared" ref="C1:C40000" si="0">A1*2+LEN(B1)</f><v>7</v></c>)"
                   : "<c r=\"C" + n + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c>";
    if (r == rows - 10)
      data += R"(<c r="D39990"><f t="shared" ref="D39990:D40000" si="1">SUM(A$1:A39990)</f></c>)";
    if (r > rows - 10) data += "<c r=\"D" + n + "\"><f t=\"shared\" si=\"1\"/></c>";
    data += "</row>";
  }
  std::string sheet = sheetXml(data, "", R"(<mergeCells count="1"><mergeCell ref="E1:F2"/></mergeCells>)");
  ASSERT_GE(sheet.size(), kReadAheadFrom * 2);
  auto bytes = oneSheet(sheet, kSst);
  // The same sheet read in one piece.
  Workbook one = read(oneSheet(sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"), kSst));
  WorksheetContext context;
  context.workbook = &one;
  // readWorksheet on the text itself reads the sheet in one piece. The result replaces the
  // placeholder sheet, is renamed "S", and the names are rebuilt before recalculating.
  one.sheets[0] = readWorksheet(sheet, readSharedStrings(kSst), {}, &context);
  one.sheets[0].name = "S";
  rebuildSheetByName(one);
  recalculate(one);
  ASSERT_EQ(context.lastRow, rows);
  // C40000 = 40000 * 2 + LEN("plain") = 80005, because row 40000 is even and B40000 holds item 0.
  ASSERT_EQ(one.sheets[0].cell(rows, 3)->value, Value::number(2.0 * rows + 5));  // B40000 is "plain"
  // Each of four reads of the package must match the one-piece sheet cell by cell, with the same
  // rows and merge.
  for (int run = 0; run < 4; ++run) {
    Workbook wb = read(bytes);
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(s.cells.size(), one.sheets[0].cells.size());
    one.sheets[0].cells.forEach([&](int row, int col, const Cell& c) {
      const Cell* o = s.cell(row, col);
      ASSERT_NE(o, nullptr) << row << "," << col;
      EXPECT_EQ(c.formula, o->formula) << row << "," << col;
      EXPECT_EQ(c.value, o->value) << row << "," << col;
      EXPECT_EQ(c.cached, o->cached) << row << "," << col;
    });
    EXPECT_EQ(*s.rows, *one.sheets[0].rows);
    EXPECT_EQ(s.merges.size(), 1u);
    EXPECT_GE(s.viewMaxRow, rows);  // the extent the rows after a split reached too
    ASSERT_TRUE(wb.match);
    // 40000 C formulas plus 11 D formulas (D39990 through D40000) give rows + 11.
    EXPECT_EQ(wb.match->total, rows + 11);
  }
}

// "Gone" is skipped. The third sheet element has no name and becomes "Sheet3" from its position,
// and activeTab 7 is clamped to the last sheet read, index 1.
TEST(Reader, SheetsWorkbookAndViewSettings) {
  // "Gone" has no relationship and no part at the fallback path xl/worksheets/sheet2.xml.
  std::string sheets = R"(<sheet name="First" r:id="rId1"/><sheet name="Gone" r:id="rId9"/>)"
                       R"(<sheet r:id="rId3"/>)";
  std::string rels = kRels;
  rels.insert(rels.find("</Relationships>"), R"(<Relationship Id="rId3" Target="worksheets/third.xml"/>)");
  std::string view = R"(<bookViews><workbookView activeTab="7"/></bookViews>)";
  std::string first = sheetXml(
      R"(<row r="2" ht="30" customHeight="1" hidden="1" s="4"><c r="C3"><v>1</v></c></row><row r="5"/>)",
      R"(<sheetViews><sheetView showGridLines="0" zoomScale="150"><pane xSplit="2" ySplit="1" state="frozen"/>)"
      R"(</sheetView></sheetViews><sheetFormatPr defaultRowHeight="18" defaultColWidth="12"/>)"
      R"(<cols><col min="2" max="4" width="20" hidden="true" style="3"/><col min="6" max="6"/></cols>)");
  std::string second = sheetXml(R"(<row r="500"><c r="AZ500"><v>1</v></c></row>)",
                                R"(<sheetViews><sheetView><pane ySplit="2400" topLeftCell="A5"/></sheetView></sheetViews>)");
  Workbook wb = read(package({{"xl/workbook.xml", workbookXml(sheets, view)},
                              {"xl/_rels/workbook.xml.rels", rels},
                              {"xl/worksheets/sheet1.xml", first},
                              {"xl/worksheets/third.xml", second}}));
  ASSERT_EQ(wb.sheets.size(), 2u);
  EXPECT_EQ(wb.activeIndex, 1);
  EXPECT_FALSE(wb.dirty);
  EXPECT_EQ(wb.sheetByName.at("Sheet3"), 1u);

  const Sheet& a = wb.sheets[0];
  EXPECT_EQ(a.name, "First");
  EXPECT_EQ(a.index, 0);
  EXPECT_EQ(a.sourcePart, "xl/worksheets/sheet1.xml");
  EXPECT_FALSE(a.showGridLines);
  EXPECT_EQ(a.zoom, 150);
  EXPECT_EQ(a.freezeRow, 1);
  EXPECT_EQ(a.freezeCol, 2);
  EXPECT_EQ(a.defaultRowHeight, 18);
  EXPECT_EQ(a.defaultColWidth, 12);
  ASSERT_EQ(a.columns.size(), 2u);
  EXPECT_EQ(a.columns[0], (ColumnSpan{2, 4, 20, true, 3}));
  // A col with no width takes the sheet's default of 12 and no style.
  EXPECT_EQ(a.columns[1], (ColumnSpan{6, 6, 12, false, std::nullopt}));
  EXPECT_EQ(a.rows->at(2), (RowInfo{2, 30, true, 4, true}));
  // Row 5 sets nothing, so it takes defaultRowHeight 18, no style and no custom height.
  EXPECT_EQ(a.rows->at(5), (RowInfo{5, 18, false, std::nullopt, false}));
  EXPECT_EQ(a.viewMaxCol, 8);
  EXPECT_EQ(a.viewMaxRow, 20);

  const Sheet& b = wb.sheets[1];
  EXPECT_EQ(b.name, "Sheet3");
  EXPECT_EQ(b.index, 2);  // keeps its position although "Gone" was skipped
  EXPECT_TRUE(b.showGridLines);
  EXPECT_EQ(b.freezeRow, 0);  // a split pane is not a freeze
  EXPECT_EQ(b.defaultColWidth, 8.43);
  // The extent reaches the content (the model decides how far beyond).
  EXPECT_GE(b.viewMaxCol, 52);
  EXPECT_GE(b.viewMaxRow, 500);
  EXPECT_EQ(filenameForCell(wb, "First"), "/[workbook.xlsm]First");
  ASSERT_TRUE(wb.sourceBytes);
  EXPECT_FALSE(wb.sourceBytes->empty());
}

TEST(Reader, MergesAndTheirMasters) {
  // "E5:bad" keeps its readable first cell, "zz:A1" is dropped and "H2:G1" stays reversed.
  // mergeMaster then covers the 4 cells of B2:C3, the 1 of E5 and the 4 of G1:H2, each mapped to
  // its reference's first cell.
  std::string after = R"(<mergeCells><mergeCell ref="B2:C3"/><mergeCell ref="E5:bad"/>)"
                      R"(<mergeCell ref="zz:A1"/><mergeCell ref="H2:G1"/></mergeCells>)";
  Workbook wb = read(oneSheet(sheetXml("", "", after)));
  const Sheet& s = wb.sheets[0];
  ASSERT_EQ(s.merges.size(), 3u);
  EXPECT_EQ(s.merges[0], (RangeRect{2, 2, 3, 3}));
  EXPECT_EQ(s.merges[1], (RangeRect{5, 5, 5, 5}));
  EXPECT_EQ(s.merges[2], (RangeRect{2, 8, 1, 7}));  // kept as written
  EXPECT_EQ(*s.mergeMaster.find(3, 3), (MergeRef{2, 2}));
  EXPECT_EQ(*s.mergeMaster.find(1, 7), (MergeRef{2, 8}));  // the reference's first cell
  EXPECT_EQ(s.mergeMaster.size(), 4u + 1u + 4u);
}

TEST(Reader, HugeMergesAreBounded) {
  // The whole-sheet merge is dropped instead of mapping every cell, which leaves A1:B2 with its 4
  // cells.
  std::string after = R"(<mergeCells><mergeCell ref="A1:XFD1048576"/><mergeCell ref="A1:B2"/></mergeCells>)";
  Workbook wb = read(oneSheet(sheetXml("", "", after)));
  EXPECT_EQ(wb.sheets[0].merges.size(), 1u);
  EXPECT_EQ(wb.sheets[0].mergeMaster.size(), 4u);
}

TEST(Reader, ListValidations) {
  // Seven elements give eight entries, because "A1 B2" splits into one entry per range. An entry
  // holds top row, left column, bottom row, right column, type, formula and the allow-blank flag.
  // Quotes around a list literal are removed, entities are decoded, "false" counts as false, and a
  // list with no formula1 gets an empty formula.
  std::string after =
      R"(<dataValidations count="5">)"
      R"(<dataValidation type="list" allowBlank="1" sqref="E2:E6"><formula1>"Yes,No"</formula1></dataValidation>)"
      R"(<dataValidation type="list" allowBlank="0" sqref="F2"><formula1>$D$1:$D$5</formula1></dataValidation>)"
      R"(<dataValidation type="list" sqref="G1"><formula1>&quot;a&amp;b,c&quot;</formula1></dataValidation>)"
      R"(<dataValidation type="list" allowBlank="false" sqref="H1"><formula1>Sheet2!$A$1:$A$3</formula1></dataValidation>)"
      R"(<dataValidation type="list" sqref="A1 B2"><formula1>"x"</formula1></dataValidation>)"
      R"(<dataValidation type="whole" sqref="J1"><formula1>1</formula1></dataValidation>)"
      R"(<dataValidation type="list" sqref="K1"/>)"
      R"(</dataValidations>)";
  Workbook wb = read(oneSheet(sheetXml("", "", after)));
  const auto& v = *wb.sheets[0].validations;
  // Every validation is kept: a reference list gives one per range, and the
  // other kinds keep their type for the writer.
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], (ListValidation{2, 5, 6, 5, "list", "Yes,No", true}));
  EXPECT_EQ(v[1], (ListValidation{2, 6, 2, 6, "list", "$D$1:$D$5", false}));
  EXPECT_EQ(v[2], (ListValidation{1, 7, 1, 7, "list", "a&b,c", true}));
  EXPECT_EQ(v[3], (ListValidation{1, 8, 1, 8, "list", "Sheet2!$A$1:$A$3", false}));
  EXPECT_EQ(v[4], (ListValidation{1, 1, 1, 1, "list", "x", true}));
  EXPECT_EQ(v[5], (ListValidation{2, 2, 2, 2, "list", "x", true}));
  EXPECT_EQ(v[6], (ListValidation{1, 10, 1, 10, "whole", "1", false}));
  EXPECT_EQ(v[7], (ListValidation{1, 11, 1, 11, "list", "", true}));
}

TEST(Reader, ExternalReferencesBecomeTheNameForm) {
  std::string extra = "";
  std::string wbXml =
      workbookXml(R"(<sheet name="S" r:id="rId1"/>)") ;
  // rId404 has no relationship, so that element is skipped. The link's location is the first
  // Relationship of the link part's own relationships, so "[1]" in the formula becomes the path
  // form while formulaRaw keeps the stored text.
  wbXml.insert(wbXml.find("</workbook>"),
               R"(<externalReferences><externalReference r:id="rId3"/><externalReference r:id="rId404"/>)"
               R"(</externalReferences>)");
  std::string rels = kRels;
  rels.insert(rels.find("</Relationships>"), R"(<Relationship Id="rId3" Target="externalLinks/externalLink1.xml"/>)");
  std::string sheet = sheetXml(R"(<row r="1"><c r="A1"><f>'[1]Sheet1'!A1*2</f><v>4</v></c></row>)");
  Workbook wb = read(package({{"xl/workbook.xml", wbXml},
                              {"xl/_rels/workbook.xml.rels", rels},
                              {"xl/worksheets/sheet1.xml", sheet},
                              {"xl/externalLinks/externalLink1.xml", "<externalLink/>"},
                              {"xl/externalLinks/_rels/externalLink1.xml.rels",
                               R"(<Relationships><Relationship Id="rId1" Target="C:\Data\Book.xlsx" )"
                               R"(TargetMode="External"/></Relationships>)"}}));
  ASSERT_TRUE(wb.externalLinks);
  ASSERT_EQ(wb.externalLinks->size(), 1u);
  const ExternalLink& link = wb.externalLinks->at(0);
  EXPECT_EQ(link.index, 1);
  EXPECT_EQ(link.displayName, "Book.xlsx");
  EXPECT_EQ(link.target, "C:\\Data\\Book.xlsx");
  EXPECT_EQ(link.status, "unknown");
  EXPECT_EQ(wb.externalMode, "pending");
  EXPECT_EQ(*wb.sheets[0].cell(1, 1)->formula, "'C:\\Data\\[Book.xlsx]Sheet1'!A1*2");
  EXPECT_EQ(*wb.sheets[0].cell(1, 1)->formulaRaw, "'[1]Sheet1'!A1*2");
  // Pending links keep the stored value.
  EXPECT_EQ(wb.sheets[0].cell(1, 1)->value, Value::number(4));

  // A package without external references is "live".
  Workbook plain = read(oneSheet(sheetXml("")));
  EXPECT_EQ(plain.externalMode, "live");
}

TEST(Reader, RecalculatesAndReportsMatches) {
  // B1's stored 6 equals A1*3 and counts as matched. C1 stored 10 but computes 3, so value holds 3
  // while cached keeps 10, and 1 of 2 formulas match.
  std::string rows = R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*3</f><v>6</v></c>)"
                     R"(<c r="C1"><f>A1+1</f><v>10</v></c></row>)";
  Workbook wb = read(oneSheet(sheetXml(rows)));
  ASSERT_TRUE(wb.match);
  EXPECT_EQ(wb.match->total, 2);
  EXPECT_EQ(wb.match->matched, 1);
  EXPECT_EQ(wb.sheets[0].cell(1, 3)->value, Value::number(3));
  EXPECT_EQ(wb.sheets[0].cell(1, 3)->cached, Value::number(10));
}

// calcPr's iteration settings and sheetFormatPr's baseColWidth are read, used
// by the open-time recalculation and CELL("width"), and kept by both ways of
// saving (57535.xlsx and 47804.xlsx carry them).
TEST(Reader, IterationSettingsAndBaseColumnWidth) {
  // B1 and B2 refer to each other, so B1 = 0.1 * (6 + 6 + B1), which iteration settles at 1.2 /
  // 0.9, about 1.3333, and all three stored results match. The same rows without calcPr make the
  // cycle #VALUE!. The settings must then survive both writeNewPackage and a patched writeWorkbook
  // save after an edit.
  std::string rows = R"(<row r="1"><c r="A1"><v>6</v></c><c r="B1"><f>0.1*(A1+B2)</f><v>1.33333326</v></c>)"
                     R"(<c r="C1"><f>CELL("width",C1)</f><v>10</v></c></row>)"
                     R"(<row r="2"><c r="B2"><f>A1+B1</f><v>7.33333326</v></c></row>)";
  std::string sheet = sheetXml(rows, R"(<sheetFormatPr baseColWidth="10" defaultRowHeight="13"/>)");
  std::string wbXml = workbookXml(R"(<sheet name="S" sheetId="1" r:id="rId1"/>)");
  wbXml.insert(wbXml.find("</workbook>"), R"(<calcPr calcId="145621" iterate="1" iterateCount="50" iterateDelta="0.0001"/>)");
  auto bytes =
      package({{"xl/workbook.xml", wbXml}, {"xl/_rels/workbook.xml.rels", kRels}, {"xl/worksheets/sheet1.xml", sheet}});
  Workbook wb = read(bytes);
  EXPECT_TRUE(wb.calc.iterate);
  EXPECT_EQ(wb.calc.iterateCount, 50);
  EXPECT_EQ(wb.calc.iterateDelta, 0.0001);
  const Sheet& s = wb.sheets[0];
  EXPECT_EQ(s.baseColWidth, 10);
  EXPECT_EQ(s.defaultColWidth, 11.42578125);  // 80 pixels, as Excel draws it
  ASSERT_TRUE(wb.match);
  EXPECT_EQ(wb.match->matched, 3);
  EXPECT_NEAR(s.cell(1, 2)->value.num(), 1.33333326, 1e-7);
  EXPECT_EQ(s.cell(1, 3)->value, Value::number(10));

  // Without calcPr the circle is an error; without any width the default is 8.43.
  Workbook plain = read(oneSheet(sheetXml(rows)));
  EXPECT_FALSE(plain.calc.iterate);
  EXPECT_EQ(plain.sheets[0].cell(1, 2)->value.errorCode(), "#VALUE!");
  EXPECT_EQ(plain.sheets[0].defaultColWidth, 8.43);
  EXPECT_FALSE(plain.sheets[0].baseColWidth);

  // A new package writes both settings; reading it gives them back.
  Workbook fresh = newWorkbook();
  fresh.calc = wb.calc;
  fresh.sheets[0].baseColWidth = 10;
  fresh.sheets[0].defaultColWidth = 11.42578125;
  Workbook again = read(writeNewPackage(fresh));
  EXPECT_EQ(again.calc, wb.calc);
  EXPECT_EQ(again.sheets[0].baseColWidth, 10);
  EXPECT_EQ(again.sheets[0].defaultColWidth, 11.42578125);

  // A patched save after an edit keeps them as the file had them.
  setCellFromText(wb.sheets[0], 3, 1, "5");
  wb.dirty = true;
  Workbook patched = read(writeWorkbook(wb));
  EXPECT_EQ(patched.calc, wb.calc);
  EXPECT_EQ(patched.sheets[0].baseColWidth, 10);
  EXPECT_EQ(patched.sheets[0].cell(3, 1)->value, Value::number(5));
}

// Parts that are broken in every way a hostile or damaged file can be.
TEST(Reader, MalformedPartsNeverCrash) {
  // Each body is stored as the sheet, styles, theme and shared-strings parts at once, and the read
  // must either give one sheet or throw a non-empty message. The bodies cover empty and cut text,
  // bad character references, an entity chain, unterminated comments and CDATA, an attribute
  // without a name, and UTF-16 bytes.
  const char* bodies[] = {
      "", "<", "<worksheet", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1",
      "<worksheet><sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t='str'><v>&#0;&#xD800;&bogus;&#x110000;</v></c>",
      "<worksheet><sheetData></worksheet>",
      "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>&b;</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><!-- unterminated",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v><![CDATA[1",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" =\"x\"/></row></sheetData></worksheet>",
      "\xff\xfe<\0w\0",
  };
  for (const char* body : bodies) {
    std::string sheet(body);
    std::map<std::string, std::string> parts{
        {"xl/workbook.xml", workbookXml(R"(<sheet name="S" r:id="rId1"/>)")},
        {"xl/_rels/workbook.xml.rels", kRels},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/styles.xml", sheet},
        {"xl/theme/theme1.xml", sheet},
        {"xl/sharedStrings.xml", sheet}};
    try {
      Workbook wb = read(package(parts));
      EXPECT_EQ(wb.sheets.size(), 1u);
    } catch (const std::exception& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  // Entities are never expanded: the text stays as written.
  std::string bomb = std::string("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet><sheetData><row r=\"1\">") +
                     "<c r=\"A1\" t=\"str\"><v>&a;</v></c></row></sheetData></worksheet>";
  Workbook wb = read(oneSheet(bomb));
  EXPECT_EQ(wb.sheets[0].cell(1, 1)->value, Value::text("&a;"));
}

TEST(Reader, DeeplyNestedXmlIsHandledWithoutRecursion) {
  // 100000 unclosed <x> elements sit inside A1 and again before sheetData; the read must still
  // return one sheet.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  std::string sheet = sheetXml(R"(<row r="1"><c r="A1"><v>1</v>)" + deep + "</c></row>", deep);
  Workbook wb = read(oneSheet(sheet));
  EXPECT_EQ(wb.sheets.size(), 1u);
}

TEST(Reader, PathHelpers) {
  // resolveWorkbookTarget defaults the workbook part to xl/workbook.xml: relative, absolute, "./"
  // with a backslash and ".." targets all end as package paths. normalizePartPath drops empty and
  // "." segments, and ".." beyond the root.
  EXPECT_EQ(resolveWorkbookTarget("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolveWorkbookTarget("/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolveWorkbookTarget("./worksheets\\sheet2.xml"), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(resolveWorkbookTarget("../customXml/item.xml"), "customXml/item.xml");
  EXPECT_EQ(normalizePartPath("xl//a/./b/../c.xml"), "xl/a/c.xml");
  EXPECT_EQ(normalizePartPath("../../x"), "x");
  EXPECT_EQ(relationshipsPathOf("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
}

}  // namespace
}  // namespace ll
