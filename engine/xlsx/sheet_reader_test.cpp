#include "engine/xlsx/sheet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"
#include "engine/xlsx/reader.h"

namespace ll {
namespace {

std::string sheetXml(const std::string& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac">)"
         R"(<sheetFormatPr defaultRowHeight="14.5"/><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// The same XML with every element of the cell data under the "x" prefix:
// nothing of it is then in the usual form the reader takes in one step.
std::string prefixed(const std::string& xml) {
  static const std::regex tag(R"(<(/?)(row|c|v|f|is|t|r)([ />]))");
  return std::regex_replace(xml, tag, "<$1x:$2$3");
}

const std::vector<Value> kStrings = {Value::text("first"), Value::text("second")};

void expectSameSheet(const Sheet& a, const Sheet& b, const std::string& what) {
  EXPECT_EQ(a.cells.size(), b.cells.size()) << what;
  a.cells.forEach([&](int row, int col, const Cell& c) {
    const Cell* o = b.cells.find(row, col);
    ASSERT_NE(o, nullptr) << what << " at " << row << "," << col;
    EXPECT_EQ(c, *o) << what << " at " << row << "," << col << ": " << c.formula.str() << " / " << o->formula.str();
  });
  EXPECT_EQ(*a.rows, *b.rows) << what;
}

// Cells and rows in the forms writers use, and in forms the reader has to
// take token by token; read as written, under a prefix, and in small pieces
// (so that elements straddle the text held), they read the same.
TEST(SheetReader, EveryFormOfACellReadsTheSameWay) {
  std::string rows =
      R"(<row r="1" spans="1:9" x14ac:dyDescent="0.25">)"
      R"(<c r="A1"><v>12</v></c><c r="B1" s="3"><v>-0.25</v></c><c r="C1" t="s"><v>1</v></c>)"
      R"(<c r="D1" t="b"><v>1</v></c><c r="E1" t="e"><v>#N/A</v></c><c r="F1" t="str"><v>a &amp; b</v></c>)"
      R"(<c r="G1" t="inlineStr"><is><t>inline</t></is></c><c r="H1" s="2"/><c r="I1"><v><![CDATA[7]]></v></c>)"
      "</row>\n"
      R"(<row r="2" ht="30" customHeight="1" hidden="1" s="4"> )"
      R"(<c r = 'A2'  s = '1' ><v> 5 </v></c> <c r="B2" cm="1" t="n"><v>1e3</v></c>)"
      R"(<c r="C2"><f>SUM(A1:B1)</f><v>11.75</v></c><c r="D2"><f t="shared" ref="D2:D4" si="0">A2*2</f><v>10</v></c>)"
      R"(<c r="E2"><f t="array" ref="E2:E3">A1:A2*2</f><v>24</v></c><c r="F2"><f>A1&amp;"x"</f><v>12x</v></c>)"
      R"(<c r="G2"><v>3</v><f>1+2</f></c><c r="H2"><v/></c><c r="I2" t="s" t="b"><v>0</v></c>)"
      "</row>"
      R"(<row r="3"><c r="D3"><f t="shared" si="0"/><v>0</v></c><c r="E3" x14ac:ph="1"><v>1</v></c>)"
      R"(<c r="F3"><f t="shared" si="1"/><v>9</v></c><c r="G3"><f t="shared" ref="G3:G4" si="1">D3+1</f></c></row>)"
      R"(<row r="4"/><row r="5" ht="bad"><c r="A5" s="x"><v>1</v></c><c r="B5"><v>2</v><v>3</v></c></row>)"
      R"(<row><c r="A7"><v>7</v></c></row>)";
  std::string xml = sheetXml(rows);
  Sheet plain = readWorksheet(xml, kStrings, {});
  ASSERT_EQ(plain.cells.size(), 25u);
  EXPECT_EQ(plain.cell(1, 6)->value, Value::text("a & b"));
  EXPECT_EQ(*plain.cell(3, 4)->formula, "A3*2");
  EXPECT_EQ(*plain.cell(3, 6)->formula, "C3+1");  // read before its master
  EXPECT_EQ(plain.cell(2, 9)->value, Value::text("first"));
  EXPECT_EQ(plain.rows->at(2).height, 30);
  EXPECT_TRUE(plain.rows->at(2).hidden);
  EXPECT_EQ(plain.rows->at(2).styleId, 4);
  EXPECT_EQ(plain.rows->at(1).height, 14.5);  // the sheet's default
  EXPECT_EQ(plain.rows->at(5).height, 14.5);  // unreadable height
  EXPECT_EQ(plain.rows->count(0), 1u);        // a row without a number keeps its record, as before

  expectSameSheet(plain, readWorksheet(prefixed(xml), kStrings, {}), "prefixed");
  for (size_t piece : {1, 3, 7, 64}) {
    size_t at = 0;
    XmlScanner::Source source = [&](char* out, size_t max) {
      size_t n = std::min({piece, max, xml.size() - at});
      std::copy_n(xml.data() + at, n, out);
      at += n;
      return n;
    };
    expectSameSheet(plain, readWorksheet(source, kStrings, {}), "in pieces of " + std::to_string(piece));
  }
}

// Rows get room for as many cells as the row before; a narrow row after a
// wide one gives the rest back, so alternating rows cannot pile it up.
TEST(SheetReader, RowsKeepLittleUnusedRoom) {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    int cells = r % 2 ? 3000 : 1;
    for (int c = 1; c <= cells; ++c) rows += "<c r=\"" + colToLetters(c) + std::to_string(r) + "\"><v>1</v></c>";
    rows += "</row>";
  }
  Sheet sheet = readWorksheet(sheetXml(rows), {}, {});
  for (int r = 1; r <= 40; ++r) {
    size_t used = sheet.cells.rowEntries(r).size();
    ASSERT_EQ(used, r % 2 ? 3000u : 1u);
    EXPECT_LE(sheet.cells.rowCapacity(r), used + std::max<size_t>(8, used / 4)) << "row " << r;
  }
}

TEST(SheetReader, TheUsualFormStillReportsBadReferences) {
  for (std::string cell : {R"(<c r="A0"><v>1</v></c>)", R"(<c r="XFE1"/>)", R"(<c r="B-1"><f>1</f></c>)"}) {
    std::string xml = sheetXml("<row r=\"1\">" + cell + "</row>");
    try {
      readWorksheet(xml, {}, {});
      ADD_FAILURE() << cell;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Bad A1 ref: ", 0), 0u) << e.what();
    }
  }
}

// Shared formulas are expanded into a text per cell. Where the reader lets
// a dependant read as its master's tree moved (no parse), recalculation must
// give what parsing the dependant's own text gives.
TEST(SheetReader, SharedFormulasReadAsTheirOwnText) {
  struct Group {
    const char* master;
    const char* at;          // the master's cell
    const char* dependants;  // cells sharing it
    bool noted;              // whether its dependants read without a parse
  } groups[] = {
      {"C1*D1", "E1", "E2 E3 E9", true},
      {"SUM($A$1:A1)+B$1", "F1", "F2 F5 G3", true},
      {"LOG10(A1)+ATAN2(A1,B1)", "H1", "H2 H3", true},
      {"\"A1\"&B1&'My Sheet'!A1", "I1", "I2 J4", true},
      {"ROW()+COLUMN()+A1", "K1", "K2 L7", true},
      {"A1-XFC1", "M1", "N1 O1", false},  // O1 moves XFC1 off the grid
      {"B1*2", "P2", "N2 P3", false},      // N2 moves B1 to a column before A
      {"a1+A$1", "Q1", "Q2 R3", true},
  };
  std::string rows;
  for (int r = 1; r <= 9; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 1; c <= 4; ++c)
      rows += "<c r=\"" + colToLetters(c) + std::to_string(r) + "\"><v>" + std::to_string(r * 10 + c) + "</v></c>";
    int si = 0;
    for (const Group& g : groups) {
      auto cellXml = [&](const std::string& ref, const std::string& f) {
        auto pos = tryParseA1(ref);
        return pos && pos->row == r ? "<c r=\"" + ref + "\">" + f + "<v>0</v></c>" : std::string();
      };
      rows += cellXml(g.at, "<f t=\"shared\" si=\"" + std::to_string(si) + "\">" + g.master + "</f>");
      std::string deps = g.dependants;
      for (size_t from = 0; from < deps.size();) {
        size_t space = deps.find(' ', from);
        std::string ref = deps.substr(from, space == std::string::npos ? std::string::npos : space - from);
        rows += cellXml(ref, "<f t=\"shared\" si=\"" + std::to_string(si) + "\"/>");
        from = space == std::string::npos ? deps.size() : space + 1;
      }
      ++si;
    }
    rows += "</row>";
  }
  // Cells of a row must come in column order for the XML to be usual; the
  // reader does not depend on it, so the order above is kept.
  Workbook noted;
  WorksheetContext context;
  context.workbook = &noted;
  noted.sheets.push_back(readWorksheet(sheetXml(rows), {}, {}, &context));
  noted.sheets[0].name = "S";
  rebuildSheetByName(noted);

