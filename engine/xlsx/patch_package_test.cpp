// Saving by patching the source package.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include "engine/format/number_format.h"
#include "engine/formula/recalc.h"
#include "engine/formula/sheet_rename.h"
#include "engine/formula/structural.h"
#include "engine/xlsx/conditional_writer.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/patch_references.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/sheet_reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace ll {
namespace {

using Parts = std::map<std::string, std::string>;

// Adds each part under its name in the map's key order, so the same map always gives an archive
// with its entries in the same order.
std::vector<uint8_t> makePackage(const Parts& parts) {
  ZipWriter zip;
  for (const auto& [name, text] : parts) zip.add(name, text);
  return zip.finish();
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
// the vector comes back empty, which entriesOf then turns into an empty map.
std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns an archive back into name-to-text pairs, so tests compare parts by content alone, not by
// entry order or compression. If two entries shared a name, the later one read would win.
Parts entriesOf(const std::vector<uint8_t>& bytes) {
  ZipReader zip(bytes);
  Parts out;
  for (const auto& e : zip.entries()) out[e.name] = zip.read(e);
  return out;
}

// The main spreadsheet namespace, used for the roots of the hand-written parts and of the comments
// and external link parts built below.
const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A small package written the way Excel writes one.
Parts basePackage() {
  // The namespace attributes and the content type prefix are spliced into several parts, which
  // keeps each literal below short.
  std::string ns = std::string("xmlns=\"") + kMain + "\"";
  std::string r = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // The tests rely on these details: the second sheet is active, a print area is scoped to it, the
  // name Rate points at Sheet1!$A$1, and C2 is the master of a shared formula over C2:C4. Row 5 is
  // absent, style 1 uses custom number format 164, the second shared string is rich text split
  // into two runs, and a calc chain part lists C1 and C2.
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>"
       "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"" + ct + "calcChain+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook " + ns + " " + r +
           "><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
           "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Sheet2\" sheetId=\"2\" r:id=\"rId2\"/>"
           "</sheets><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">Sheet2!$A$1:$B$2"
           "</definedName><definedName name=\"Rate\">Sheet1!$A$1</definedName></definedNames>"
           "<calcPr calcId=\"191029\"/></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "styles\" Target=\"styles.xml\"/>"
       "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "sharedStrings\" Target=\"sharedStrings.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "calcChain\" Target=\"calcChain.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + ns + " " + r +
           "><dimension ref=\"A1:C6\"/><sheetData>"
           "<row r=\"1\" spans=\"1:3\" ht=\"15\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>2</v></c>"
           "<c r=\"C1\"><f>A1*2</f><v>2</v></c></row>"
           "<row r=\"2\" spans=\"1:3\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"C2\"><f t=\"shared\" ref=\"C2:C4\" "
           "si=\"0\">B2+1</f><v>1</v></c></row>"
           "<row r=\"3\" spans=\"1:3\"><c r=\"B3\"><v>5</v></c><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"
           "<row r=\"4\" spans=\"1:3\"><c r=\"C4\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
           "<row r=\"6\" spans=\"1:3\"><c r=\"A6\" t=\"s\"><v>1</v></c></row>"
           "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>"},
      {"xl/worksheets/sheet2.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + ns +
           "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet " + ns +
           "><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>"},
      {"xl/sharedStrings.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst " + ns +
           " count=\"2\" uniqueCount=\"2\"><si><t>alpha</t></si><si><r><t>be</t></r><r><t>ta</t></r></si></sst>"},
      {"xl/calcChain.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain " + ns +
           "><c r=\"C1\" i=\"1\"/><c r=\"C2\" i=\"1\"/></calcChain>"},
  };
}

// Keeps the bytes a workbook was read from beside the model, so a test can compare saved parts
// against the source parts.
struct Opened {
  std::vector<uint8_t> bytes;
  Workbook wb;
};

// Packs the parts and reads them as a workbook named Book.xlsx. A reader failure surfaces here as
// an exception that fails the test.
Opened open(const Parts& parts) {
  Opened o;
  o.bytes = makePackage(parts);
  o.wb = readWorkbook(o.bytes, "Book.xlsx");
  return o;
}

// What a commit does around an edit.
Workbook edited(const Workbook& wb, const std::function<void(Workbook&)>& edit) {
  // Editing a clone leaves the opened workbook as read, so one Opened value can serve several
  // cases. dirty is set after the edit and the by-name index is rebuilt last, so sheets the edit
  // renamed, added or removed are found under their new names when the writer runs.
  Workbook next = cloneWorkbook(wb);
  edit(next);
  next.dirty = true;
  rebuildSheetByName(next);
  return next;
}

// Macros are dropped unless the caller asks to keep them. Any other members of WriteOptions take
// the values aggregate initialisation gives them.
std::vector<uint8_t> save(const Workbook& wb, bool keepMacros = false) {
  return writeWorkbook(wb, WriteOptions{keepMacros});
}

TEST(PatchPackage, SavingWithoutEditsKeepsEveryPart) {
  // With no edit, the writer must give back each part byte for byte, so comparing the maps checks
  // names and contents together.
  Opened o = open(basePackage());
  Parts before = entriesOf(o.bytes);
  EXPECT_EQ(entriesOf(save(o.wb)), before);
}

TEST(PatchPackage, SavingPackagesFromOtherProgramsWithoutEditsKeepsEveryPart) {
  namespace fs = std::filesystem;
  // LL_FIXTURES_DIR comes from the build. Each archive in this folder with one of the two workbook
  // extensions is opened, saved untouched and compared part by part.
  fs::path dir = fs::path(LL_FIXTURES_DIR) / "poi";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Workbook wb;
    try {
      wb = readWorkbook(bytes, entry.path().filename().string());
    } catch (const std::exception&) {
      continue;  // not a package the reader accepts
    }
    // A macro-enabled file is saved with its macros kept; stripping them would change its part
    // list.
    bool keep = ext == ".xlsm";
    std::vector<uint8_t> out = save(wb, keep);
    Parts a = entriesOf(bytes), b = entriesOf(out);
    // Formulas naming workbooks the package does not list get their link
    // parts at the first save.
    bool unlisted = !linksForSave(wb).empty() &&
                    std::none_of(a.begin(), a.end(), [](const auto& e) { return e.first.find("externalLinks/") != std::string::npos; });
    if (unlisted) continue;
    // Equal sizes, plus every source part found unchanged, mean that no part was added, lost or
    // rewritten.
    EXPECT_EQ(a.size(), b.size()) << entry.path();
    for (const auto& [name, text] : a) {
      auto it = b.find(name);
      ASSERT_NE(it, b.end()) << entry.path() << " lost " << name;
      EXPECT_TRUE(it->second == text) << entry.path() << " changed " << name;
    }
    ++checked;
  }
  // Requiring over a hundred checked files makes the test fail rather than pass vacuously when the
  // folder is empty or missing, or when the reader starts rejecting most files.
  EXPECT_GT(checked, 100);
}

TEST(PatchPackage, TypingTextIntoANewRowAddsTheRowInOrderAndASharedString) {
  Opened o = open(basePackage());
  // Row 5, column 3 is C5. The sheet has rows 4 and 6 but no row 5, so the patcher must insert a
  // new row element between them.
  Workbook wb = edited(o.wb, [](Workbook& w) { setCellFromText(w.sheets[0], 5, 3, "hello"); });
  Parts out = entriesOf(save(wb));
  const std::string& sheet = out["xl/worksheets/sheet1.xml"];
  // The three positions must rise in order: row 4, then the new row 5, then row 6. Row 5 is
  // searched with its closing bracket because it is written with no attributes.
  size_t row4 = sheet.find("<row r=\"4\""), row5 = sheet.find("<row r=\"5\">"), row6 = sheet.find("<row r=\"6\"");
  ASSERT_NE(row5, std::string::npos) << sheet;
  EXPECT_LT(row4, row5);
  EXPECT_LT(row5, row6);
  // The text goes in as a shared string with index 2, because the table already held indexes 0 and
  // 1.
  EXPECT_NE(sheet.find("<row r=\"5\"><c r=\"C5\" t=\"s\"><v>2</v></c></row>"), std::string::npos);
  const std::string& sst = out["xl/sharedStrings.xml"];
  // Both the count and the unique count rise from 2 to 3. The new item is appended at the end of
  // the table, its text marked to keep spaces.
  EXPECT_NE(sst.find("count=\"3\" uniqueCount=\"3\""), std::string::npos) << sst;
  EXPECT_NE(sst.find("<si><t xml:space=\"preserve\">hello</t></si></sst>"), std::string::npos) << sst;
  // Texts already shared are reused, rich text included.
  Workbook wb2 = edited(wb, [](Workbook& w) { setCellFromText(w.sheets[0], 3, 1, "beta"); });
  Parts out2 = entriesOf(save(wb2));
  // A3 gets index 1, the rich item whose two runs join to beta, rather than a new item. It is also
  // written before B3, keeping the row's cells in column order.
  EXPECT_NE(out2["xl/worksheets/sheet1.xml"].find("<c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\">"), std::string::npos);
  // Only the edited sheet changed.
  EXPECT_EQ(out["xl/worksheets/sheet2.xml"], entriesOf(o.bytes)["xl/worksheets/sheet2.xml"]);
}

// Edits all over a sheet's cells, some longer than what they replace, some
// shorter, rows removed and rows added before, between and after the part's
// rows: the part then reads back as the model holds it.
TEST(PatchPackage, ManyCellEditsOfEveryLengthReadBackAsTheModel) {
  // Builds a sheet of the even rows 2 to 600, each with A, B and C holding r*10+c; row 4, for
  // example, holds 41, 42 and 43.
  std::string data;
  for (int r = 2; r <= 600; r += 2) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 1; c <= 3; ++c)
      data += "<c r=\"" + cellKey(r, c) + "\"><v>" + std::to_string(r * 10 + c) + "</v></c>";
    data += "</row>";
  }
  // The root names its namespace through kNsMain. The part ends with page margins so the test can
  // check that content after the sheet data survives the patch.
  const std::string xml = "<worksheet xmlns=\"" + std::string(kNsMain) + "\"><sheetData>" + data +
                          "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                          "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  Sheet sheet = readWorksheet(xml, {}, {});
  // Sets the value and the cached value together and marks the cell dirty, as an edit would, so
  // the patcher rewrites that cell.
  auto set = [&](int r, int c, double v) {
    Cell& cell = getOrCreateCell(sheet, r, c);
    cell.value = cell.cached = Value::number(v);
    markCellDirty(sheet, r, c);
  };
  // The loop runs past the last row, 600, up to 603, so that edits land before, inside and after
  // the existing rows.
  for (int r = 1; r <= 603; ++r) {
    // At r = 70, both this branch and the next apply: B70 becomes 70.123456789, while A70 and C70
    // are removed.
    if (r % 7 == 0) set(r, 2, r + 0.123456789);  // longer (or a new row where r is odd)
    if (r % 10 == 0) {                           // shorter: the row loses two cells
      sheet.cells.erase(r, 1);
      sheet.cells.erase(r, 3);
      markCellDirty(sheet, r, 1);
      markCellDirty(sheet, r, 3);
    }
    // Column 4 is D, a column no source row has, so each of these adds a cell. Rows 1, 301 and 603
    // have no row element yet.
    if (r == 1 || r == 301 || r == 603) set(r, 4, -r);  // new rows before, between and after
  }
  // Only the sheet part is patched here, with empty further arguments, so the test checks cell and
  // row splicing alone.
  const std::string patched = patchSheetPart(xml, sheet, {}, {}, {});
  Sheet back = readWorksheet(patched, {}, {});
  // Equal counts, and a matching value for every model cell, mean nothing was dropped or
  // duplicated while the text around each edit shifted.
  EXPECT_EQ(back.cells.size(), sheet.cells.size());
  sheet.cells.forEach([&](int r, int c, const Cell& cell) {
    const Cell* got = back.cell(r, c);
    ASSERT_NE(got, nullptr) << cellKey(r, c);
    EXPECT_EQ(got->value, cell.value) << cellKey(r, c);
  });
  EXPECT_NE(patched.find("<pageMargins left=\"0.7\""), std::string::npos);
  // New rows must be spliced in by number: row 1 before the first source row, and row 603 after
  // the last.
  EXPECT_LT(patched.find("<row r=\"1\">"), patched.find("<row r=\"2\">"));
  EXPECT_LT(patched.find("<row r=\"600\">"), patched.find("<row r=\"603\">"));
}

