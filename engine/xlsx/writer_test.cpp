// The serialisers and the new-package writer.
#include "engine/xlsx/writer.h"

#include <gtest/gtest.h>

#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer_links.h"
#include "engine/xlsx/zip.h"

namespace ll {
namespace {

// The value also becomes the cached result, and a formula fills both its parsed and raw forms.
Cell makeCell(int row, int col, Value v, const char* formula = nullptr, int style = 0) {
  Cell c;
  c.row = row;
  c.col = col;
  c.value = v;
  c.cached = v;
  c.styleId = style;
  if (formula) c.formula = c.formulaRaw = SharedStr(formula);
  return c;
}

std::string entryText(const std::vector<uint8_t>& bytes, const std::string& name) {
  ZipReader zip(bytes);
  return zip.read(name);
}

// Only &, <, > and the double quote are escaped, an apostrophe stays as is, and an existing entity
// is escaped again.
TEST(EscapeXml, EscapesTheFourCharactersOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a&b", "a&amp;b"}, {"<x>", "&lt;x&gt;"}, {"say \"hi\"", "say &quot;hi&quot;"}, {"it's", "it's"}, {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.in), c.out) << c.in;
}

// Six hex digits, with or without '#', gain an FF alpha; eight digits are kept; names and other
// lengths become FF000000.
TEST(ToArgb, TurnsColoursIntoArgb) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"#ff0000", "FFFF0000"}, {"00ff00", "FF00FF00"}, {"#80112233", "80112233"}, {"red", "FF000000"}, {"#12345", "FF000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(toArgb(c.in), c.out) << c.in;
}

// A style index is written before the type. An empty styled cell is still written. Text found in
// the shared index is written as its position with t="s", and any other text is written inline
// with space preserved.
TEST(SerializeCell, WritesEachValueKind) {
  SharedIndex shared{{"shared", 3}};
  struct Case {
    Cell cell;
    const char* xml;
  } cases[] = {
      {makeCell(1, 1, Value::number(0.1)), "<c r=\"A1\"><v>0.1</v></c>"},
      {makeCell(2, 2, Value::number(1e21)), "<c r=\"B2\"><v>1e+21</v></c>"},
      {makeCell(1, 1, Value::boolean(true)), "<c r=\"A1\" t=\"b\"><v>1</v></c>"},
      {makeCell(1, 1, Value::boolean(false), nullptr, 4), "<c r=\"A1\" s=\"4\" t=\"b\"><v>0</v></c>"},
      {makeCell(1, 3, Value::text("xy"), "A1&B1"), "<c r=\"C1\" t=\"str\"><f>A1&amp;B1</f><v>xy</v></c>"},
      {makeCell(1, 1, Value::error("#DIV/0!"), "1/0"), "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"},
      {makeCell(5, 1, Value(), nullptr, 2), "<c r=\"A5\" s=\"2\"></c>"},
      {makeCell(1, 1, Value::text("shared")), "<c r=\"A1\" t=\"s\"><v>3</v></c>"},
      {makeCell(1, 1, Value::text("a<b")), "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a&lt;b</t></is></c>"},
  };
  for (const auto& c : cases) EXPECT_EQ(serializeCell(c.cell, shared), c.xml);
}

// Rows come out in ascending order although the cells were set out of order. A row carrying only
// height and hidden marks is written as an empty element.
TEST(SerializeSheetData, WritesRowsInOrderWithTheirRecords) {
  Sheet s = newSheet("S");
  s.cells.set(3, 2, makeCell(3, 2, Value::number(7)));
  s.cells.set(1, 1, makeCell(1, 1, Value::number(1)));
  s.rows.mut()[2] = RowInfo{2, 30, true, std::nullopt, true};
  EXPECT_EQ(serializeSheetData(s, {}),
            "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
            "<row r=\"2\" ht=\"30\" customHeight=\"1\" hidden=\"1\"></row>"
            "<row r=\"3\"><c r=\"B3\"><v>7</v></c></row></sheetData>");
}