  for (const Group& g : groups) {
    std::string deps = g.dependants;
    for (size_t from = 0; from < deps.size();) {
      size_t space = deps.find(' ', from);
      std::string ref = deps.substr(from, space == std::string::npos ? std::string::npos : space - from);
      from = space == std::string::npos ? deps.size() : space + 1;
      auto pos = tryParseA1(ref);
      const Cell* c = noted.sheets[0].cell(pos->row, pos->col);
      ASSERT_NE(c, nullptr) << ref;
      ASSERT_TRUE(c->hasFormula()) << ref;
      bool wasNoted = noted.parseCache && c->formula.memo().owner == noted.parseCache->id;
      // The off-grid dependant is the one left to parsing; the others of its
      // group may still be noted.
      if (g.noted) {
        EXPECT_TRUE(wasNoted) << g.master << " in " << ref;
      } else if (ref == "O1" || ref == "N2") {
        EXPECT_FALSE(wasNoted) << g.master << " in " << ref;
      }
    }
  }

  // The same cells with every formula a fresh text: each is parsed.
  Workbook parsed = cloneWorkbook(noted);
  parsed.parseCache.reset();
  parsed.sheets[0].cells.forEachMut([](int, int, Cell& c) {
    if (c.hasFormula()) c.formula = SharedStr(std::string(c.formula.str()));
  });
  recalculate(noted);
  recalculate(parsed);
  size_t formulas = 0, expected = 0;
  for (const Group& g : groups) expected += 1 + (std::string(g.dependants).size() + 1) / 3;
  noted.sheets[0].cells.forEach([&](int row, int col, const Cell& c) {
    if (!c.hasFormula()) return;
    ++formulas;
    const Cell* p = parsed.sheets[0].cell(row, col);
    EXPECT_EQ(c.value, p->value) << c.formula.str() << " at " << colToLetters(col) << row;
  });
  EXPECT_EQ(formulas, expected);
  EXPECT_EQ(noted.sheets[0].cell(9, 5)->value, Value::number(93.0 * 94));  // E9 = C9*D9
}

// A sheet read in two parts, split anywhere, reads as it does in one: the
// cells, rows and shared formulas (masters before the split, dependants
// before their master, a master given again), and what the formulas
// compute. Splits between rows fit; elsewhere the text is read again whole.
TEST(SheetReader, ASheetReadInTwoPartsReadsAsInOne) {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"" + (r % 7 == 0 ? " ht=\"20\" customHeight=\"1\"" : "") + ">";
    rows += "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
    rows += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
    // si 0: master in the first row, for every row.
    rows += r == 1 ? "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C40\" si=\"0\">A1*2</f><v>2</v></c>"
                   : "<c r=\"C" + n + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c>";
    // si 1: dependants from row 5, the master only in row 30.
    if (r >= 5 && r != 30) rows += "<c r=\"D" + n + "\"><f t=\"shared\" si=\"1\"/><v>0</v></c>";
    if (r == 30) rows += "<c r=\"D30\"><f t=\"shared\" si=\"1\">A30+C30</f><v>0</v></c>";
    // si 2: given in row 3 and again in row 25.
    if (r == 3)
      rows += "<c r=\"E3\"><f t=\"shared\" si=\"2\">A3-1</f><v>2</v></c>";
    else if (r == 25)
      rows += "<c r=\"E25\"><f t=\"shared\" si=\"2\">A25*A25</f><v>625</v></c>";
    else if (r > 3)
      rows += "<c r=\"E" + n + "\"><f t=\"shared\" si=\"2\"/><v>0</v></c>";
    if (r == 12) rows += "<c r=\"F12\" t=\"inlineStr\"><is><t>a &lt;row&gt; in text</t></is></c>";
    if (r == 20) rows += "<c r=\"F20\"><f>SUM(A1:A20)&amp;\"[x]\"</f><v>210</v></c>";
    rows += "</row>";
    if (r == 15) rows += "<!-- <row r=\"99\"><c r=\"A99\"><v>1</v></c></row> -->";
    if (r == 33) rows += "<extra><row r=\"98\"><c r=\"A98\"><v>1</v></c></row></extra>";
  }
  const std::string xml = sheetXml(rows);