TEST(PatchPackage, ClearingACellRemovesItOrKeepsItsStyle) {
  // Empty text clears the cell.
  Opened o = open(basePackage());
  Workbook wb = edited(o.wb, [](Workbook& w) {
    setCellFromText(w.sheets[0], 1, 1, "");
    setCellFromText(w.sheets[0], 1, 2, "");
  });
  const std::string sheet = entriesOf(save(wb))["xl/worksheets/sheet1.xml"];
  // A1 has no style, so it disappears. B1 has style 1, so it stays as an empty element carrying
  // that style. The row keeps its spans and height, and C1 follows unchanged.
  EXPECT_NE(sheet.find("<row r=\"1\" spans=\"1:3\" ht=\"15\"><c r=\"B1\" s=\"1\"></c><c r=\"C1\">"), std::string::npos)
      << sheet;
}

TEST(PatchPackage, NewStylesAreAppendedOnce) {
  Opened o = open(basePackage());
  Workbook wb = edited(o.wb, [](Workbook& w) {
    // Each new style starts from style 0 and differs in its font, so each gets a font of its own:
    // fonts go from 2 to 4, and cell formats from 2 to 4. Only italic adds a fill, so fills go
    // from 2 to 3.
    CellStyle italic = w.styles[0];
    italic.italic = true;
    italic.fill = "#00FF00";
    // Id 164 is asked for with a code the file gives to 164 under another text, which forces a new
    // id. 165 is the next id after the highest custom id, 164.
    italic.numFmtId = 164;
    italic.numFmt = "0.000";  // 164 is "0.0" in this file
    CellStyle sameCode = w.styles[0];
    sameCode.strike = true;
    // Id 170 is unknown to the file, but its code matches 164, so the writer reuses 164 instead of
    // adding an entry.
    sameCode.numFmtId = 170;
    sameCode.numFmt = "0.0";  // already defined as 164
    getOrCreateCell(w.sheets[0], 1, 1).styleId = internStyle(w, italic);
    getOrCreateCell(w.sheets[0], 2, 2).styleId = internStyle(w, sameCode);
    markCellDirty(w.sheets[0], 1, 1);
    markCellDirty(w.sheets[0], 2, 2);
  });
  std::vector<uint8_t> first = save(wb);
  std::string styles = entriesOf(first)["xl/styles.xml"];
  EXPECT_NE(styles.find("<fonts count=\"4\">"), std::string::npos) << styles;
  EXPECT_NE(styles.find("<fills count=\"3\">"), std::string::npos);
  EXPECT_NE(styles.find("<cellXfs count=\"4\">"), std::string::npos);
  EXPECT_NE(styles.find("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
                        "<numFmt numFmtId=\"165\" formatCode=\"0.000\"/></numFmts>"),
            std::string::npos)
      << styles;
  // The italic style's format row: number format 165, the third font and the third fill (ids 2,
  // counting from 0).
  EXPECT_NE(styles.find("<xf numFmtId=\"165\" fontId=\"2\" fillId=\"2\""), std::string::npos);
  // The struck style's format row: format 164 reused, the fourth font, and the default fill 0.
  EXPECT_NE(styles.find("<xf numFmtId=\"164\" fontId=\"3\" fillId=\"0\""), std::string::npos);

  // Reading back resolves each cell's style to the format code it asked for, which shows the id
  // remapping in the saved file is consistent.
  Workbook back = readWorkbook(first, "Book.xlsx");
  EXPECT_EQ(back.styles.at(back.sheets[0].cell(1, 1)->styleId).numFmt, "0.000");
  EXPECT_EQ(back.styles.at(back.sheets[0].cell(2, 2)->styleId).numFmt, "0.0");

  // The next save starts from the saved bytes and adds nothing more.
  markWorkbookSaved(wb, std::make_shared<const std::vector<uint8_t>>(first));
  // With the saved bytes as the new source, the styles there already match the model, so nothing
  // is appended a second time.
  EXPECT_EQ(entriesOf(save(wb))["xl/styles.xml"], styles);
}

TEST(PatchPackage, RowHeightRewritesOnlyItsAttributes) {
  Opened o = open(basePackage());
  // Row 1 already had ht 15. The new height replaces that value and customHeight=1 is added, while
  // spans stays in place.
  Workbook wb = edited(o.wb, [](Workbook& w) { setRowHeight(w.sheets[0], 1, 24); });
  const std::string sheet = entriesOf(save(wb))["xl/worksheets/sheet1.xml"];
  // The row element is edited in place: r, spans, ht and customHeight keep that order, so the
  // other attributes were not rebuilt.
  EXPECT_NE(sheet.find("<row r=\"1\" spans=\"1:3\" ht=\"24\" customHeight=\"1\">"), std::string::npos) << sheet;
  // Rows whose element says nothing about their height get it written out.
  EXPECT_NE(sheet.find("<row r=\"2\" spans=\"1:3\" ht=\"15\" customHeight=\"0\">"), std::string::npos);
}

// What the user set survives a patch: each case changes the base package,
// edits the opened workbook, saves, and checks the saved part and the
// workbook read back.
struct KeptCase {
  // name labels the trace. prepare changes the source parts before they are opened, edit runs
  // inside edited, and check receives the saved parts and the workbook read back from them.
  const char* name;
  std::function<void(Parts&)> prepare;
  std::function<void(Workbook&)> edit;
  std::function<void(const Parts& saved, const Workbook& back)> check;
};