// A bare comma list is quoted once, an already quoted list is not quoted again, and a leading '='
// on a range is dropped; an empty list gives an empty string.
TEST(SerializeValidations, WritesListSourcesAsFormulas) {
  struct Case {
    const char* source;
    const char* formula;
  } cases[] = {
      {"Yes,No", "&quot;Yes,No&quot;"},
      {"\"A,B\"", "&quot;A,B&quot;"},
      {"$D$1:$D$5", "$D$1:$D$5"},
      {"=Sheet2!A1:A3", "Sheet2!A1:A3"},
      {"Other!B1:B4", "Other!B1:B4"},
  };
  for (const auto& c : cases) {
    ListValidation v{2, 1, 2, 1, "list", c.source, true};
    std::string xml = serializeValidations({v});
    EXPECT_NE(xml.find(std::string("<formula1>") + c.formula + "</formula1>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("sqref=\"A2\""), std::string::npos);
  }
  EXPECT_EQ(serializeValidations({}), "");
}

// xSplit is the frozen column count and ySplit the frozen row count, and topLeftCell is the first
// unfrozen cell: 2 rows and 1 column give B3.
TEST(SheetPart, WritesTheFrozenPane) {
  struct Case {
    int rows, cols;
    const char* pane;  // null: no pane
  } cases[] = {
      {2, 1, "<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" state=\"frozen\"/>"},
      {1, 0, "<pane xSplit=\"0\" ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\"/>"},
      {0, 0, nullptr},
  };
  for (const auto& c : cases) {
    Sheet s = newSheet("S");
    s.freezeRow = c.rows;
    s.freezeCol = c.cols;
    std::string xml = buildSheetPart(s, {}, {});
    if (c.pane) EXPECT_NE(xml.find(c.pane), std::string::npos) << xml;
    else EXPECT_EQ(xml.find("<pane"), std::string::npos) << xml;
  }
}

// Two plain styles and a centred one share a single font. The none and gray125 fills and one empty
// border are always written, with one cellXfs entry per style.
TEST(StylesPart, SharesFontsAndAlwaysHoldsTheFixedEntries) {
  CellStyle a, b;
  b.hAlign = "center";
  std::string xml = buildStylesPart({CellStyle{}, a, b});
  EXPECT_NE(xml.find("<fonts count=\"1\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                     "<fill><patternFill patternType=\"gray125\"/></fill></fills>"),
            std::string::npos);
  EXPECT_NE(xml.find("<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"),
            std::string::npos);
  EXPECT_NE(xml.find("<cellXfs count=\"3\">"), std::string::npos);
  EXPECT_EQ(xml.find("<numFmts"), std::string::npos);
}

// pct and money both claim 164 with different codes, so pct keeps 164 and money moves to 165. pct2
// has pct's code and shares 164.
TEST(StylesPart, GivesEachCustomCodeItsOwnId) {
  CellStyle pct, money, pct2;
  pct.numFmtId = 164;
  pct.numFmt = "0.0%";
  money.numFmtId = 164;
  money.numFmt = "#,##0.00 \"EUR\"";
  pct2 = pct;
  pct2.bold = true;
  std::string xml = buildStylesPart({CellStyle{}, pct, money, pct2});
  EXPECT_NE(xml.find("<numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<numFmt numFmtId=\"165\" formatCode=\"#,##0.00 &quot;EUR&quot;\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<numFmts count=\"2\">"), std::string::npos);
  // Both percent styles point at 164, the money style at 165.
  size_t xfs = xml.find("<cellXfs");
  std::string cellXfs = xml.substr(xfs);
  size_t first = cellXfs.find("numFmtId=\"164\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(cellXfs.find("numFmtId=\"164\"", first + 1), std::string::npos);
  EXPECT_NE(cellXfs.find("numFmtId=\"165\""), std::string::npos);
}

// The entry order is fixed and every entry is deflated (method 8).
TEST(NewPackage, HoldsTheEntriesInOrder) {
  std::vector<uint8_t> bytes = writeNewPackage(newWorkbook());
  ZipReader zip(bytes);
  std::vector<std::string> names;
  for (const auto& e : zip.entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_rels/.rels", "[Content_Types].xml", "docProps/core.xml",
                                             "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                             "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}));
  for (const auto& e : zip.entries()) EXPECT_EQ(e.method, 8) << e.name;
}

