/*
 * Tests the address helpers with Google Test, mostly through tables of inputs and expected results
 * that a loop compares one by one, tagging each failure with its input. The cases pin down edge
 * behavior: column letters round-tripping through bijective base 26, references with row 0 or too
 * many letters being refused, quoted and bracketed prefixes, link path candidates, scanner offsets
 * counted from the full formula, and how the pixel conversions round.
 */
#include "engine/model/address.h"

#include <gtest/gtest.h>

#include <array>

namespace ll {
namespace {

TEST(Address, ColumnLettersRoundTrip) {
  struct Case {
    int col;
    const char* letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {18278, "ZZZ"}};
  // 703 is the first three-letter column: ZZ is 26*26+26 = 702, and one more gives AAA.
  for (const auto& c : cases) {
    EXPECT_EQ(colToLetters(c.col), c.letters) << c.col;
    EXPECT_EQ(lettersToCol(c.letters), c.col) << c.letters;
  }
  // Columns below 1 have no letters, and empty letters read back as column 0.
  EXPECT_EQ(colToLetters(0), "");
  EXPECT_EQ(colToLetters(-5), "");
  EXPECT_EQ(lettersToCol("zz"), 702);
  EXPECT_EQ(lettersToCol(""), 0);
}

TEST(Address, LettersToColRejectsNonLetters) {
  // Each text holds a character other than an ASCII letter, a multi-byte one included, and the
  // message repeats the input after "Bad column ".
  for (const char* bad : {"A1", "$A", "Ä", " A"}) {
    try {
      lettersToCol(bad);
      FAIL() << bad;
    } catch (const AddressError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Bad column ") + bad);
    }
  }
}

TEST(Address, CellKeyAndQualifiedKey) {
  EXPECT_EQ(cellKey(3, 2), "B3");
  EXPECT_EQ(cellKey(1, 703), "AAA1");
  EXPECT_EQ(qualifiedKey("Data", 3, 2), "Data!B3");
  EXPECT_EQ(qualifiedKey("My Sheet", 1, 1), "My Sheet!A1");
  EXPECT_EQ(parseCellKey("b3"), std::make_pair(3, 2));
  // Cell keys take no '$' and need both letters and a row of at least 1.
  EXPECT_FALSE(parseCellKey("$B$3"));
  EXPECT_FALSE(parseCellKey("B"));
  EXPECT_FALSE(parseCellKey("3"));
  EXPECT_FALSE(parseCellKey("B0"));
}

TEST(Address, TryParseA1) {
  struct Case {
    const char* text;
    std::optional<CellRef> expected;
  } cases[] = {
      {"A1", CellRef{1, 1, false, false}},
      {"  $b$7  ", CellRef{7, 2, true, true}},
      {"$C10", CellRef{10, 3, false, true}},
      {"C$10", CellRef{10, 3, true, false}},
      {"A007", CellRef{7, 1, false, false}},
      {"zzz1", CellRef{1, 18278, false, false}},
      {"ABCD1", std::nullopt},
      {"A", std::nullopt},
      {"1", std::nullopt},
      {"A1B", std::nullopt},
      {"$$A1", std::nullopt},
      {"A-1", std::nullopt},
      {"", std::nullopt},
      // Row 0 matches the pattern but names no cell.
      {"A0", std::nullopt},
      {"A99999999999", std::nullopt},
  };
  // A007 shows that leading zeros are accepted, ZZZ reaches 17576+676+26 = 18278, and A99999999999
  // goes past INT_MAX and is refused.
  for (const auto& c : cases) EXPECT_EQ(tryParseA1(c.text), c.expected) << c.text;
}

TEST(Address, ParseA1FailsWithTheGivenText) {
  EXPECT_EQ(parseA1("d4"), (CellRef{4, 4, false, false}));
  try {
    parseA1(" nope ");
    FAIL();
  } catch (const AddressError& e) {
    // The message keeps the untrimmed input, which is why two spaces follow the colon.
    EXPECT_STREQ(e.what(), "Bad A1 ref:  nope ");
  }
}

TEST(Address, SplitSheetPrefix) {
  struct Case {
    const char* text;
    std::optional<std::string> sheet;
    std::string rest;
  } cases[] = {
      {"'It''s'!C2", "It's", "C2"},
      {"Data!A1:B2", "Data", "A1:B2"},
      {"A1", std::nullopt, "A1"},
      {"'My Sheet'!$C$2", "My Sheet", "$C$2"},
      {"!A1", std::nullopt, "!A1"},
      {"  Data!B2  ", "Data", "B2"},
      {"'unterminated!A1", "'unterminated", "A1"},
  };
  // 'unterminated!A1 has no "'!", so the unquoted rule splits at '!' and the quote stays in the
  // sheet name; !A1 is not split because its '!' comes first.
  for (const auto& c : cases) {
    SheetSplit s = splitSheetPrefix(c.text);
    EXPECT_EQ(s.sheet, c.sheet) << c.text;
    EXPECT_EQ(s.rest, c.rest) << c.text;
  }
}

TEST(Address, ParseBookPrefix) {
  struct Case {
    const char* text;
    std::string sheet;
    std::optional<ExternalBookRef> external;
  } cases[] = {
      {"[2]Rates", "Rates", ExternalBookRef{"", std::nullopt, 2}},
      {"C:\\Data\\[Fees.xlsx]Summary", "Summary", ExternalBookRef{"Fees.xlsx", "C:\\Data\\Fees.xlsx", std::nullopt}},
      {"[Fees.xlsx]Summary", "Summary", ExternalBookRef{"Fees.xlsx", std::nullopt, std::nullopt}},
      {"Plain Sheet", "Plain Sheet", std::nullopt},
      {"[]Sheet", "[]Sheet", std::nullopt},
      {"/home/u/[a b.xlsx]S 1", "S 1", ExternalBookRef{"a b.xlsx", "/home/u/a b.xlsx", std::nullopt}},
  };
  // []Sheet has an empty bracket, so no book is found; the path form keeps the spaces in both the
  // file and sheet names.
  for (const auto& c : cases) {
    BookPrefix b = parseBookPrefix(c.text);
    EXPECT_EQ(b.sheet, c.sheet) << c.text;
    EXPECT_EQ(b.external, c.external) << c.text;
  }
}

TEST(Address, Paths) {
  EXPECT_EQ(baseName("C:\\Data\\Fees.xlsx"), "Fees.xlsx");
  EXPECT_EQ(baseName("/a/b/c.xlsx"), "c.xlsx");
  EXPECT_EQ(baseName("c.xlsx"), "c.xlsx");
  EXPECT_EQ(dirName("C:\\Data\\Fees.xlsx"), "C:\\Data");
  EXPECT_EQ(dirName("c.xlsx"), "");
  // The %20 is decoded, and the slash before the drive letter is dropped.
  EXPECT_EQ(normalizeLinkPath(" file:///C:/x/my%20y.xlsx "), "C:/x/my y.xlsx");
  EXPECT_EQ(normalizeLinkPath("FILE:///home/u/a.xlsx"), "/home/u/a.xlsx");
  EXPECT_EQ(normalizeLinkPath("file:relative.xlsx"), "file:relative.xlsx");  // only "file://" is removed
  EXPECT_EQ(normalizeLinkPath("Fees.xlsx"), "Fees.xlsx");
  // %zz is not valid hex, so it passes through unchanged.
  EXPECT_EQ(normalizeLinkPath("file:///bad%zz"), "/bad%zz");
  struct Abs {
    const char* text;
    bool absolute;
  } abs[] = {{"C:\\x", true}, {"c:/x", true},        {"/x", true},         {"\\\\server\\share", true},
             {"x.xlsx", false}, {"C:x", false}, {"file:///D:/y", true}, {"..\\x", false}};
  // C:x has no separator after the colon and is not absolute; a file URL is judged after it is
  // normalized.
  for (const auto& a : abs) EXPECT_EQ(isAbsolutePath(a.text), a.absolute) << a.text;
  EXPECT_EQ(joinPath("C:\\Data\\", "\\Fees.xlsx"), "C:\\Data\\Fees.xlsx");
  EXPECT_EQ(joinPath("/home/u//", "a.xlsx"), "/home/u/a.xlsx");
  // A dir that holds both kinds of separator is joined with '/'.
  EXPECT_EQ(joinPath("C:\\Data/x", "a.xlsx"), "C:\\Data/x/a.xlsx");
  EXPECT_EQ(joinPath("", "a.xlsx"), "a.xlsx");
}

TEST(Address, LinkCandidatePaths) {
  using V = std::vector<std::string>;
  // The folder candidate and the bare name would each appear twice, and the repeats are dropped,
  // which leaves two paths.
  EXPECT_EQ(linkCandidatePaths(std::string("D:\\Work\\Main.xlsx"), "Fees.xlsx"), (V{"D:\\Work\\Fees.xlsx", "Fees.xlsx"}));
  EXPECT_EQ(linkCandidatePaths(std::nullopt, "file:///C:/x/y.xlsx"), (V{"C:/x/y.xlsx", "y.xlsx"}));
  EXPECT_EQ(linkCandidatePaths(std::string("/w/Main.xlsx"), "sub/Fees.xlsx"),
            (V{"/w/Fees.xlsx", "/w/sub/Fees.xlsx", "sub/Fees.xlsx", "Fees.xlsx"}));
  EXPECT_EQ(linkCandidatePaths(std::string("/w/Main.xlsx"), "/other/Fees.xlsx"),
            (V{"/w/Fees.xlsx", "/other/Fees.xlsx", "Fees.xlsx"}));
  // An empty target gives only empty candidates, and all of them are skipped.
  EXPECT_EQ(linkCandidatePaths(std::nullopt, ""), V{});
}

TEST(Address, ExternalReferences) {
  ExternalBookRef fees{"Fees.xlsx", "C:\\Data\\Fees.xlsx", std::nullopt};
  EXPECT_EQ(externalSheetPrefix(fees, "Summary"), "C:\\Data\\[Fees.xlsx]Summary");
  EXPECT_EQ(externalCellRef(fees, "Summary", "B4"), "'C:\\Data\\[Fees.xlsx]Summary'!B4");
  EXPECT_EQ(externalSheetPrefix(ExternalBookRef{"", "/home/u/a.xlsx", std::nullopt}, "S"), "/home/u/[a.xlsx]S");
  EXPECT_EQ(externalSheetPrefix(ExternalBookRef{"a.xlsx", std::nullopt, std::nullopt}, "S"), "[a.xlsx]S");
  // Quotes in both the book and the sheet are doubled inside the outer quotes.
  EXPECT_EQ(externalCellRef(ExternalBookRef{"Bob's.xlsx", std::nullopt, std::nullopt}, "It's", "A1"),
            "'[Bob''s.xlsx]It''s'!A1");
}

TEST(Address, ScanReferencesFindsRangesAndQualifiedCells) {
  auto refs = scanReferences("=SUM(A1:B3)+'My Sheet'!$C$2&\"D4\"");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].text, "A1:B3");
  // Offsets count the leading '=': A1 starts at index 4 after it, so start is 5, and end is 5 plus
  // the five characters of A1:B3.
  EXPECT_EQ(refs[0].start, 5u);
  EXPECT_EQ(refs[0].end, 10u);
  EXPECT_EQ((std::array{refs[0].r1, refs[0].c1, refs[0].r2, refs[0].c2}), (std::array{1, 1, 3, 2}));
  EXPECT_FALSE(refs[0].sheet);
  EXPECT_EQ(refs[1].text, "'My Sheet'!$C$2");
  EXPECT_EQ(refs[1].sheet, "My Sheet");
  // The quoted reference starts at index 11 after '=' and spans 15 characters, so it ends at 27.
  EXPECT_EQ(refs[1].start, 12u);
  EXPECT_EQ(refs[1].end, 27u);
  EXPECT_EQ((std::array{refs[1].r1, refs[1].c1}), (std::array{2, 3}));
}