  auto readAndCompute = [](const std::function<Sheet(WorksheetContext*)>& read, WorksheetContext* context) {
    auto wb = std::make_unique<Workbook>();
    context->workbook = wb.get();
    wb->sheets.push_back(read(context));
    wb->sheets[0].name = "S";
    rebuildSheetByName(*wb);
    // From the cells the reader listed, as opening a file does; the list
    // must name every formula.
    std::vector<std::pair<int, int>> listed = context->formulaCells, scanned;
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    wb->sheets[0].cells.forEach([&](int row, int col, const Cell& c) {
      if (c.hasFormula()) scanned.emplace_back(row, col);
    });
    EXPECT_EQ(listed, scanned);
    recalculate(*wb, {context->formulaCells});
    return wb;
  };
  WorksheetContext oneContext;
  auto one =
      readAndCompute([&](WorksheetContext* c) { return readWorksheet(xml, kStrings, {}, c); }, &oneContext);
  ASSERT_EQ(one->sheets[0].cell(40, 3)->formula.str(), "A40*2");
  ASSERT_EQ(one->sheets[0].cell(10, 4)->formula.str(), "A10+C10");
  ASSERT_EQ(one->sheets[0].cell(24, 5)->formula.str(), "A24-1");
  ASSERT_EQ(one->sheets[0].cell(26, 5)->formula.str(), "A26*A26");
  ASSERT_EQ(one->sheets[0].cell(98, 1), nullptr);