// A workbook with a bit of everything, written and read back.
Workbook sampleWorkbook() {
  Workbook wb = newWorkbook("Sample.xlsx");
  Sheet& s = wb.sheets[0];
  setCellFromText(s, 1, 1, "Name");
  setCellFromText(s, 1, 2, "Amount");
  setCellFromText(s, 2, 1, "Tom & Jerry <3");
  setCellFromText(s, 2, 2, "12.5");
  setCellFromText(s, 3, 1, "Name");  // shared twice
  setCellFromText(s, 3, 2, "-0.000001");
  // The value set by hand is the sum's result, 12.5 + -0.000001 = 12.499999.
  Cell& f = setCellFromText(s, 4, 2, "=SUM(B2:B3)");
  f.value = Value::number(12.499999);
  CellStyle bold;
  bold.bold = true;
  bold.fill = "#FFEE00";
  bold.border["bottom"] = BorderLine{"thin", "#FF0000"};
  bold.numFmtId = 164;
  bold.numFmt = "0.00%";
  int boldId = internStyle(wb, bold);
  getOrCreateCell(s, 1, 1).styleId = boldId;
  // A cell carrying only a style, with no value, must still survive the round trip.
  getOrCreateCell(s, 6, 6, boldId);  // style only
  Cell& b = getOrCreateCell(s, 5, 1);
  b.value = b.cached = Value::boolean(true);
  mergeCells(s, RangeRect{8, 1, 9, 3});
  setColumnWidth(s, 2, 22.5);
  setRowHeight(s, 2, 30);
  s.freezeRow = 1;
  setListValidation(s, ListValidation{10, 1, 12, 1, "list", "Yes,No", false});
  insertSheet(wb, 0);
  setCellFromText(wb.sheets[1], 2, 3, "second sheet");
  return wb;
}

// Styles are compared by content rather than by id, since reading back may number them
// differently.
TEST(NewPackage, ReadsBackThroughTheReader) {
  Workbook wb = sampleWorkbook();
  std::vector<uint8_t> bytes = writeNewPackage(wb);
  Workbook back = readWorkbook(bytes, "Sample.xlsx");
  ASSERT_EQ(back.sheets.size(), 2u);
  EXPECT_EQ(back.sheets[1].name, wb.sheets[1].name);
  const Sheet& a = wb.sheets[0];
  const Sheet& r = back.sheets[0];
  a.cells.forEach([&](int row, int col, const Cell& c) {
    const Cell* rc = r.cell(row, col);
    ASSERT_NE(rc, nullptr) << cellKey(row, col);
    EXPECT_EQ(rc->cached, c.value) << cellKey(row, col);
    EXPECT_EQ(rc->formula, c.formula) << cellKey(row, col);
    EXPECT_EQ(back.styles.at(rc->styleId), wb.styles.at(c.styleId)) << cellKey(row, col);
  });
  // Equal counts show that reading adds no cells beyond those checked above.
  EXPECT_EQ(r.cells.size(), a.cells.size());
  EXPECT_EQ(r.merges, a.merges);
  EXPECT_EQ(*r.validations, *a.validations);
  EXPECT_EQ(r.freezeRow, 1);
  EXPECT_DOUBLE_EQ(columnWidthAt(r, 2), 22.5);
  EXPECT_DOUBLE_EQ(rowHeightAt(r, 2), 30);
  EXPECT_EQ(back.sheets[1].cell(2, 3)->value, Value::text("second sheet"));
}

// Columns are written sorted by position while the model keeps insertion order, so the read-back
// indexes swap. Extra attributes follow the known ones.
TEST(NewPackage, KeepsTheDateSystemTabColourAndColumnOrder) {
  Workbook wb = newWorkbook("Mac.xlsx");
  wb.date1904 = true;
  setTabColor(wb, 0, "#336699");
  setColumnWidth(wb.sheets[0], 5, 20);
  wb.sheets[0].columns.back().otherAttrs = {{"outlineLevel", "1"}};
  setColumnWidth(wb.sheets[0], 2, 14);  // listed after column 5
  const std::vector<uint8_t> bytes = writeNewPackage(wb);
  EXPECT_NE(entryText(bytes, "xl/workbook.xml").find("<workbookPr date1904=\"1\"/><sheets>"), std::string::npos);
  const std::string sheet = entryText(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<cols><col min=\"2\" max=\"2\" width=\"14\" customWidth=\"1\"/>"
                       "<col min=\"5\" max=\"5\" width=\"20\" customWidth=\"1\" outlineLevel=\"1\"/></cols>"),
            std::string::npos)
      << sheet;
  Workbook back = readWorkbook(bytes, "Mac.xlsx");
  EXPECT_TRUE(back.date1904);
  EXPECT_EQ(back.sheets[0].tabColor, std::optional<std::string>("#336699"));
  ASSERT_EQ(back.sheets[0].columns.size(), 2u);
  EXPECT_EQ(back.sheets[0].columns[0], wb.sheets[0].columns[1]);
  EXPECT_EQ(back.sheets[0].columns[1], wb.sheets[0].columns[0]);
}