void replaceIn(std::string& s, const std::string& from, const std::string& to) {
  // Replaces only the first match. When the text is absent, the assertion ends the current test
  // instead of letting it go on with an unchanged package.
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

TEST(PatchPackage, WhatTheUserSetIsKept) {
  const std::vector<KeptCase> cases = {
      {"1904 date system kept through an edit",
       [](Parts& p) { replaceIn(p["xl/workbook.xml"], "<bookViews>", "<workbookPr date1904=\"1\"/><bookViews>"); },
       [](Workbook& w) { setCellFromText(w.sheets[0], 7, 1, "43538"); },
       [](const Parts& saved, const Workbook& back) {
         // The workbook property element must survive the rewrite of the workbook part.
         EXPECT_NE(saved.at("xl/workbook.xml").find("<workbookPr date1904=\"1\"/>"), std::string::npos);
         EXPECT_TRUE(back.date1904);
         // A7 holds the serial number 43538. Reading it as a date depends on the flag kept from
         // the file, so losing the flag would shift the result.
         EXPECT_EQ(formatValue(back.sheets[0].cell(7, 1)->value, "yyyy-mm-dd", back.date1904), "2023-03-15");
       }},
      {"a column widened in the middle is written in order, keeping what the model does not hold",
       [](Parts& p) {
         // Columns 1-2 carry an outline level the model does not hold, and column 5 has bestFit.
         // Both must be kept when column 3 is added.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<sheetData>",
                   "<cols><col min=\"1\" max=\"2\" width=\"12\" customWidth=\"1\" outlineLevel=\"1\"/>"
                   "<col min=\"5\" max=\"5\" width=\"9\" bestFit=\"1\" customWidth=\"1\"/></cols><sheetData>");
       },
       [](Workbook& w) { setColumnWidth(w.sheets[0], 3, 30); },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // The new span for column 3 lands between the two source spans, in column order. Column 5
         // is rewritten with customWidth before bestFit.
         EXPECT_NE(xml.find("<cols><col min=\"1\" max=\"2\" width=\"12\" customWidth=\"1\" outlineLevel=\"1\"/>"
                            "<col min=\"3\" max=\"3\" width=\"30\" customWidth=\"1\"/>"
                            "<col min=\"5\" max=\"5\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/></cols>"),
                   std::string::npos)
             << xml;
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 3), 30);
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 5), 9);
       }},
      {"overlapping spans: the first in list order keeps the shared columns",
       [](Parts& p) {
         // Column 4 is listed first, at width 30, and the span 2-6 second; for the shared column
         // 4, the first listing wins.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<sheetData>",
                   "<cols><col min=\"4\" max=\"4\" width=\"30\" customWidth=\"1\"/>"
                   "<col min=\"2\" max=\"6\" width=\"11\" customWidth=\"1\"/></cols><sheetData>");
       },
       [](Workbook& w) { setColumnWidth(w.sheets[0], 9, 5); },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // The later span is cut around column 4 into 2-3 and 5-6, both kept at width 11. The new
         // column 9 goes last.
         EXPECT_NE(xml.find("<cols><col min=\"2\" max=\"3\" width=\"11\" customWidth=\"1\"/>"
                            "<col min=\"4\" max=\"4\" width=\"30\" customWidth=\"1\"/>"
                            "<col min=\"5\" max=\"6\" width=\"11\" customWidth=\"1\"/>"
                            "<col min=\"9\" max=\"9\" width=\"5\" customWidth=\"1\"/></cols>"),
                   std::string::npos)
             << xml;
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 4), 30);
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 6), 11);
       }},
      {"a column inside a span splits it in order",
       [](Parts& p) {
         // One span, 2-6, with style 1. Hiding column 4 must not lose the width or the style of
         // its neighbours.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<sheetData>",
                   "<cols><col min=\"2\" max=\"6\" width=\"11\" customWidth=\"1\" style=\"1\"/></cols><sheetData>");
       },
       [](Workbook& w) { setColumnHidden(w.sheets[0], 4, true); },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // The span splits into 2-3, 4 and 5-6, each keeping width 11 and style 1. Only the middle
         // part carries hidden.
         EXPECT_NE(xml.find("<col min=\"2\" max=\"3\" width=\"11\" customWidth=\"1\" style=\"1\"/>"
                            "<col min=\"4\" max=\"4\" width=\"11\" customWidth=\"1\" hidden=\"1\" style=\"1\"/>"
                            "<col min=\"5\" max=\"6\" width=\"11\" customWidth=\"1\" style=\"1\"/>"),
                   std::string::npos)
             << xml;
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 4), 0);  // hidden
         EXPECT_DOUBLE_EQ(columnWidthAt(back.sheets[0], 5), 11);
       }},
      {"heights and hidden rows without a row element get one, in order",
       [](Parts&) {},
       [](Workbook& w) {
         // Rows 5 and 9 have no row element in the base sheet.
         setRowHeight(w.sheets[0], 5, 30);
         setRowsHidden(w.sheets[0], {9}, true);
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // Row 5 goes between the close of row 4 and row 6, as an empty self-closed element with a
         // custom height.
         EXPECT_NE(xml.find("</row><row r=\"5\" ht=\"30\" customHeight=\"1\"/><row r=\"6\""), std::string::npos) << xml;
         // Row 9 comes after the last source row, 6, just before the end of the sheet data. It is
         // hidden with no height set, so it gets the default 15 and customHeight=0.
         EXPECT_NE(xml.find("</row><row r=\"9\" ht=\"15\" customHeight=\"0\" hidden=\"1\"/></sheetData>"),
                   std::string::npos)
             << xml;
         EXPECT_DOUBLE_EQ(rowHeightAt(back.sheets[0], 5), 30);
         EXPECT_DOUBLE_EQ(rowHeightAt(back.sheets[0], 9), 0);  // hidden
         // Row 8 was not touched and reads back at the default height of 15.
         EXPECT_DOUBLE_EQ(rowHeightAt(back.sheets[0], 8), 15);
       }},
      {"frozen panes, zoom, gridlines and tab colour on a part that has no view",
       [](Parts&) {},
       [](Workbook& w) {
         // freezeRow 1 and freezeCol 2 give xSplit 2 and ySplit 1. The top-left unfrozen cell is
         // column 3, row 2: C2.
         setFreezePanes(w.sheets[0], 1, 2);
         setZoom(w.sheets[0], 85);
         setShowGridLines(w.sheets[0], false);
         // The colour is written with an alpha byte FF in front, in upper case, and reads back in
         // upper case.
         setTabColor(w, 0, "#ff8800");
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // The part has no sheetPr, so one is created and placed before the dimension element.
         EXPECT_NE(xml.find("<sheetPr><tabColor rgb=\"FFFF8800\"/></sheetPr><dimension"), std::string::npos) << xml;
         // The new view goes before the sheet data. The bottom-right pane is active because both
         // rows and columns are frozen.
         EXPECT_NE(xml.find("<sheetViews><sheetView workbookViewId=\"0\" showGridLines=\"0\" zoomScale=\"85\">"
                            "<pane xSplit=\"2\" ySplit=\"1\" topLeftCell=\"C2\" activePane=\"bottomRight\" "
                            "state=\"frozen\"/></sheetView></sheetViews><sheetData>"),
                   std::string::npos)
             << xml;
         const Sheet& s = back.sheets[0];
         EXPECT_EQ(s.freezeRow, 1);
         EXPECT_EQ(s.freezeCol, 2);
         EXPECT_EQ(s.zoom, 85);
         EXPECT_FALSE(s.showGridLines);
         EXPECT_EQ(s.tabColor, std::optional<std::string>("#FF8800"));
       }},
      {"unfreezing drops the pane and its selections and keeps the rest of the view",
       [](Parts& p) {
         // A frozen pane of three rows, with a selection in its bottom-left pane.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<sheetData>",
                   "<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"120\" workbookViewId=\"0\">"
                   "<pane ySplit=\"3\" topLeftCell=\"A4\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                   "<selection pane=\"bottomLeft\" activeCell=\"B5\" sqref=\"B5\"/></sheetView></sheetViews>"
                   "<sheetData>");
       },
       [](Workbook& w) {
         EXPECT_EQ(w.sheets[0].freezeRow, 3);
         // Passing 0 and 0 removes the freeze.
         setFreezePanes(w.sheets[0], 0, 0);
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // The view keeps its attributes in source order but loses both the pane and the selection
         // tied to it.
         EXPECT_NE(xml.find("<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"120\" workbookViewId=\"0\">"
                            "</sheetView></sheetViews>"),
                   std::string::npos)
             << xml;
         EXPECT_EQ(back.sheets[0].freezeRow, 0);
         EXPECT_EQ(back.sheets[0].zoom, 120);
       }},
      {"the active sheet: the workbook view and the selected tab follow it",
       [](Parts& p) {
         // Sheet2 carries the selected tab, matching activeTab 1 in the workbook part.
         replaceIn(p["xl/worksheets/sheet2.xml"], "<sheetData>",
                   "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData>");
       },
       [](Workbook& w) {
         EXPECT_EQ(w.activeIndex, 1);
         w.activeIndex = 0;
       },
       [](const Parts& saved, const Workbook& back) {
         // The workbook view follows activeIndex 0.
         EXPECT_NE(saved.at("xl/workbook.xml").find("<workbookView activeTab=\"0\"/>"), std::string::npos);
         // Sheet1 had no view, so one is created with tabSelected. Sheet2's view loses that
         // attribute.
         EXPECT_NE(saved.at("xl/worksheets/sheet1.xml")
                       .find("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData>"),
                   std::string::npos)
             << saved.at("xl/worksheets/sheet1.xml");
         EXPECT_NE(saved.at("xl/worksheets/sheet2.xml").find("<sheetView workbookViewId=\"0\"/>"), std::string::npos)
             << saved.at("xl/worksheets/sheet2.xml");
         EXPECT_EQ(back.activeIndex, 0);
       }},
      {"an auto-filter set in the application",
       [](Parts&) {},
       [](Workbook& w) { toggleAutoFilter(w.sheets[0], RangeRect{1, 1, 6, 3}); },
       [](const Parts& saved, const Workbook& back) {
         // The filter element goes straight after the sheet data and before the page margins.
         EXPECT_NE(saved.at("xl/worksheets/sheet1.xml").find("</sheetData><autoFilter ref=\"A1:C6\"/><pageMargins"),
                   std::string::npos)
             << saved.at("xl/worksheets/sheet1.xml");
         EXPECT_EQ(back.sheets[0].autoFilter, (RangeRect{1, 1, 6, 3}));
       }},
      {"an auto-filter removed in the application",
       [](Parts& p) {
         replaceIn(p["xl/worksheets/sheet1.xml"], "</sheetData>", "</sheetData><autoFilter ref=\"A1:C6\"/>");
       },
       [](Workbook& w) {
         EXPECT_EQ(w.sheets[0].autoFilter, (RangeRect{1, 1, 6, 3}));
         // The source filter covers the same range this toggle names, so toggling removes it.
         toggleAutoFilter(w.sheets[0], RangeRect{1, 1, 6, 3});
       },
       [](const Parts& saved, const Workbook& back) {
         // No trace of the filter may be left in the part.
         EXPECT_EQ(saved.at("xl/worksheets/sheet1.xml").find("autoFilter"), std::string::npos);
         EXPECT_FALSE(back.sheets[0].autoFilter);
       }},
      {"the page setup of the dialog, on a part with margins only",
       [](Parts&) {},
       [](Workbook& w) {
         // The page setup is read from the part even though the part has margins only.
         EXPECT_EQ(w.sheets[0].pageSetup->margins.left, 0.7);  // read from the file
         PageSetup p = *w.sheets[0].pageSetup;
         // Fitting to one page, printing gridlines and a header are all new to the part.
         p.size = "a4";
         p.orientation = "landscape";
         p.fit = "page";
         p.printGridlines = true;
         p.margins.top = 1.25;
         p.header = "&CBudget";
         setPageSetup(w.sheets[0], p);
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // Fitting to a page goes into a new sheetPr before the dimension. In the pageSetup
         // element it becomes one page wide and one page tall.
         EXPECT_NE(xml.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension"), std::string::npos) << xml;
         // The elements follow the sheet data in schema order: printOptions; pageMargins with only
         // top changed; pageSetup, with a4 written as paperSize 9; then the header, its ampersand
         // escaped.
         EXPECT_NE(xml.find("</sheetData><printOptions gridLines=\"1\"/><pageMargins left=\"0.7\" right=\"0.7\" "
                            "top=\"1.25\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/><pageSetup paperSize=\"9\" "
                            "fitToWidth=\"1\" fitToHeight=\"1\" orientation=\"landscape\"/><headerFooter>"
                            "<oddHeader>&amp;CBudget</oddHeader></headerFooter></worksheet>"),
                   std::string::npos)
             << xml;
         ASSERT_TRUE(back.sheets[0].pageSetup);
         const PageSetup& p = *back.sheets[0].pageSetup;
         EXPECT_EQ(p.size, "a4");
         EXPECT_EQ(p.orientation, "landscape");
         EXPECT_EQ(p.fit, "page");
         EXPECT_TRUE(p.printGridlines);
         EXPECT_EQ(p.margins.top, 1.25);
         EXPECT_EQ(p.margins.right, 0.7);
         EXPECT_EQ(p.header, "&CBudget");
       }},
      {"the page setup keeps the printer settings and scale of the file's",
       [](Parts& p) {
         // The part already has a page setup with a scale and a relationship id that the dialog
         // does not show, and a header block with a separate first-page header.
         replaceIn(p["xl/worksheets/sheet1.xml"], "</worksheet>",
                   "<pageSetup paperSize=\"8\" scale=\"80\" orientation=\"landscape\" r:id=\"rId7\"/>"
                   "<headerFooter differentFirst=\"1\"><oddHeader>old</oddHeader><firstHeader>first</firstHeader>"
                   "</headerFooter></worksheet>");
         // The fit flag is turned on so that the edit can turn it off.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<dimension", "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension");
       },
       [](Workbook& w) {
         const PageSetup& read = *w.sheets[0].pageSetup;
         // Paper size 8 has no name in the model and is held as paper-8.
         EXPECT_EQ(read.size, "paper-8");
         EXPECT_EQ(read.fit, "page");
         EXPECT_EQ(read.header, "old");
         PageSetup p = read;
         p.orientation = "portrait";
         p.fit = "actual";
         p.header = "new";
         setPageSetup(w.sheets[0], p);
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // Only the orientation and the odd header change. The scale, the relationship id,
         // differentFirst and the first header are kept.
         EXPECT_NE(xml.find("<pageSetup paperSize=\"8\" scale=\"80\" orientation=\"portrait\" r:id=\"rId7\"/>"
                            "<headerFooter differentFirst=\"1\"><oddHeader>new</oddHeader><firstHeader>first"
                            "</firstHeader></headerFooter>"),
                   std::string::npos)
             << xml;
         // Choosing actual size writes the flag as 0 rather than dropping it.
         EXPECT_NE(xml.find("<pageSetUpPr fitToPage=\"0\"/>"), std::string::npos) << xml;
         EXPECT_EQ(back.sheets[0].pageSetup->fit, "actual");
         EXPECT_EQ(back.sheets[0].pageSetup->size, "paper-8");
       }},
      {"validations of other kinds, rich inline strings, array formulas and row styles survive a row insert",
       [](Parts& p) {
         // Adds a row 5 with a row style, a rich inline string split into a bold red run and a
         // plain run, and an array formula over B5:C5.
         replaceIn(p["xl/worksheets/sheet1.xml"], "<row r=\"6\" spans=\"1:3\">",
                   "<row r=\"5\" s=\"1\" customFormat=\"1\"><c r=\"A5\" t=\"inlineStr\"><is><r><rPr><b/>"
                   "<color rgb=\"FFFF0000\"/></rPr><t>Red</t></r><r><t xml:space=\"preserve\"> plain</t></r></is></c>"
                   "<c r=\"B5\"><f t=\"array\" ref=\"B5:C5\">A1:B1*2</f><v>2</v></c><c r=\"C5\"><v>4</v></c></row>"
                   "<row r=\"6\" spans=\"1:3\">");
         // Two validation elements, the first over two areas, B2:B3 and D2. Its error text names
         // $A$6 but is plain text, not a formula.
         replaceIn(p["xl/worksheets/sheet1.xml"], "</sheetData>",
                   "</sheetData><dataValidations count=\"2\"><dataValidation type=\"whole\" operator=\"between\" "
                   "allowBlank=\"1\" showErrorMessage=\"1\" errorTitle=\"Range\" error=\"1 to $A$6\" "
                   "sqref=\"B2:B3 D2\"><formula1>1</formula1><formula2>$A$6</formula2></dataValidation>"
                   "<dataValidation type=\"custom\" sqref=\"E1\"><formula1>LEN(E1)&lt;5</formula1></dataValidation>"
                   "</dataValidations>");
       },
       [](Workbook& w) {
         // The model holds three validations from the two elements, one for each area of the
         // first.
         EXPECT_EQ(w.sheets[0].validations->size(), 3u);
         // One row inserted at row 1 moves every row down by one.
         insertRows(w, w.sheets[0], 1, 1);
       },
       [](const Parts& saved, const Workbook& back) {
         const std::string& xml = saved.at("xl/worksheets/sheet1.xml");
         // Row 5 becomes row 6 and keeps its style attributes.
         EXPECT_NE(xml.find("<row r=\"6\" s=\"1\" customFormat=\"1\""), std::string::npos) << xml;
         // Both runs are written back with xml:space preserve, with the bold and colour run
         // properties intact.
         EXPECT_NE(xml.find("<c r=\"A6\" t=\"inlineStr\"><is><r><rPr><b/><color rgb=\"FFFF0000\"/></rPr>"
                            "<t xml:space=\"preserve\">Red</t></r><r><t xml:space=\"preserve\"> plain</t></r></is></c>"),
                   std::string::npos)
             << xml;
         // The array range moves from B5:C5 to B6:C6, and its formula from A1:B1 to A2:B2.
         EXPECT_NE(xml.find("<c r=\"B6\"><f t=\"array\" ref=\"B6:C6\">A2:B2*2</f>"), std::string::npos) << xml;
         // B2:B3 becomes B3:B4 and the second formula, $A$6, becomes $A$7, while the error message
         // keeps the text $A$6.
         EXPECT_NE(xml.find("<dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" "
                            "showErrorMessage=\"1\" errorTitle=\"Range\" error=\"1 to $A$6\" sqref=\"B3:B4\">"
                            "<formula1>1</formula1><formula2>$A$7</formula2></dataValidation>"),
                   std::string::npos)
             << xml;
         // The area D2 is written as a validation of its own, at D3, with the same formulas.
         EXPECT_NE(xml.find("sqref=\"D3\"><formula1>1</formula1><formula2>$A$7</formula2>"), std::string::npos) << xml;
         // The custom rule moves from E1 to E2, its formula follows, and allowBlank is written out
         // as 0.
         EXPECT_NE(xml.find("<dataValidation type=\"custom\" allowBlank=\"0\" sqref=\"E2\"><formula1>LEN(E2)&lt;5"
                            "</formula1></dataValidation>"),
                   std::string::npos)
             << xml;
         const Sheet& s = back.sheets[0];
         ASSERT_EQ(s.validations->size(), 3u);
         EXPECT_EQ(s.validations->at(0).type, "whole");
         EXPECT_EQ(s.validations->at(0).op, std::optional<std::string>("between"));
         // The array formula is keyed by its top-left cell, now row 6, column 2.
         EXPECT_EQ(s.arrayFormulas.count({6, 2}), 1u);
         EXPECT_EQ(s.cell(6, 1)->value.str(), "Red plain");
         EXPECT_EQ(s.rows->at(6).styleId, std::optional<int>(1));
       }},
  };
  // Each case starts from a fresh base package, so the edits of one case cannot leak into the
  // next.
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = basePackage();
    c.prepare(parts);
    Opened o = open(parts);
    Workbook wb = edited(o.wb, c.edit);
    const std::vector<uint8_t> bytes = save(wb);
    c.check(entriesOf(bytes), readWorkbook(bytes, "Book.xlsx"));
  }
}