TEST(Address, ScanReferencesTable) {
  struct Expect {
    std::string text;
    int r1, c1, r2, c2;
    std::optional<std::string> sheet, book;
  };
  struct Case {
    const char* formula;
    std::vector<Expect> refs;
  } cases[] = {
      {"=B10:A2", {{"B10:A2", 2, 1, 10, 2, std::nullopt, std::nullopt}}},
      {"A1+b2", {{"A1", 1, 1, 1, 1, std::nullopt, std::nullopt}, {"b2", 2, 2, 2, 2, std::nullopt, std::nullopt}}},
      {"=Data!C3*2", {{"Data!C3", 3, 3, 3, 3, "Data", std::nullopt}}},
      {"=[2]Rates!A1", {{"[2]Rates!A1", 1, 1, 1, 1, "Rates", std::nullopt}}},
      {"='C:\\D\\[Fees.xlsx]Sum'!B4", {{"'C:\\D\\[Fees.xlsx]Sum'!B4", 4, 2, 4, 2, "Sum", "Fees.xlsx"}}},
      {"=[Fees.xlsx]Summary!A1:A3", {{"[Fees.xlsx]Summary!A1:A3", 1, 1, 3, 1, "Summary", "Fees.xlsx"}}},
      {"=\"A1\"&\"x\"\"B2\"\"\"", {}},
      {"=SUM(1,2)", {}},
      {"=A0+A01", {}},
      // The scan steps one letter at a time, so a run of four letters yields its last three.
      {"=ABCD1", {{"BCD1", 1, 1434, 1, 1434, std::nullopt, std::nullopt}}},
  };
  // BCD reads 2*676 + 3*26 + 4 = 1434. A0 and A01 yield nothing because a row must start with 1 to
  // 9, and text inside string literals is skipped even with doubled quotes.
  for (const auto& c : cases) {
    auto refs = scanReferences(c.formula);
    ASSERT_EQ(refs.size(), c.refs.size()) << c.formula;
    for (size_t i = 0; i < refs.size(); ++i) {
      const Expect& e = c.refs[i];
      EXPECT_EQ(refs[i].text, e.text) << c.formula;
      EXPECT_EQ((std::array{refs[i].r1, refs[i].c1, refs[i].r2, refs[i].c2}), (std::array{e.r1, e.c1, e.r2, e.c2}))
          << c.formula;
      EXPECT_EQ(refs[i].sheet, e.sheet) << c.formula;
      EXPECT_EQ(refs[i].book, e.book) << c.formula;
      std::string f = c.formula;
      // Each offset pair must cut the reported text out of the original formula, '=' included.
      EXPECT_EQ(f.substr(refs[i].start, refs[i].end - refs[i].start), e.text) << c.formula;
    }
  }
}