// Active index 1 marks sheet2.xml as the selected tab, and a name scoped to a sheet round trips
// with that sheet's name.
TEST(NewPackage, KeepsTheActiveSheetFilterPageSetupNamesAndValidationKinds) {
  Workbook wb = newWorkbook("Print.xlsx");
  insertSheet(wb, 0);
  wb.activeIndex = 1;
  Sheet& s = wb.sheets[0];
  toggleAutoFilter(s, RangeRect{1, 1, 9, 2});
  PageSetup p;
  p.size = "legal";
  p.orientation = "landscape";
  p.fit = "width";
  p.margins.left = 0.25;
  p.footer = "Page &P";
  setPageSetup(s, p);
  ListValidation v{2, 3, 4, 3, "decimal", "0.5", false};
  v.op = "greaterThan";
  setListValidation(s, v);
  wb.definedNames.push_back(DefinedName{"Rate", std::nullopt, "Sheet1!$A$1", false});
  wb.definedNames.push_back(DefinedName{"Local", wb.sheets[1].name, "$B$2", false});
  rebuildSheetByName(wb);
  const std::vector<uint8_t> bytes = writeNewPackage(wb);
  Workbook back = readWorkbook(bytes, "Print.xlsx");
  EXPECT_EQ(back.activeIndex, 1);
  EXPECT_NE(entryText(bytes, "xl/worksheets/sheet2.xml").find("tabSelected=\"1\""), std::string::npos);
  EXPECT_EQ(back.sheets[0].autoFilter, (RangeRect{1, 1, 9, 2}));
  ASSERT_TRUE(back.sheets[0].pageSetup);
  EXPECT_EQ(*back.sheets[0].pageSetup, p);
  ASSERT_EQ(back.sheets[0].validations->size(), 1u);
  EXPECT_EQ(back.sheets[0].validations->at(0), v);
  EXPECT_EQ(back.definedNames, wb.definedNames);
}

// "Name" appears twice but is stored once, so the four texts are Name, Amount, Tom & Jerry <3 and
// second sheet.
TEST(NewPackage, SharesEachTextOnce) {
  Workbook wb = sampleWorkbook();
  std::string sst = entryText(writeNewPackage(wb), "xl/sharedStrings.xml");
  EXPECT_NE(sst.find("count=\"4\" uniqueCount=\"4\""), std::string::npos) << sst;
  EXPECT_NE(sst.find("<t xml:space=\"preserve\">Tom &amp; Jerry &lt;3</t>"), std::string::npos);
}

// A target with no extension keeps macros only for an .xlsm workbook, and the suffix test ignores
// case, so "out.XLSM" keeps them.
TEST(KeepMacros, FollowsTheTargetExtension) {
  struct Case {
    const char* name;
    const char* target;
    bool keep;
  } cases[] = {
      {"Book.xlsm", "out.xlsm", true}, {"Book.xlsm", "out.xlsx", false}, {"Book.xlsm", "out", true},
      {"Book.xlsx", "out.XLSM", true}, {"Book.xlsx", "out.xlsx", false}, {"Book.xlsx", "out", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keepMacrosFor(c.name, c.target), c.keep) << c.name << " " << c.target;
}

// A reference tail after #REF! is dropped, lowercase #ref! is rewritten in upper case, and a bare
// or sheet-qualified error is left unchanged. Text inside strings and quoted sheet names is never
// touched.
TEST(Writer, ReferencesIntoADeletedSheetAreWrittenAsTheBareError) {
  struct Case {
    const char* model;
    const char* file;
  } cases[] = {
      {"#REF!A1+1", "#REF!+1"},
      {"SUM(#REF!$A$1:B2,#ref!C:C)", "SUM(#REF!,#REF!)"},
      {"#REF!", "#REF!"},
      {"IF(A1,#REF!,2)", "IF(A1,#REF!,2)"},
      {"Sheet1!#REF!", "Sheet1!#REF!"},
      {"\"#REF!A1\"&'#REF!A1'!B2", "\"#REF!A1\"&'#REF!A1'!B2"},
      {"A1+B2", "A1+B2"},
  };
  for (const Case& c : cases) EXPECT_EQ(refErrorsForPackage(c.model), c.file) << c.model;
}

}  // namespace
}  // namespace ll