// basePackage with what lives outside the model on the first sheet: an
// auto-filter, a merge, a conditional format, a validation, hyperlinks, a
// comment with its note shape, a table and a chart.
// A cell point of a drawing anchor as Excel writes it.
std::string anchorPt(const char* name, int col, int colOff, int row, int rowOff) {
  // Builds a from or to point of a drawing anchor. The numbers are 0-based columns and rows plus
  // offsets inside the cell, so row 2 here is sheet row 3.
  return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>" +
         std::to_string(colOff) + "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
         std::to_string(rowOff) + "</xdr:rowOff></xdr:" + name + ">";
}

std::string picture(const std::string& name, const std::string& relId) {
  // A picture whose image is found through relId in the drawing's relationships. The cNvPr id is
  // the same fixed value for each picture.
  return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"4\" name=\"" + name + "\"/><xdr:cNvPicPr/></xdr:nvPicPr>"
         "<xdr:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "r:embed=\"" + relId + "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom "
         "prst=\"rect\"/></xdr:spPr></xdr:pic><xdr:clientData/>";
}

std::string drawnShape(const std::string& name) {
  // A plain rectangle shape with no image relationship, used for the anchors that have no picture.
  return "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"5\" name=\"" + name +
         "\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp><xdr:clientData/>";
}