  const size_t dataStart = xml.find("<sheetData>") + 11, dataEnd = xml.find("</sheetData>");
  int splitsBetweenRows = 0, fitted = 0;
  std::vector<size_t> places{0, 40, xml.size()};  // before the cell data, and at the very end
  for (size_t at = dataStart; at <= dataEnd; ++at)
    if (xml[at] == '<' || at % 11 == 0) places.push_back(at);  // every tag, and places inside text and tags
  for (size_t at : places) {
    // Inside the comment or the unknown element the parts cannot fit.
    bool inside = (at > xml.find("<!--") && at < xml.find("-->")) ||
                  (at > xml.find("<extra>") && at < xml.find("</extra>"));
    bool betweenRows = !inside && xml.compare(at, 5, "<row ") == 0 && xml[at - 1] == '>';
    for (bool tailFirst : {false, true}) {
      std::string what = "split at " + std::to_string(at) + (tailFirst ? ", second part first" : "");
      WorksheetContext context;
      bool again = false;
      auto two = readAndCompute(
          [&](WorksheetContext* c) {
            return readWorksheetInTwo(xml, at, tailFirst, kStrings, {}, c, &again);
          },
          &context);
      expectSameSheet(one->sheets[0], two->sheets[0], what);
      one->sheets[0].cells.forEach([&](int row, int col, const Cell& c) {
        EXPECT_EQ(c.value, two->sheets[0].cell(row, col)->value)
            << what << " at " << colToLetters(col) << row;
      });
      EXPECT_EQ(context.lastRow, oneContext.lastRow) << what;
      EXPECT_EQ(context.lastCol, oneContext.lastCol) << what;
      EXPECT_EQ(context.formulaBracket, oneContext.formulaBracket) << what;
      if (betweenRows && !tailFirst) ++splitsBetweenRows;
      if (betweenRows && !again) ++fitted;
      if (inside || at < dataStart || at > dataEnd) {
        EXPECT_TRUE(again) << what;
      }
    }
  }
  EXPECT_GE(splitsBetweenRows, 40);
  EXPECT_EQ(fitted, 2 * splitsBetweenRows);
}