TEST(Address, ScanReferencesReportsExternalIndex) {
  auto refs = scanReferences("=[3]S!B2");
  ASSERT_EQ(refs.size(), 1u);
  ASSERT_TRUE(refs[0].external);
  EXPECT_EQ(refs[0].external->index, 3);
  EXPECT_EQ(refs[0].external->file, "");
  // A workbook named only by number has no file or path, so book stays empty.
  EXPECT_FALSE(refs[0].book);
}

TEST(Address, ParseGoToText) {
  struct Case {
    const char* text;
    std::optional<GoToTarget> expected;
  } cases[] = {
      {"$F$30", GoToTarget{30, 6, std::nullopt, std::nullopt}},
      {"B5:A1", GoToTarget{5, 2, 1, 1}},
      {"b5:nope", GoToTarget{5, 2, std::nullopt, std::nullopt}},
      {"hello", std::nullopt},
      {"  ", std::nullopt},
      {"$", std::nullopt},
  };
  // b5:nope keeps the first cell because a failed second part is ignored, and B5:A1 keeps its
  // corners unordered.
  for (const auto& c : cases) EXPECT_EQ(parseGoToText(c.text), c.expected) << c.text;
}

TEST(Address, UnitConversions) {
  // (256*8.43+18)/256*7 is about 59.5 and 10 gives about 70.5; both are floored.
  EXPECT_EQ(colWidthToPx(8.43), 59);
  EXPECT_EQ(colWidthToPx(10), 70);
  EXPECT_EQ(colWidthToPx(0), 0);
  EXPECT_EQ(pointsToPx(15), 20);
  EXPECT_EQ(pointsToPx(0), 0);
  // 12.75 points is exactly 17 pixels, and adding 0.5 before the floor keeps it at 17.
  EXPECT_EQ(pointsToPx(12.75), 17);
}