Parts packageWithReferences() {
  // The extra content on Sheet1 refers to cells that every edit below moves: an auto-filter over
  // A1:C6 with a filter on column 1, a merge over A8:B9, and a rule over A1:A6 and C3 with one
  // column-absolute and one row-absolute reference. It also adds a validation over B2:B4, one
  // external and one internal hyperlink, and drawing, note and table parts.
  Parts p = basePackage();
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  replaceIn(p["xl/worksheets/sheet1.xml"], "</sheetData><pageMargins",
            "</sheetData><autoFilter ref=\"A1:C6\"><filterColumn colId=\"1\"><filters><filter val=\"5\"/></filters>"
            "</filterColumn></autoFilter><mergeCells count=\"1\"><mergeCell ref=\"A8:B9\"/></mergeCells>"
            "<conditionalFormatting sqref=\"A1:A6 C3\"><cfRule type=\"expression\" dxfId=\"0\" priority=\"1\">"
            "<formula>$A1&gt;A$2</formula></cfRule></conditionalFormatting>"
            "<dataValidations count=\"1\"><dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" "
            "sqref=\"B2:B4\"><formula1>1</formula1><formula2>$A$6</formula2></dataValidation></dataValidations>"
            "<hyperlinks><hyperlink ref=\"A2\" r:id=\"rId9\"/><hyperlink ref=\"B6\" location=\"Sheet1!C3\" "
            "display=\"go\"/></hyperlinks><pageMargins");
  replaceIn(p["xl/worksheets/sheet1.xml"], "</worksheet>",
            "<drawing r:id=\"rId4\"/><legacyDrawing r:id=\"rId2\"/><tableParts count=\"1\"><tablePart r:id=\"rId3\"/>"
            "</tableParts></worksheet>");
  // The hyperlink, comment, note, table and drawing parts are reached through these relationships.
  p["xl/worksheets/_rels/sheet1.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId9\" Type=\"" + rel + "hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/>"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "comments\" Target=\"../comments1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + rel + "vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + rel + "table\" Target=\"../tables/table1.xml\"/>"
      "<Relationship Id=\"rId4\" Type=\"" + rel + "drawing\" Target=\"../drawings/drawing1.xml\"/>"
      "</Relationships>";
  // Two comments, on B3 and A6, matching the two note shapes built below.
  p["xl/comments1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<comments xmlns=\"" + std::string(kMain) +
      "\"><authors><author>Ann</author></authors><commentList>"
      "<comment ref=\"B3\" authorId=\"0\"><text><t>check</t></text></comment>"
      "<comment ref=\"A6\" authorId=\"0\"><text><t>total</t></text></comment></commentList></comments>";
  // Builds the note shape for a 0-based row and column. Its anchor spans from row to row+3 and its
  // id depends on the row, so shape(2,1) is the note of B3 and shape(5,0) the note of A6.
  auto shape = [](int row, int col) {
    return "<v:shape id=\"_x0000_s" + std::to_string(1025 + row) + "\" type=\"#_x0000_t202\">"
           "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:Anchor>\n 2, 15, " + std::to_string(row) +
           ", 10, 4, 15, " + std::to_string(row + 3) + ", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" +
           std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
  };
  p["xl/drawings/vmlDrawing1.vml"] =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shapetype id=\"_x0000_t202\"/>" + shape(2, 1) +
      shape(5, 0) + "</xml>";
  p["xl/tables/table1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<table xmlns=\"" + std::string(kMain) +
      "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"E1:F4\"><autoFilter ref=\"E1:F4\"/><tableColumns count=\"2\">"
      "<tableColumn id=\"1\" name=\"X\"/><tableColumn id=\"2\" name=\"Y\"/></tableColumns></table>";
  // The chart anchor covers 0-based columns 7-12 and rows 1-12, and the chart's series reads
  // Sheet1!$A$2:$A$6.
  p["xl/drawings/drawing1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xdr:wsDr "
      "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor><xdr:from><xdr:col>7"
      "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>"
      "<xdr:col>12</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>12</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
      "<xdr:graphicFrame macro=\"\"><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/"
      "2006/chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"" +
      rel.substr(0, rel.size() - 1) + "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame>"
      "<xdr:clientData/></xdr:twoCellAnchor>"
      // Pictures and shapes: moved and sized with their cells (the default),
      // moved only, one-cell anchored, and fixed.
      "<xdr:twoCellAnchor>" + anchorPt("from", 1, 100, 2, 200) + anchorPt("to", 3, 0, 4, 0) + picture("Logo", "rId2") +
      "</xdr:twoCellAnchor><xdr:twoCellAnchor editAs=\"twoCell\">" + anchorPt("from", 9, 0, 1, 0) +
      anchorPt("to", 10, 0, 3, 0) + picture("Stamp", "rId3") + "</xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor editAs=\"oneCell\">" + anchorPt("from", 5, 0, 3, 0) + anchorPt("to", 6, 0, 5, 0) +
      picture("Badge", "rId2") + "</xdr:twoCellAnchor><xdr:oneCellAnchor>" + anchorPt("from", 0, 0, 6, 0) +
      "<xdr:ext cx=\"900000\" cy=\"300000\"/>" + drawnShape("Note box") + "</xdr:oneCellAnchor>"
      "<xdr:absoluteAnchor><xdr:pos x=\"10\" y=\"20\"/><xdr:ext cx=\"900000\" cy=\"300000\"/>" + drawnShape("Fixed") +
      "</xdr:absoluteAnchor></xdr:wsDr>";
  // Two images. Logo and Badge share image1 through rId2, while only Stamp uses image2, through
  // rId3, so removing Stamp can drop image2.
  p["xl/drawings/_rels/drawing1.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "chart\" Target=\"../charts/chart1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + rel + "image\" Target=\"../media/image1.png\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + rel + "image\" Target=\"../media/image2.png\"/></Relationships>";
  // Only the presence of the image parts is checked, never their bytes.
  p["xl/media/image1.png"] = "\x89PNG logo";
  p["xl/media/image2.png"] = "\x89PNG stamp";
  p["xl/charts/chart1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea><c:barChart>"
      "<c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>Sheet1!$A$2:$A$6</c:f></c:numRef>"
      "</c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  // The note, image, comment, table, drawing and chart parts get their content types.
  replaceIn(p["[Content_Types].xml"], "</Types>",
            "<Default Extension=\"vml\" ContentType=\"" + ct + "vmlDrawing\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
            "<Override PartName=\"/xl/comments1.xml\" ContentType=\"" + ct + "spreadsheetml.comments+xml\"/>"
            "<Override PartName=\"/xl/tables/table1.xml\" ContentType=\"" + ct + "spreadsheetml.table+xml\"/>"
            "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"" + ct + "drawing+xml\"/>"
            "<Override PartName=\"/xl/charts/chart1.xml\" ContentType=\"" + ct + "drawingml.chart+xml\"/></Types>");
  return p;
}

struct FollowCase {
  // name labels the trace, and edit is applied through edited. has and hasNot map each part name
  // to the texts that part must or must not contain.
  const char* name;
  std::function<void(Workbook&)> edit;
  // Texts each saved part must hold, and must not hold.
  std::map<std::string, std::vector<std::string>> has, hasNot;
  // Parts that must be absent from the saved package.
  std::vector<std::string> gone;  // parts removed
};

// Each case edits the package from packageWithReferences and checks that every part referring to
// Sheet1's cells was moved, cut or removed to match. A part that a case does not name is not
// checked by that case.
TEST(PatchPackage, ReferencesFollowRowsColumnsAndSheets) {
  // Inserting two rows at row 1 adds 2 to every row: A1:C6 becomes A3:C8, $A1 and A$2 both follow
  // to $A3 and A$4, Logo's 0-based rows 2-4 become 4-6, and the absolute anchor stays put.
  // Deleting rows 2 and 3 cuts A1:C6 to A1:C4. It drops what lay only on those rows: C3 from the
  // rule, the link on A2 with rId9, the note on B3, and Stamp, on 0-based rows 1-2, with its
  // image. The link in B6 pointed at C3, so it becomes #REF!.
  const std::vector<FollowCase> cases = {
      {"two rows inserted above everything",
       [](Workbook& w) { insertRows(w, w.sheets[0], 1, 2); },
       {{"xl/worksheets/sheet1.xml",
         {"<autoFilter ref=\"A3:C8\"><filterColumn colId=\"1\">", "<mergeCell ref=\"A10:B11\"/>",
          "<conditionalFormatting sqref=\"A3:A8 C5\">", "<formula>$A3&gt;A$4</formula>",
          "sqref=\"B4:B6\"><formula1>1</formula1><formula2>$A$8</formula2>", "<hyperlink ref=\"A4\" r:id=\"rId9\"/>",
          "<hyperlink ref=\"B8\" location=\"Sheet1!C5\" display=\"go\"/>"}},
        {"xl/comments1.xml", {"<comment ref=\"B5\" authorId=\"0\">", "<comment ref=\"A8\" authorId=\"0\">"}},
        {"xl/drawings/vmlDrawing1.vml",
         {"<x:Anchor>\n 2, 15, 4, 10, 4, 15, 7, 4</x:Anchor>", "<x:Row>4</x:Row><x:Column>1</x:Column>",
          "<x:Row>7</x:Row><x:Column>0</x:Column>"}},
        {"xl/tables/table1.xml", {"ref=\"E3:F6\"><autoFilter ref=\"E3:F6\"/>"}},
        {"xl/charts/chart1.xml", {"<c:f>Sheet1!$A$4:$A$8</c:f>"}},
        {"xl/drawings/drawing1.xml",
         {"<xdr:row>3</xdr:row>", "<xdr:row>14</xdr:row>",
          anchorPt("from", 1, 100, 4, 200) + anchorPt("to", 3, 0, 6, 0),
          anchorPt("from", 9, 0, 3, 0) + anchorPt("to", 10, 0, 5, 0),
          anchorPt("from", 5, 0, 5, 0) + anchorPt("to", 6, 0, 7, 0), anchorPt("from", 0, 0, 8, 0),
          "<xdr:absoluteAnchor><xdr:pos x=\"10\" y=\"20\"/>"}},
        {"xl/workbook.xml", {"<definedName name=\"Rate\">Sheet1!$A$3</definedName>",
                             "localSheetId=\"1\">Sheet2!$A$1:$B$2"}}},
       {},
       {}},
      {"rows 2 and 3 deleted: what sat on them goes",
       [](Workbook& w) { deleteRows(w, w.sheets[0], 2, 2); },
       {{"xl/worksheets/sheet1.xml",
         {"<autoFilter ref=\"A1:C4\">", "<mergeCell ref=\"A6:B7\"/>", "<conditionalFormatting sqref=\"A1:A4\">",
          "sqref=\"B2\"><formula1>1</formula1><formula2>$A$4</formula2>",
          "<hyperlinks><hyperlink ref=\"B4\" location=\"#REF!\" display=\"go\"/></hyperlinks>"}},
        {"xl/comments1.xml", {"<commentList><comment ref=\"A4\" authorId=\"0\">"}},
        {"xl/drawings/vmlDrawing1.vml", {"<x:Row>3</x:Row><x:Column>0</x:Column>"}},
        {"xl/drawings/drawing1.xml",
         {anchorPt("from", 1, 100, 1, 0) + anchorPt("to", 3, 0, 2, 0),
          anchorPt("from", 5, 0, 1, 0) + anchorPt("to", 6, 0, 3, 0), anchorPt("from", 0, 0, 4, 0),
          "<xdr:absoluteAnchor><xdr:pos x=\"10\" y=\"20\"/>"}},
        {"xl/drawings/_rels/drawing1.xml.rels", {"image1.png"}},
        {"xl/tables/table1.xml", {"ref=\"E1:F2\"><autoFilter ref=\"E1:F2\"/>"}},
        {"xl/charts/chart1.xml", {"<c:f>Sheet1!$A$2:$A$4</c:f>"}},
        {"xl/workbook.xml", {"<definedName name=\"Rate\">Sheet1!$A$1</definedName>"}}},
       {{"xl/worksheets/sheet1.xml", {"r:id=\"rId9\"/>"}},
        {"xl/comments1.xml", {"ref=\"B"}},
        {"xl/drawings/vmlDrawing1.vml", {"<x:Row>1</x:Row>", "<x:Row>2</x:Row>"}},
        {"xl/drawings/drawing1.xml", {"Stamp", "rId3"}},
        {"xl/drawings/_rels/drawing1.xml.rels", {"image2.png", "rId3"}}},
       {"xl/media/image2.png"}},
      {"a column inserted before A",
       [](Workbook& w) { insertColumns(w, w.sheets[0], 1, 1); },
       {{"xl/worksheets/sheet1.xml",
         {"<autoFilter ref=\"B1:D6\">", "<conditionalFormatting sqref=\"B1:B6 D3\">", "<formula>$B1&gt;B$2</formula>",
          "<hyperlink ref=\"B2\" r:id=\"rId9\"/>", "<hyperlink ref=\"C6\" location=\"Sheet1!D3\""}},
        {"xl/comments1.xml", {"<comment ref=\"C3\"", "<comment ref=\"B6\""}},
        {"xl/drawings/vmlDrawing1.vml", {"<x:Anchor>\n 3, 15, 2, 10, 5, 15, 5, 4</x:Anchor>"}},
        {"xl/drawings/drawing1.xml",
         {anchorPt("from", 2, 100, 2, 200) + anchorPt("to", 4, 0, 4, 0),
          anchorPt("from", 10, 0, 1, 0) + anchorPt("to", 11, 0, 3, 0),
          anchorPt("from", 6, 0, 3, 0) + anchorPt("to", 7, 0, 5, 0), anchorPt("from", 1, 0, 6, 0)}},
        {"xl/tables/table1.xml", {"ref=\"F1:G4\"><autoFilter ref=\"F1:G4\"/>"}},
        {"xl/charts/chart1.xml", {"<c:f>Sheet1!$B$2:$B$6</c:f>"}},
        {"xl/workbook.xml", {"<definedName name=\"Rate\">Sheet1!$B$1</definedName>"}}},
       {},
       {}},
      {"the sheet renamed: names, links and series name it anew",
       [](Workbook& w) { renameSheetEverywhere(w, 0, "Q1 Data"); },
       {{"xl/worksheets/sheet1.xml", {"location=\"'Q1 Data'!C3\""}},
        {"xl/charts/chart1.xml", {"<c:f>'Q1 Data'!$A$2:$A$6</c:f>"}},
        {"xl/workbook.xml", {"<definedName name=\"Rate\">'Q1 Data'!$A$1</definedName>", "name=\"Q1 Data\""}}},
       {},
       {}},
      {"the sheet deleted: its comments, notes, table, drawing and chart go with it",
       [](Workbook& w) { deleteSheet(w, 0); },
       {{"[Content_Types].xml", {"/xl/worksheets/sheet2.xml"}}},
       {{"[Content_Types].xml", {"/xl/comments1.xml", "/xl/tables/table1.xml", "/xl/drawings/drawing1.xml",
                                 "/xl/charts/chart1.xml", "/xl/worksheets/sheet1.xml"}}},
       {"xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels", "xl/comments1.xml",
        "xl/drawings/vmlDrawing1.vml", "xl/tables/table1.xml", "xl/drawings/drawing1.xml",
        "xl/drawings/_rels/drawing1.xml.rels", "xl/charts/chart1.xml", "xl/media/image1.png", "xl/media/image2.png"}},
  };
  // A column inserted before A adds 1 to every column (Rate becomes $B$1, the table F1:G4).
  // Renaming the sheet to a name with a space quotes it. Deleting the sheet takes every part
  // reached from it, and their content types. Each case reads a fresh package, so the cases stay
  // independent.
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = open(packageWithReferences());
    Workbook wb = edited(o.wb, c.edit);
    const std::vector<uint8_t> bytes = save(wb);
    const Parts saved = entriesOf(bytes);
    for (const auto& [part, texts] : c.has) {
      // A part listed in has or hasNot must still be in the package before its texts are searched.
      ASSERT_TRUE(saved.count(part)) << part;
      for (const std::string& t : texts) EXPECT_NE(saved.at(part).find(t), std::string::npos) << part << ": " << t << "\n" << saved.at(part);
    }
    for (const auto& [part, texts] : c.hasNot) {
      ASSERT_TRUE(saved.count(part)) << part;
      for (const std::string& t : texts) EXPECT_EQ(saved.at(part).find(t), std::string::npos) << part << ": " << t << "\n" << saved.at(part);
    }
    // Each part listed in gone must be missing from the saved archive.
    for (const std::string& part : c.gone) EXPECT_FALSE(saved.count(part)) << part;
    // Our reader opens the result, and a second save after marking it saved
    // moves nothing again.
    Workbook back = readWorkbook(bytes, "Book.xlsx");
    // The clone keeps wb as edited for the next checks. The saved bytes become the source, and the
    // clone is marked dirty as edited would mark it, so the comparison covers a second save of an
    // edited workbook.
    Workbook again = cloneWorkbook(wb);
    markWorkbookSaved(again, std::make_shared<const std::vector<uint8_t>>(bytes));
    again.dirty = true;
    // The second save must equal the first part for part.
    EXPECT_EQ(entriesOf(save(again)), saved);
  }
}

// The base package with its workbook part and every part below it moved
// from xl/ to wtf/.
Parts basePackageOutsideXl() {
  // Names under xl/ move to wtf/ by dropping the three-character prefix. Names outside it, such as
  // the content types and the package relationships, keep theirs.
  Parts moved;
  for (auto& [name, text] : basePackage()) {
    std::string n = name.rfind("xl/", 0) == 0 ? "wtf/" + name.substr(3) : name;
    std::string t = text;
    // Absolute part names in the content types start with a quote and /xl/, five characters. The
    // replacement holds no /xl/, so the loop ends.
    for (size_t at; (at = t.find("\"/xl/")) != std::string::npos;) t.replace(at, 5, "\"/wtf/");
    // 11 is the length of Target=" plus xl/. Targets inside the workbook relationships are
    // relative to the workbook part and need no change.
    for (size_t at; (at = t.find("Target=\"xl/")) != std::string::npos;) t.replace(at, 11, "Target=\"wtf/");
    moved[n] = t;
  }
  return moved;
}

TEST(PatchReferences, DrawingAnchorsFollowWholeRowsAndColumns) {
  // An object on rows 3-5 (0-based 2 to the top edge of 5), columns B-C.
  const std::string obj = anchorPt("from", 1, 0, 2, 50) + anchorPt("to", 3, 0, 5, 0) + drawnShape("Box");
  // Wraps the object in a twoCellAnchor, adding editAs only when a value is given.
  auto two = [&](const std::string& editAs) {
    return "<xdr:twoCellAnchor" + (editAs.empty() ? "" : " editAs=\"" + editAs + "\"") + ">" + obj +
           "</xdr:twoCellAnchor>";
  };
  struct Case {
    const char* name;
    std::string anchor;
    // As used here, a move says whether it is of rows, gives the 1-based first row or column and
    // the count, and says whether they are deleted. The last case adds two more fields.
    SheetMove move;
    std::optional<std::string> expected;  // none: unchanged; "": removed
  };
  // Sheet row 1 is 0-based row 0. Two rows inserted at sheet row 4 (0-based 3) fall inside the
  // object's rows 2-4, so only the to row grows, from 5 to 7. Rows inserted at sheet row 6
  // (0-based 5) meet the bottom edge, which sits at offset 0 of row 5, so nothing moves. Deleting
  // sheet rows 2-6 covers all of the object's rows: a moved-and-sized object goes, while a oneCell
  // one moves up to row 1 and keeps its three-row height, ending at row 4.
  const Case cases[] = {
      {"rows inserted above", two(""), SheetMove{true, 1, 2, false},
       anchorPt("from", 1, 0, 4, 50) + anchorPt("to", 3, 0, 7, 0)},
      {"rows inserted inside: it grows", two("twoCell"), SheetMove{true, 4, 2, false},
       anchorPt("from", 1, 0, 2, 50) + anchorPt("to", 3, 0, 7, 0)},
      {"rows inserted right below: nothing", two(""), SheetMove{true, 6, 2, false}, std::nullopt},
      {"its top row deleted: it shrinks", two(""), SheetMove{true, 3, 1, true},
       anchorPt("from", 1, 0, 2, 0) + anchorPt("to", 3, 0, 4, 0)},
      {"all its rows deleted: it goes", two(""), SheetMove{true, 2, 5, true}, ""},
      {"all its rows deleted, moved only: it stays at the cut", two("oneCell"), SheetMove{true, 2, 5, true},
       anchorPt("from", 1, 0, 1, 50) + anchorPt("to", 3, 0, 4, 0)},
      {"rows inserted inside, moved only: same size", two("oneCell"), SheetMove{true, 4, 2, false}, std::nullopt},
      {"a column inserted before A, moved only", two("oneCell"), SheetMove{false, 1, 1, false},
       anchorPt("from", 2, 0, 2, 50) + anchorPt("to", 4, 0, 5, 0)},
      {"absolute: nothing", two("absolute"), SheetMove{true, 1, 2, false}, std::nullopt},
      {"cells shifted within columns: nothing", two(""), SheetMove{true, 1, 2, false, 1, 5}, std::nullopt},
  };
  // The result is nullopt when the anchor is left as is, an empty string when the anchor is
  // removed, and the rewritten anchor otherwise.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet = newSheet("S", 0);
    sheet.movesSinceSave.push_back(c.move);
    auto got = moveDrawingAnchor(c.anchor, sheet);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else if (c.expected->empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, "");
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_NE(got->find(*c.expected), std::string::npos) << *got;
    }
  }
  // In mc:AlternateContent the object moves in both branches, and goes as
  // a whole; what the model places itself is left to it.
  Sheet sheet = newSheet("S", 0);
  // Two rows inserted at row 1 move every anchor that the predicate below does not claim.
  sheet.movesSinceSave.push_back(SheetMove{true, 1, 2, false});
  const std::string wsDr = "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\" xmlns:mc=\"m\">";
  const std::string alt = "<mc:AlternateContent><mc:Choice Requires=\"a14\">" + two("") + "</mc:Choice><mc:Fallback>" +
                          two("") + "</mc:Fallback></mc:AlternateContent>";
  // The predicate marks the anchors that the model places itself; here, those with an editAs
  // attribute are left to the model.
  std::string moved = moveDrawingAnchors(wsDr + alt + two("") + "</xdr:wsDr>", sheet,
                                         [](const std::string& a) { return a.find("editAs") != std::string::npos; });
  // Both branches of the alternate content and the plain anchor are moved, so the moved from point
  // appears three times.
  size_t hits = 0;
  for (size_t at = 0; (at = moved.find(anchorPt("from", 1, 0, 4, 50), at)) != std::string::npos; ++at) ++hits;
  EXPECT_EQ(hits, 3u) << moved;
  // A twoCell anchor matches the predicate and comes back unchanged.
  EXPECT_EQ(moveDrawingAnchors(wsDr + two("twoCell") + "</xdr:wsDr>", sheet,
                               [](const std::string& a) { return a.find("editAs") != std::string::npos; }),
            wsDr + two("twoCell") + "</xdr:wsDr>");
  // Deleting rows 1-9 covers the whole object. With a predicate that claims nothing, the entire
  // alternate-content block goes, not just one branch.
  sheet.movesSinceSave = {SheetMove{true, 1, 9, true}};
  EXPECT_EQ(moveDrawingAnchors(wsDr + alt + "</xdr:wsDr>", sheet, [](const std::string&) { return false; }),
            wsDr + "</xdr:wsDr>");
}

TEST(PatchPackage, AWorkbookPartOutsideXlOpensAndSavesToItsOwnParts) {
  // The package relationships name the workbook part; every other part is
  // found through its relationships.
  Parts moved = basePackageOutsideXl();
  Opened o = open(moved);
  ASSERT_EQ(o.wb.sheets.size(), 2u);
  // Row 2, column 1 holds shared string index 0, so finding alpha proves the shared strings part
  // was found under wtf/.
  EXPECT_EQ(o.wb.sheets[0].cell(2, 1)->value.str(), "alpha");  // a shared string
  EXPECT_EQ(o.wb.styles.size(), 2u);
  Workbook wb = edited(o.wb, [](Workbook& w) {
    setCellFromText(w.sheets[0], 7, 2, "new text");
    // A new sheet is inserted at index 1, moving Sheet2 to index 2.
    insertSheet(w, 1);
  });
  const Parts saved = entriesOf(save(wb));
  // No saved part may be written back under xl/.
  for (const auto& [name, text] : saved) EXPECT_EQ(name.rfind("xl/", 0), std::string::npos) << name;
  EXPECT_NE(saved.at("wtf/sharedStrings.xml").find("new text"), std::string::npos);
  // B7 gets index 2 in the shared strings.
  EXPECT_NE(saved.at("wtf/worksheets/sheet1.xml").find("<c r=\"B7\" t=\"s\"><v>2</v></c>"), std::string::npos);
  // The new sheet gets the next free part name, sheet3, beside the others under wtf/.
  EXPECT_TRUE(saved.count("wtf/worksheets/sheet3.xml"));
  EXPECT_NE(saved.at("[Content_Types].xml").find("/wtf/worksheets/sheet3.xml"), std::string::npos);
  Workbook back = readWorkbook(save(wb), "Book.xlsx");
  ASSERT_EQ(back.sheets.size(), 3u);
  EXPECT_EQ(back.sheets[0].cell(7, 2)->value.str(), "new text");
}

TEST(PatchPackage, LinksToOtherWorkbooksAreKeptBesideAWorkbookPartOutsideXl) {
  // The workbook part at wtf/workbook.xml already links one workbook; the
  // user types a formula that links a second.
  Parts moved = basePackageOutsideXl();
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The link is listed four times: an external reference with rId9 in the workbook part, its
  // relationship, its content type, and a link part caching the value 4 for C3 of sheet Rates,
  // with a relationship of its own to Rates.xlsx.
  replaceIn(moved["wtf/workbook.xml"], "<definedNames>",
            "<externalReferences><externalReference r:id=\"rId9\"/></externalReferences><definedNames>");
  replaceIn(moved["wtf/_rels/workbook.xml.rels"], "</Relationships>",
            "<Relationship Id=\"rId9\" Type=\"" + rel + "externalLink\" Target=\"externalLinks/externalLink1.xml\"/>"
            "</Relationships>");
  replaceIn(moved["[Content_Types].xml"], "</Types>",
            "<Override PartName=\"/wtf/externalLinks/externalLink1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml\"/></Types>");
  moved["wtf/externalLinks/externalLink1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<externalLink xmlns=\"" +
      std::string(kMain) + "\" xmlns:r=\"" + rel.substr(0, rel.size() - 1) +
      "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Rates\"/></sheetNames><sheetDataSet>"
      "<sheetData sheetId=\"0\"><row r=\"3\"><cell r=\"C3\"><v>4</v></cell></row></sheetData></sheetDataSet>"
      "</externalBook></externalLink>";
  moved["wtf/externalLinks/_rels/externalLink1.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"" + rel + "externalLinkPath\" Target=\"Rates.xlsx\" TargetMode=\"External\"/>"
      "</Relationships>";
  // Sheet2's B1 uses the link by its index [1] and caches the result 8.
  replaceIn(moved["wtf/worksheets/sheet2.xml"], "</row>", "<c r=\"B1\"><f>[1]Rates!C3*2</f><v>8</v></c></row>");
  Opened o = open(moved);
  ASSERT_TRUE(o.wb.externalLinks);
  ASSERT_EQ(o.wb.externalLinks->size(), 1u);
  EXPECT_EQ(o.wb.externalLinks->at(0).target, "Rates.xlsx");
  // Row 2, column 2 of Sheet2 is B2. The formula names a workbook the package does not link yet.
  Workbook wb = edited(o.wb, [](Workbook& w) { setCellFromText(w.sheets[1], 2, 2, "=[Other.xlsx]Data!A1+1"); });
  const std::vector<uint8_t> bytes = save(wb);
  const Parts saved = entriesOf(bytes);
  for (const auto& [name, text] : saved) EXPECT_EQ(name.rfind("xl/", 0), std::string::npos) << name;
  // The link the file held keeps its part and cached values; the new one
  // gets a part beside it, listed in the workbook part and its relationships.
  EXPECT_EQ(saved.at("wtf/externalLinks/externalLink1.xml"), moved.at("wtf/externalLinks/externalLink1.xml"));
  // The new link takes the next number, 2, along with a relationships part of its own.
  ASSERT_TRUE(saved.count("wtf/externalLinks/externalLink2.xml"));
  ASSERT_TRUE(saved.count("wtf/externalLinks/_rels/externalLink2.xml.rels"));
  EXPECT_NE(saved.at("wtf/externalLinks/_rels/externalLink2.xml.rels").find("Target=\"Other.xlsx\""), std::string::npos);
  EXPECT_NE(saved.at("wtf/_rels/workbook.xml.rels").find("Target=\"externalLinks/externalLink2.xml\""),
            std::string::npos);
  EXPECT_NE(saved.at("[Content_Types].xml").find("PartName=\"/wtf/externalLinks/externalLink2.xml\""),
            std::string::npos);
  const std::string& book = saved.at("wtf/workbook.xml");
  auto refs = book.find("<externalReferences>");
  ASSERT_NE(refs, std::string::npos) << book;
  // The search starts just past rId9 in the list, so it finds a second reference after the first.
  EXPECT_NE(book.find("<externalReference r:id=\"rId", book.find("rId9", refs) + 1), std::string::npos) << book;
  // Both links read back, each with its file.
  Workbook back = readWorkbook(bytes, "Book.xlsx");
  ASSERT_TRUE(back.externalLinks);
  ASSERT_EQ(back.externalLinks->size(), 2u);
  EXPECT_EQ(back.externalLinks->at(0).target, "Rates.xlsx");
  EXPECT_EQ(back.externalLinks->at(1).target, "Other.xlsx");
  // The reader returns the formula with its sheet part quoted, as the writer stored it.
  EXPECT_NE(back.sheets[1].cell(2, 2)->formula.str().find("Other.xlsx]Data'!A1"), std::string::npos)
      << back.sheets[1].cell(2, 2)->formula.str();
}

TEST(PatchPackage, NewValidationsGoBeforePageMargins) {
  Opened o = open(basePackage());
  Workbook wb = edited(o.wb, [](Workbook& w) {
    // ListValidation {1,4,3,4,...} covers rows 1-3 of column 4, which is D1:D3. The list source is
    // written quoted, with the quotes escaped.
    setListValidation(w.sheets[0], ListValidation{1, 4, 3, 4, "list", "Yes,No", true});
  });
  const std::string sheet = entriesOf(save(wb))["xl/worksheets/sheet1.xml"];
  // The base sheet had no validations, so the new block is placed between the sheet data and the
  // page margins.
  EXPECT_NE(sheet.find("</sheetData><dataValidations count=\"1\"><dataValidation type=\"list\" allowBlank=\"1\" "
                       "showDropDown=\"0\" sqref=\"D1:D3\"><formula1>&quot;Yes,No&quot;</formula1></dataValidation>"
                       "</dataValidations><pageMargins"),
            std::string::npos)
      << sheet;
}

TEST(PatchPackage, ChangedFormulaResultsAreWrittenAndTheCalcChainStaysForValues) {
  Opened o = open(basePackage());
  Workbook wb = edited(o.wb, [](Workbook& w) {
    // A1 = 21, so C1 = A1*2 = 42. The value is set here by hand, as recalculation would set it.
    setCellFromText(w.sheets[0], 1, 1, "21");
    // What recalculation leaves: C1 = A1*2.
    w.sheets[0].cellMut(1, 3)->value = Value::number(42);
  });
  Parts out = entriesOf(save(wb));
  // The cached value of C1 changes from 2 to 42, while its formula stays.
  EXPECT_NE(out["xl/worksheets/sheet1.xml"].find("<c r=\"C1\"><f>A1*2</f><v>42</v></c>"), std::string::npos)
      << out["xl/worksheets/sheet1.xml"];
  // No formula changed, so the calc chain part is kept.
  EXPECT_EQ(out.count("xl/calcChain.xml"), 1u);
  // makePackage rebuilds the archive from the saved parts before reading it.
  Workbook back = readWorkbook(makePackage(out), "Book.xlsx");
  EXPECT_EQ(back.sheets[0].cell(1, 3)->cached, Value::number(42));
}

TEST(PatchPackage, ChangedFormulasDropTheCalcChain) {
  Opened o = open(basePackage());
  // Sheet2's B2 gets a new formula.
  Workbook wb = edited(o.wb, [](Workbook& w) { setCellFromText(w.sheets[1], 2, 2, "=A1&\"!\""); });
  Parts out = entriesOf(save(wb));
  // The chain part is removed together with its relationship and its content type, so no listing
  // points at a missing part.
  EXPECT_EQ(out.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(out["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
  EXPECT_EQ(out["[Content_Types].xml"].find("calcChain"), std::string::npos);
}

TEST(PatchPackage, EditingASharedFormulaMasterKeepsItsDependants) {
  Opened o = open(basePackage());
  // C3 reads as B3+1, the master's B2+1 shifted down one row.
  ASSERT_EQ(*o.wb.sheets[0].cell(3, 3)->formula, "B3+1");
  // Editing the master, C2, must not turn C3 and C4 into copies of the new formula.
  Workbook wb = edited(o.wb, [](Workbook& w) { setCellFromText(w.sheets[0], 2, 3, "=B2+100"); });
  Workbook back = readWorkbook(save(wb), "Book.xlsx");
  const Sheet& s = back.sheets[0];
  EXPECT_EQ(*s.cell(2, 3)->formula, "B2+100");
  EXPECT_EQ(*s.cell(3, 3)->formula, "B3+1");
  EXPECT_EQ(*s.cell(4, 3)->formula, "B4+1");
}

// Sheet names and cells of a saved package, read back.
void expectSameSheets(const Workbook& model, const std::vector<uint8_t>& bytes) {
  // The saved bytes are read again, and the sheets are compared by position.
  Workbook back = readWorkbook(bytes, "Book.xlsx");
  ASSERT_EQ(back.sheets.size(), model.sheets.size());
  for (size_t i = 0; i < model.sheets.size(); ++i) {
    const Sheet& a = model.sheets[i];
    const Sheet& b = back.sheets[i];
    EXPECT_EQ(b.name, a.name);
    // A cell record that holds nothing is not written.
    auto written = [](const Cell& c) { return c.hasFormula() || c.styleId != 0 || !c.value.isBlank(); };
    // The counts of cells that are written must match, so that nothing was added or lost. After
    // that, each such cell is compared.
    size_t na = 0, nb = 0;
    a.cells.forEach([&](int, int, const Cell& c) { na += written(c); });
    b.cells.forEach([&](int, int, const Cell& c) { nb += written(c); });
    EXPECT_EQ(nb, na) << a.name;
    a.cells.forEach([&](int r, int c, const Cell& cell) {
      if (!written(cell)) return;
      const Cell* bc = b.cell(r, c);
      ASSERT_NE(bc, nullptr) << a.name << "!" << cellKey(r, c);
      // The model's value is compared with the cached value read back, since a saved formula cell
      // reads back with its result cached.
      EXPECT_EQ(bc->cached, cell.value) << a.name << "!" << cellKey(r, c);
      EXPECT_EQ(bc->formula, cell.formula) << a.name << "!" << cellKey(r, c);
    });
  }
}

TEST(PatchPackage, SheetsAddedRenamedAndRemovedAreSaved) {
  // Each case edits the base package. The check first compares the sheets with the model, then the
  // part listings.
  struct Case {
    const char* what;
    std::function<void(Workbook&)> edit;
  } cases[] = {
      {"rename", [](Workbook& w) { renameSheet(w, 0, "Data & Notes"); }},
      {"insert", [](Workbook& w) {
         insertSheet(w, 0);
         setCellFromText(w.sheets[1], 1, 1, "new sheet text");
       }},
      {"duplicate", [](Workbook& w) { duplicateSheet(w, 0); }},
      {"delete first", [](Workbook& w) { deleteSheet(w, 0); }},
      {"delete, then take its name", [](Workbook& w) {
         // Deleting Sheet2 frees its name for the rename of Sheet1.
         deleteSheet(w, 1);
         renameSheet(w, 0, "Sheet2");
       }},
      {"everything", [](Workbook& w) {
         // Duplicate, delete, insert and rename run in sequence, so the sheet indexes shift after
         // each step.
         duplicateSheet(w, 1);
         deleteSheet(w, 0);
         insertSheet(w, 1);
         renameSheet(w, 0, "Renamed");
         setCellFromText(w.sheets[0], 9, 9, "edited");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o = open(basePackage());
    Workbook wb = edited(o.wb, c.edit);
    std::vector<uint8_t> out = save(wb);
    expectSameSheets(wb, out);
    Parts parts = entriesOf(out);
    // Every listed sheet part exists, with its content type.
    for (const auto& [name, text] : parts) {
      // Only sheet parts are checked; their relationship parts under worksheets/_rels do not start
      // with this prefix.
      if (name.rfind("xl/worksheets/sheet", 0) != 0) continue;
      EXPECT_NE(parts["[Content_Types].xml"].find("/" + name), std::string::npos) << name;
      // Relationship targets are relative to the workbook part, so the xl/ prefix is dropped
      // before searching.
      EXPECT_NE(parts["xl/_rels/workbook.xml.rels"].find(name.substr(3)), std::string::npos) << name;
    }
    // A second save of the saved bytes gives the same sheets.
    markWorkbookSaved(wb, std::make_shared<const std::vector<uint8_t>>(out));
    // A second save, made from the saved bytes, must give the same sheets.
    expectSameSheets(wb, save(wb));
  }
}

TEST(PatchPackage, RemovingASheetDropsItsScopedNamesAndKeepsTheActiveTabValid) {
  Opened o = open(basePackage());
  // Removing Sheet2, at index 1, leaves one sheet.
  Workbook wb = edited(o.wb, [](Workbook& w) { deleteSheet(w, 1); });
  Parts out = entriesOf(save(wb));
  const std::string& book = out["xl/workbook.xml"];
  // The print area was scoped to Sheet2 by localSheetId 1, so it goes with that sheet.
  EXPECT_EQ(book.find("Print_Area"), std::string::npos) << book;
  EXPECT_NE(book.find("<definedName name=\"Rate\">Sheet1!$A$1</definedName>"), std::string::npos);
  // activeTab 1 would point past the only sheet left, so it becomes 0.
  EXPECT_NE(book.find("activeTab=\"0\""), std::string::npos);
  EXPECT_EQ(out.count("xl/worksheets/sheet2.xml"), 0u);
}

TEST(PatchPackage, ReferencesToADeletedSheetAreSavedAsRefErrors) {
  // Sheet2 refers to Sheet1 in a cell, a conditional format and a list
  // validation, and a workbook name points at Sheet1; then Sheet1 goes.
  Opened o = open(basePackage());
  // The edits are saved and reopened first, so the references that the deletion must rewrite come
  // from the file.
  Workbook first = edited(o.wb, [](Workbook& w) {
    Sheet& s = w.sheets[1];
    setCellFromText(s, 2, 1, "=Sheet1!A1+1");
    setCellFromText(s, 3, 1, "=SUM(Sheet1!A1:B1,5)");
    ConditionalRule rule;
    rule.type = "expression";
    rule.formula = "Sheet1!$A$1>0";
    rule.priority = 1;
    // RangeRect {2,1,3,1} covers A2:A3.
    rule.ranges.push_back(RangeRect{2, 1, 3, 1});
    s.cf.push_back(rule);
    // The rule is pushed directly, so dirtyCf marks the rules for rewriting.
    s.dirtyCf = true;
    // ListValidation {4,1,4,1} covers A4 and takes its list from Sheet1.
    setListValidation(s, ListValidation{4, 1, 4, 1, "list", "Sheet1!$A$1:$A$2", true});
  });
  std::vector<uint8_t> firstBytes = save(first);
  Workbook reopened = readWorkbook(firstBytes, "Book.xlsx");
  ASSERT_EQ(reopened.sheets[1].cell(2, 1)->formula.str(), "Sheet1!A1+1");
  Workbook wb = edited(reopened, [](Workbook& w) {
    // After Sheet1 goes, Sheet2 is at index 0. Recalculation then evaluates the broken references.
    deleteSheetEverywhere(w, 0);
    recalculate(w);
  });
  const std::vector<uint8_t> bytes = save(wb);
  Parts out = entriesOf(bytes);
  const std::string& sheet = out["xl/worksheets/sheet2.xml"];
  // The app shows #REF!A1, as Excel does; the file holds the bare error the
  // formula grammar allows, as Excel writes it.
  ASSERT_EQ(wb.sheets[0].cell(2, 1)->formula.str(), "#REF!A1+1");
  // Each reference to the deleted sheet becomes a bare #REF!: the whole range inside SUM, the rule
  // formula with > escaped, and the list source. The first cell also carries the error type and
  // the cached error.
  for (const char* text : {"<f>#REF!+1</f>", "<f>SUM(#REF!,5)</f>", "<formula>#REF!&gt;0</formula>",
                           "<formula1>#REF!</formula1>", "t=\"e\"><f>#REF!+1</f><v>#REF!</v>"})
    EXPECT_NE(sheet.find(text), std::string::npos) << text << "\n" << sheet;
  const std::string& book = out["xl/workbook.xml"];
  EXPECT_NE(book.find("<definedName name=\"Rate\">#REF!</definedName>"), std::string::npos) << book;
  // The print area still points at Sheet2, its scope renumbered from 1 to 0.
  EXPECT_NE(book.find("localSheetId=\"0\">Sheet2!$A$1:$B$2</definedName>"), std::string::npos) << book;
  // Read back: the cells show the error, the name and the rules keep it.
  Workbook back = readWorkbook(bytes, "Book.xlsx");
  ASSERT_EQ(back.sheets.size(), 1u);
  const Sheet& s = back.sheets[0];
  EXPECT_EQ(s.cell(2, 1)->formula.str(), "#REF!+1");
  EXPECT_EQ(s.cell(2, 1)->value.errorCode(), "#REF!");
  EXPECT_EQ(s.cell(3, 1)->value.errorCode(), "#REF!");
  ASSERT_EQ(s.cf.size(), 1u);
  // value_or gives an empty text when the rule has no formula, which then fails the comparison.
  EXPECT_EQ(s.cf[0].formula.value_or(""), "#REF!>0");
  ASSERT_TRUE(s.validations && s.validations->size() == 1u);
  EXPECT_EQ((*s.validations)[0].source, "#REF!");
  bool rate = false;
  for (const DefinedName& d : back.definedNames)
    if (d.name == "Rate") rate = d.formula == "#REF!";
  EXPECT_TRUE(rate);
  // A second save writes the name as it stands.
  markWorkbookSaved(wb, std::make_shared<const std::vector<uint8_t>>(bytes));
  // The workbook is marked dirty again, so this save is made from the saved bytes with the
  // deletion already applied, and must not change the name.
  wb.dirty = true;
  EXPECT_EQ(entriesOf(save(wb)).at("xl/workbook.xml"), book);
}

TEST(PatchPackage, MacrosAreStrippedForAnOrdinaryWorkbookAndKeptOtherwise) {
  Parts p = basePackage();
  // Turns the base package into a macro-enabled one: the main content type, the project override,
  // the relationship and the binary part.
  std::string& types = p["[Content_Types].xml"];
  const std::string plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  types.replace(types.find(plain), plain.size(), "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>");
  std::string& rels = p["xl/_rels/workbook.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId9\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
              "Target=\"vbaProject.bin\"/>");
  p["xl/vbaProject.bin"] = std::string("\xd0\xcf\x11\xe0 macro bytes", 16);
  Opened o = open(p);

  // Saving without keeping macros removes the binary, its override and its relationship, and sets
  // the main content type back to the plain form.
  Parts stripped = entriesOf(save(o.wb, false));
  EXPECT_EQ(stripped.count("xl/vbaProject.bin"), 0u);
  EXPECT_EQ(stripped["[Content_Types].xml"].find("vbaProject"), std::string::npos);
  EXPECT_EQ(stripped["[Content_Types].xml"].find("macroEnabled"), std::string::npos);
  EXPECT_NE(stripped["[Content_Types].xml"].find("spreadsheetml.sheet.main+xml"), std::string::npos);
  EXPECT_EQ(stripped["xl/_rels/workbook.xml.rels"].find("vbaProject"), std::string::npos);

  // Keeping macros, with no edit, returns every part as read.
  EXPECT_EQ(entriesOf(save(o.wb, true)), entriesOf(o.bytes));
}

TEST(PatchPackage, PrefixedPartsGetCellsInTheirNamespace) {
  Parts p = basePackage();
  // Every element uses the x prefix for the main namespace instead of a default namespace.
  p["xl/worksheets/sheet2.xml"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet xmlns:x=\"") + kMain +
      "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>";
  Opened o = open(p);
  Workbook wb = edited(o.wb, [](Workbook& w) {
    // B1 goes into the existing row 1, and A2 into a new row 2.
    setCellFromText(w.sheets[1], 1, 2, "7");
    setCellFromText(w.sheets[1], 2, 1, "8");
  });
  Workbook back = readWorkbook(save(wb), "Book.xlsx");
  // The part has no default namespace, so cells written without the prefix would fall outside the
  // main namespace. Finding all three values shows the new cells were written with it.
  EXPECT_EQ(back.sheets[1].cell(1, 1)->value, Value::number(3));
  EXPECT_EQ(back.sheets[1].cell(1, 2)->value, Value::number(7));
  EXPECT_EQ(back.sheets[1].cell(2, 1)->value, Value::number(8));
}

// A part whose root names the main namespace by a prefix keeps its rules
// and their extensions in that namespace when its rules are rewritten.
TEST(PatchPackage, PrefixedPartsKeepRuleExtensionsInTheirNamespace) {
  Parts p = basePackage();
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  // A data bar rule with an extension id, and its twin rule in the worksheet's extension list, all
  // under prefixes.
  p["xl/worksheets/sheet2.xml"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet xmlns:x=\"") + kMain +
      "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>3</x:v></x:c></x:row></x:sheetData>"
      "<x:conditionalFormatting sqref=\"A1:A9\"><x:cfRule type=\"dataBar\" priority=\"1\"><x:dataBar><x:cfvo "
      "type=\"min\"/><x:cfvo type=\"max\"/><x:color rgb=\"FF638EC6\"/></x:dataBar><x:extLst><x:ext "
      "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" xmlns:a=\"" + x14 + "\"><a:id>{1}</a:id></x:ext></x:extLst>"
      "</x:cfRule></x:conditionalFormatting><x:extLst><x:ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:a=\"" + x14 + "\"><a:conditionalFormattings><a:conditionalFormatting xmlns:m=\"http://schemas."
      "microsoft.com/office/excel/2006/main\"><a:cfRule type=\"dataBar\" id=\"{1}\"><a:dataBar><a:cfvo "
      "type=\"autoMin\"/><a:cfvo type=\"autoMax\"/><a:axisColor rgb=\"FF000000\"/></a:dataBar></a:cfRule>"
      "<m:sqref>A1:A9</m:sqref></a:conditionalFormatting></a:conditionalFormattings></x:ext></x:extLst>"
      "</x:worksheet>";
  Opened o = open(p);
  ASSERT_EQ(o.wb.sheets[1].cf.size(), 1u);
  // The reader joins the rule to its twin through the shared id, so the twin's axis colour is held
  // with the rule.
  EXPECT_NE(o.wb.sheets[1].cf[0].extTwin.find("axisColor"), std::string::npos);
  Workbook wb = edited(o.wb, [](Workbook& w) {
    ConditionalRule r;
    r.type = "containsBlanks";
    r.ranges = {*parseRangeText("B1:B9")};
    r.dxf.fill = std::optional<std::string>("#FFEB9C");
    // Adding a rule makes the writer rewrite the sheet's rules.
    addConditionalRule(w.sheets[1], r);
  });
  Workbook back = readWorkbook(save(wb), "Book.xlsx");
  ASSERT_EQ(back.sheets[1].cf.size(), 2u);
  // The new rule reads back first and the data bar second, with its twin still attached, so the
  // rewritten rules kept the x namespace.
  EXPECT_EQ(back.sheets[1].cf[0].type, "containsBlanks");
  EXPECT_EQ(back.sheets[1].cf[1].type, "dataBar");
  EXPECT_NE(back.sheets[1].cf[1].extTwin.find("axisColor"), std::string::npos);
  EXPECT_EQ(back.sheets[1].cell(1, 1)->value, Value::number(3));
}

TEST(PatchChartAnchors, MovesTheCellsOffsetsAndSize) {
  // One twoCellAnchor at index 0 and one oneCellAnchor at index 1.
  const std::string drawing =
      "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\">"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame/></xdr:twoCellAnchor>"
      "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"1\" cy=\"1\"/><xdr:graphicFrame/></xdr:oneCellAnchor>"
      "</xdr:wsDr>";
  Sheet s = newSheet("S");
  s.defaultColWidth = 10;  // 75 px
  s.defaultRowHeight = 15;  // 20 px
  ChartModel moved, kept, sized;
  moved.anchorIndex = 0;
  moved.dirtyAnchor = true;
  // from and to hold column, row, column offset and row offset, with the offsets in pixels: 4 px
  // becomes 4*9525 = 38100 EMU, and 5 px becomes 47625.
  moved.from = {2, 3, 4, 5};
  moved.to = {6, 13, 0, 0};
  // kept also names anchor 0 but is not dirty, so moved alone decides that anchor.
  kept.anchorIndex = 0;  // not marked: left alone
  sized.anchorIndex = 1;
  sized.dirtyAnchor = true;
  // The size of a oneCell anchor comes from these cells. Columns 1-3 are 2 columns of 75 px, 150
  // px in all; rows 1-4 are 3 rows of 20 px, 60 px in all.
  sized.from = {1, 1, 0, 0};
  sized.to = {3, 4, 0, 0};
  std::string out = patchChartAnchors(drawing, {&kept, &moved, &sized}, s);
  EXPECT_NE(out.find("<xdr:from><xdr:col>2</xdr:col><xdr:colOff>38100</xdr:colOff><xdr:row>3</xdr:row>"
                     "<xdr:rowOff>47625</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff>"
                     "<xdr:row>13</xdr:row>"),
            std::string::npos)
      << out;
  // At 9525 EMU a pixel, that gives cx 1428750 and cy 571500.
  int w = 2 * colWidthToPx(10), h = 3 * pointsToPx(15);
  EXPECT_NE(out.find("<xdr:ext cx=\"" + std::to_string(w * 9525) + "\" cy=\"" + std::to_string(h * 9525) + "\"/>"),
            std::string::npos)
      << out;
}

TEST(PatchPackage, EditedCellsThroughTheCliPathReadBackInEveryCase) {
  // Values of each kind typed over existing cells, new cells and a cleared
  // one, read back through the reader.
  Opened o = open(basePackage());
  Workbook wb = edited(o.wb, [](Workbook& w) {
    Sheet& s = w.sheets[0];
    // The text with & and < must be escaped, and the formula goes into D1, a new column. A6 is
    // cleared. The exponent number and TRUE replace B3's number 5 with text that parses to a
    // number and a boolean.
    setCellFromText(s, 1, 1, "text & <more>");
    setCellFromText(s, 1, 4, "=A1&\"x\"");
    setCellFromText(s, 6, 1, "");
    setCellFromText(s, 7, 2, "-1.5e-7");
    setCellFromText(s, 3, 2, "TRUE");
  });
  expectSameSheets(wb, save(wb));
}

// Rules and settings this program does not model survive a save that
// rewrites a sheet's rules: rules of unknown types as read, and Excel 2010's
// extension list (a data bar's negative fill and axis, a custom icon set, an
// icon set kept there alone). A deleted rule takes its extension with it.
// Saving the reopened file again writes the same sheet.
TEST(PatchPackage, ConditionalFormatExtensionsAndUnknownRulesSurviveRewrites) {
  // The fixture must exist; a missing fixture fails the test here rather than letting it pass
  // without checks.
  const std::string path = std::string(LL_FIXTURES_DIR) + "/poi/NewStyleConditionalFormattings.xlsx";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::string bar = "{9B4F274F-F774-40EE-9C50-A8B810847010}";     // the data bar's twin, E2:E17
  const std::string stars = "{23404A22-2791-4FFE-B3BF-645D3DA783FE}";   // 3Stars, extension only, Q2:Q17
  const std::string custom = "{F6A45A70-DEA9-40B0-83E9-E53A5F349BE7}";  // custom icons, extension only, U2:U17
  // A rule of an unknown type, with an extra attribute and a child element in a foreign namespace,
  // all of which must be written back as read.
  const std::string unknown =
      "<cfRule type=\"futureRule\" dxfId=\"1\" priority=\"40\" shade=\"deep\"><formula>$A2&gt;3</formula>"
      "<futureSettings xmlns=\"http://example.com/future\" level=\"2\"/></cfRule>";
  // Removes every rule of the given type whose ranges are exactly that one range. mut() gives
  // writable access to the rules.
  auto removeRule = [](Sheet& s, const std::string& type, const std::string& range) {
    std::erase_if(s.cf.mut(), [&](const ConditionalRule& r) {
      return r.type == type && r.ranges == std::vector<RangeRect>{*parseRangeText(range)};
    });
  };
  struct Case {
    const char* name;
    std::function<void(Sheet&)> edit;
    // Clearing Q5 removes the whole star rule over Q2:Q17, because that rule covers Q5. Clearing
    // all 1048576 rows and 16384 columns leaves no rule, so neither a block nor an extension list
    // remains. The unknown rule is held with the type other, which is how removeRule finds it.
    std::vector<std::string> kept, gone;
  } cases[] = {
      {"a rule added",
       [](Sheet& s) {
         // Adding a rule must leave every other rule and extension as it was. The texts checked
         // come from the fixture and from the injected rule.
         ConditionalRule r;
         r.type = "cellIs";
         r.op = "greaterThan";
         r.formula = "5";
         r.ranges = {*parseRangeText("B2:B17")};
         r.dxf.fill = std::optional<std::string>("#FFC7CE");
         addConditionalRule(s, r);
       },
       {"<x14:id>" + bar + "</x14:id>", "id=\"" + bar + "\"",
        "<x14:negativeFillColor rgb=\"FFFF0000\"/><x14:negativeBorderColor rgb=\"FFFF0000\"/>",
        "<x14:axisColor rgb=\"FF000000\"/>", "<xm:sqref>E2:E17</xm:sqref>", "id=\"" + stars + "\"",
        "<x14:iconSet iconSet=\"3Stars\">", "<xm:sqref>Q2:Q17</xm:sqref>", "id=\"" + custom + "\"",
        "<x14:cfIcon iconSet=\"3Flags\" iconId=\"1\"/>", "<xm:sqref>U2:U17</xm:sqref>", "shade=\"deep\"",
        "<futureSettings xmlns=\"http://example.com/future\" level=\"2\"/>", "<formula>$A2&gt;3</formula>",
        "sqref=\"B2:B17\""},
       {}},
      {"the data bar deleted", [&](Sheet& s) { removeRule(s, "dataBar", "E2:E17"); },
       {"id=\"" + stars + "\"", "id=\"" + custom + "\"", "shade=\"deep\""},
       {bar, "negativeFillColor", "<xm:sqref>E2:E17</xm:sqref>"}},
      {"rules over Q5 cleared", [](Sheet& s) { clearConditionalRules(s, *parseRangeText("Q5")); },
       {"id=\"" + bar + "\"", "<x14:id>" + bar + "</x14:id>", "id=\"" + custom + "\"", "shade=\"deep\""},
       {stars, "3Stars"}},
      {"the unknown rule deleted", [&](Sheet& s) { removeRule(s, "other", "A2:A17"); },
       {"id=\"" + bar + "\"", "id=\"" + stars + "\"", "id=\"" + custom + "\""},
       {"futureRule", "futureSettings"}},
      {"every rule cleared", [](Sheet& s) { clearConditionalRules(s, RangeRect{1, 1, 1048576, 16384}); },
       {},
       {"conditionalFormatting", "<extLst", bar, stars, custom, "futureRule"}},
  };

  // The fixture, with a rule of a type this program does not know.
  Parts parts = entriesOf(readFileBytes(path));
  // The unknown rule goes over A2:A17, just before the rule over C2:C17.
  replaceIn(parts["xl/worksheets/sheet1.xml"], "<conditionalFormatting sqref=\"C2:C17\">",
            "<conditionalFormatting sqref=\"A2:A17\">" + unknown + "</conditionalFormatting>"
            "<conditionalFormatting sqref=\"C2:C17\">");
  const Opened o = open(parts);
  {
    const Sheet& s = o.wb.sheets[0];
    // Exactly one data bar carries the twin. Two rules, the star and the custom icon sets, exist
    // only in the extension list.
    auto bars = std::count_if(s.cf.begin(), s.cf.end(), [&](const ConditionalRule& r) {
      return r.type == "dataBar" && r.extTwin.find(bar) != std::string::npos;
    });
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(std::count_if(s.cf.begin(), s.cf.end(), [](const ConditionalRule& r) { return r.extOnly; }), 2);
  }
  // Each case starts from the same opened workbook, which edited leaves untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook wb = edited(o.wb, [&](Workbook& w) {
      c.edit(w.sheets[0]);
      // dirtyCf forces the rules to be rewritten even when the edit changes nothing.
      w.sheets[0].dirtyCf = true;
    });
    const std::vector<uint8_t> first = save(wb);
    const std::string sheet = entriesOf(first)["xl/worksheets/sheet1.xml"];
    for (const std::string& k : c.kept) EXPECT_NE(sheet.find(k), std::string::npos) << k;
    for (const std::string& g : c.gone) EXPECT_EQ(sheet.find(g), std::string::npos) << g;
    // The rules read back are the rules saved (a reader lists them by priority).
    Workbook back = readWorkbook(first, "Book.xlsx");
    // The stable sort keeps rules of equal priority in their model order.
    auto byPriority = [](std::vector<ConditionalRule> v) {
      std::stable_sort(v.begin(), v.end(),
                       [](const ConditionalRule& p, const ConditionalRule& q) { return p.priority < q.priority; });
      return v;
    };
    const std::vector<ConditionalRule> saved = byPriority(wb.sheets[0].cf);
    ASSERT_EQ(back.sheets[0].cf.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
      const ConditionalRule &a = saved[i], &b = back.sheets[0].cf[i];
      EXPECT_EQ(b.type, a.type) << i;
      EXPECT_EQ(b.ranges, a.ranges) << i;
      EXPECT_EQ(b.extOnly, a.extOnly) << i;
      EXPECT_EQ(b.extTwin.empty(), a.extTwin.empty()) << i;
      EXPECT_EQ(conditionalRuleKey(b), conditionalRuleKey(a)) << i;
    }
    // Saving the reopened file with its rules rewritten changes nothing.
    Workbook again = edited(back, [](Workbook& w) { w.sheets[0].dirtyCf = true; });
    Parts second = entriesOf(save(again));
    EXPECT_EQ(second["xl/worksheets/sheet1.xml"], sheet);
    // Unchanged styles show that the rules' formats were not appended again.
    EXPECT_EQ(second["xl/styles.xml"], entriesOf(first)["xl/styles.xml"]);
    // A new package carries them too.
    Workbook fresh = readWorkbook(writeNewPackage(wb), "Book.xlsx");
    ASSERT_EQ(fresh.sheets[0].cf.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
      EXPECT_EQ(fresh.sheets[0].cf[i].type, saved[i].type) << i;
      EXPECT_EQ(fresh.sheets[0].cf[i].extOnly, saved[i].extOnly) << i;
      EXPECT_EQ(fresh.sheets[0].cf[i].extTwin.empty(), saved[i].extTwin.empty()) << i;
      EXPECT_EQ(fresh.sheets[0].cf[i].dxf, saved[i].dxf) << i;
    }
  }
}

// Texts the patcher reads back from a part must equal what the reader made of
// them: line ends normalised, out-of-range character references kept as written.
TEST(PackageText, DecodesEntitiesAsTheReaderDoes) {
  // The cases cover the named entities, decimal and hex references (including one beyond the basic
  // plane), CR LF and a lone CR, and references that are invalid, unknown or bare, which are kept
  // as written.
  struct Case {
    const char* raw;
    const char* decoded;
  } cases[] = {
      {"a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;", "a&b <c> \"d\" 'e'"},
      {"&#233;&#x20AC;&#x1F600;", "\u00e9\u20ac\U0001F600"},
      {"one\r\ntwo\rthree", "one\ntwo\nthree"},
      {"&#x110000; &#xD800; &#0; &bogus; & alone", "&#x110000; &#xD800; &#0; &bogus; & alone"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmltext::decodeEntities(c.raw), c.decoded) << c.raw;
}

}  // namespace
}  // namespace ll