// A row in both parts (rows out of order) makes the parts not fit; errors
// past the split are reported as reading in one reports them.
TEST(SheetReader, PartsThatDoNotFitAndErrorsPastTheSplit) {
  const std::string rows =
      R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="A5"><v>5</v></c></row>)"
      R"(<row r="3"><c r="A3"><v>3</v></c></row><row r="5"><c r="B5"><v>6</v></c></row>)";
  const std::string xml = sheetXml(rows);
  Sheet one = readWorksheet(xml, {}, {});
  for (const char* from : {R"(<row r="3">)", R"(<row r="5"><c r="B5">)"}) {
    bool again = false;
    Sheet two = readWorksheetInTwo(xml, xml.find(from), false, {}, {}, nullptr, &again);
    EXPECT_TRUE(again) << from;
    expectSameSheet(one, two, from);
  }

  auto messageOf = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const ReadError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string bad =
      sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A0"><v>1</v></c></row>)"
               R"(<row r="3"><c r="Q"><v>1</v></c></row>)");
  for (const char* from : {R"(<row r="2">)", R"(<row r="3">)"}) {
    for (bool tailFirst : {false, true}) {
      EXPECT_EQ(messageOf([&] { readWorksheetInTwo(bad, bad.find(from), tailFirst, {}, {}); }),
                "Bad A1 ref: A0")
          << from;
    }
  }

  // Malformed XML past the split: what came before it is kept, the rest of
  // the part left out, as in one.
  const std::string broken =
      sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"
               R"(<row r="3"><c r="A3"><v>3</v></c <row r="4"><c r="A4"><v>4</v></c></row>)") +
      R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)";
  Sheet whole = readWorksheet(broken, {}, {});
  bool again = true;
  Sheet parts = readWorksheetInTwo(broken, broken.find(R"(<row r="2">)"), false, {}, {}, nullptr, &again);
  EXPECT_FALSE(again);
  expectSameSheet(whole, parts, "malformed past the split");
  EXPECT_EQ(whole.merges.size(), parts.merges.size());
  EXPECT_NE(parts.cell(2, 1), nullptr);
}

// Decimal texts read to the same double, bit for bit, as from_chars gives:
// the short ones through the reader's own arithmetic, the rest (16 digits
// and more, powers of ten past 22) the long way.
TEST(SheetReader, DecimalsReadExactly) {
  std::vector<std::string> texts = {"0.1",    "-0.0",  "0.3",   "12.500000", "1.7976931348623", "123456789012.345",
                                    "9.99999999999999", "0.000000000000001", "-1234.5", "5.", ".5", "1e3",
                                    "0.1234567890123456", "1234567890123.4567", "00000000000001.5",
                                    "-.5", "1.e5", "2.5E-3", "7e+2", "0e999", "1e-30"};
  std::mt19937_64 rng(20261213);
  for (int i = 0; i < 3000; ++i) {
    int digits = 2 + static_cast<int>(rng() % 16);  // 2..17
    std::string d;
    for (int k = 0; k < digits; ++k) d += static_cast<char>('0' + rng() % 10);
    d.insert(1 + rng() % (digits - 1), ".");
    texts.push_back(rng() % 2 ? "-" + d : d);
  }
  std::string rows;
  for (size_t i = 0; i < texts.size(); ++i)
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\"><v>" + texts[i] +
            "</v></c></row>";
  Sheet s = readWorksheet(sheetXml(rows), kStrings, {});
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    const Cell* c = s.cell(static_cast<int>(i) + 1, 1);
    ASSERT_NE(c, nullptr) << t;
    ASSERT_TRUE(c->value.isNumber()) << t;
    double expected = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), expected);
    ASSERT_EQ(end, t.data() + t.size()) << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(c->value.num()), std::bit_cast<uint64_t>(expected)) << t;
  }
}

}  // namespace
}  // namespace ll