TEST(Address, RangesAndTrim) {
  EXPECT_EQ(rangeText(RangeRect{3, 3, 1, 1}), "A1:C3");
  EXPECT_EQ(rangeText(RangeRect{2, 2, 2, 2}), "B2");
  EXPECT_EQ(parseRangeText("C3:A1"), (RangeRect{1, 1, 3, 3}));
  EXPECT_EQ(parseRangeText("$B$2"), (RangeRect{2, 2, 2, 2}));
  EXPECT_FALSE(parseRangeText("A1:"));
  EXPECT_FALSE(parseRangeText("Sheet1!A1"));
  EXPECT_TRUE((RangeRect{3, 3, 1, 1}).contains(2, 2));
  // The rectangles share only the cell B2, which counts as intersecting; in the next check, rows 3
  // to 4 miss rows 1 to 2.
  EXPECT_TRUE((RangeRect{1, 1, 2, 2}).intersects(RangeRect{4, 4, 2, 2}));
  EXPECT_FALSE((RangeRect{1, 1, 2, 2}).intersects(RangeRect{3, 1, 4, 4}));
  // The leading no-break space and the trailing ideographic space are stripped along with the
  // ASCII white space, while the inner space stays.
  EXPECT_EQ(trim("\xC2\xA0 x y\t\n\xE3\x80\x80"), "x y");
  // U+202F is a three-byte space at the end, removed whole by the backward scan.
  EXPECT_EQ(trim(" \xE2\x80\xAF"), "");
}

}  // namespace
}  // namespace ll
