/*
 * Checks full recalculation and linked workbooks against small books built in memory. Each test
 * sets cells through testing::Book and plants the values a file would have stored with setCached.
 * It then recalculates and checks the MatchReport counts, the percent rounding and the per-bucket
 * tallies. It also checks that a supplied FormulaCells list gives what the full scan gives, and
 * runs tables of cases for valuesMatch and functionBucket. The link tests read linked books from
 * Disk, an in-memory map whose reader returns a path's own characters as bytes and whose parser
 * turns those bytes back into the path to find the book.
 */
#include "engine/formula/recalc.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/formula/links.h"
#include "engine/formula/sheet_testing.h"

namespace ll {
namespace {

using testing::Book;
using testing::show;

// b.at resolves a plain or sheet-qualified A1 reference to the sheet and a (row, col) pair;
// callers set the cell first, so the cell already exists here.
void setCached(Book& b, const std::string& ref, Value cached) {
  auto [s, rc] = b.at(ref);
  s->cellMut(rc.first, rc.second)->cached = std::move(cached);
}

TEST(Recalc, MatchReport) {
  // A1 holds only a constant, so nothing is counted: total 0, and a report with nothing to compare
  // reads 100 percent.
  Book empty;
  empty.set("A1", "5");
  MatchReport r = empty.recalc();
  EXPECT_EQ(r.total, 0);
  EXPECT_EQ(r.percent, 100);

  Book b;
  // With A1 = 2: B1 gives 4, B2 gives SUM(2,1) = 3, B3 gives "2x", B4 gives #DIV/0!, and B5 gives
  // 3 against a stored 99.
  b.set("A1", "2").set("B1", "=A1*2").set("B2", "=SUM(A1,1)").set("B3", "=A1&\"x\"").set("B4", "=1/0");
  b.set("B5", "=A1+1");
  setCached(b, "B1", Value::number(4));
  setCached(b, "B2", Value::number(3));
  setCached(b, "B3", Value::text("2x"));
  setCached(b, "B4", Value::number(7));    // computed error, stored number: an error
  setCached(b, "B5", Value::number(99));   // disagrees: mismatched
  // Three of five agree (B1, B2, B3), so percent is 3/5 = 60.
  r = b.recalc();
  EXPECT_EQ(r.total, 5);
  EXPECT_EQ(r.matched, 3);
  EXPECT_EQ(r.errors, 1);
  EXPECT_EQ(r.mismatched, 1);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(r.percent, 60);
  // Only B2 leads with a function; B1, B3, B4 and B5 are operators only and fall in ARITH, where
  // B1 and B3 agree, giving 2 of 4.
  EXPECT_EQ(r.byFunction["SUM"].total, 1);
  EXPECT_EQ(r.byFunction["SUM"].matched, 1);
  EXPECT_EQ(r.byFunction["ARITH"].total, 4);
  EXPECT_EQ(r.byFunction["ARITH"].matched, 2);
  // recalc also leaves its report in the workbook's match field, equal to the one it returned.
  ASSERT_TRUE(b.wb.match);
  EXPECT_EQ(*b.wb.match, r);
}

TEST(Recalc, ThreeOfFourIs75AndPercentRounds) {
  Book b;
  b.set("A1", "=1").set("A2", "=2").set("A3", "=3").set("A4", "=4");
  // A4 computes 4 against a stored 5, so three of four agree: 75.
  for (auto [ref, v] : {std::pair{"A1", 1.0}, {"A2", 2.0}, {"A3", 3.0}, {"A4", 5.0}}) setCached(b, ref, Value::number(v));
  EXPECT_EQ(b.recalc().percent, 75);
  // Two of three: rounded to two decimals.
  b.set("A4", "");
  b.set("A5", "=5");
  // A4 no longer has a formula; A1 to A3 agree and A5 has nothing stored, so it is 3 of 4 again.
  EXPECT_EQ(b.recalc().percent, 75);  // a new formula with no stored value does not match
  // With A3's stored value cleared, its computed 3 no longer agrees with an empty value: 2 of 4 =
  // 50.
  setCached(b, "A3", Value());
  EXPECT_EQ(b.recalc().percent, 50);
  b.set("A5", "");
  // Without A5, 2 of 3 = 66.666…, shown to two decimals as 66.67.
  EXPECT_EQ(b.recalc().percent, 66.67);
}

// Told where the formulas are, recalculation gives what looking through
// every cell gives, whatever the order of the list, with cells named twice
// and cells whose formula has since gone; a list for the wrong number of
// sheets is not trusted.
TEST(Recalc, ListedFormulaCellsGiveWhatTheScanGives) {
  // Each list needs a fresh book, because recalculation writes its computed values into the book
  // it runs on. There are six formulas, and some depend across sheets: C1 reads Data!A2, and
  // Data!B5 reads Sheet1!C1.
  auto make = [] {
    Book b;
    b.set("A1", "3").set("B1", "=A1*2").set("C1", "=B1+Data!A2").set("B2", "=SUM(B1:C1)");
    b.set("Data!A1", "=A2*10").set("Data!A2", "4").set("Data!B5", "=Sheet1!C1&\"x\"");
    b.set("A3", "=1/0");
    setCached(b, "B1", Value::number(6));
    setCached(b, "C1", Value::number(99));
    return b;
  };
  Book scanned = make();
  MatchReport expected = scanned.recalc();
  ASSERT_EQ(expected.total, 6);

  // Pairs are (row, col): {2,2} is B2, {1,3} is C1, {1,2} is B1 and {3,1} is A3; on Data, {5,2} is
  // B5 and {1,1} is A1. Each list puts a cell ahead of one it depends on.
  const std::vector<std::pair<int, int>> sheet1 = {{2, 2}, {1, 3}, {1, 2}, {3, 1}}, data = {{5, 2}, {1, 1}};
  std::vector<FormulaCells> lists = {
      {sheet1, data},
      {{{2, 2}, {1, 2}, {2, 2}, {1, 3}, {3, 1}, {1, 2}}, {{1, 1}, {5, 2}, {5, 2}}},  // named twice
      {{{1, 1}, {1, 2}, {1, 3}, {2, 2}, {3, 1}, {9, 9}}, {{1, 1}, {2, 1}, {5, 2}}},  // and cells without one
      {sheet1},                                                                      // one sheet short
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE("list " + std::to_string(i));
    Book b = make();
    // Every list must give the same report and the same values as the scan; the last one, with a
    // single sheet's list, is ignored in favour of the scan.
    EXPECT_EQ(recalculate(b.wb, lists[i]), expected);
    for (const char* ref : {"B1", "C1", "B2", "A3", "Data!A1", "Data!B5"})
      EXPECT_EQ(b.value(ref), scanned.value(ref)) << ref;
  }
  // C1 = B1 + Data!A2 = 6 + 4 = 10, so Data!B5 is "10x", and B2 = SUM(6, 10) = 16.
  EXPECT_EQ(show(scanned.value("Data!B5")), "\"10x\"");
  EXPECT_EQ(show(scanned.value("B2")), "16");
}

// The cases show how loose the match is. 1000000.001 agrees with 1000000 but 1.001 does not agree
// with 1, so the number tolerance scales with size. Booleans agree with 1 and 0, and false agrees
// with an empty value. Numbers agree with their text in either direction. An empty value agrees
// with empty text but not with 0. Errors agree only with the same error code, never with its text.
// Text compares case-sensitively.
TEST(Recalc, ValuesMatch) {
  struct Case {
    Value computed, stored;
    bool match;
  } cases[] = {
      {Value::number(0.1 + 0.2), Value::number(0.3), true},
      {Value::number(1000000.001), Value::number(1000000), true},
      {Value::number(1.001), Value::number(1), false},
      {Value::boolean(true), Value::number(1), true},
      {Value::boolean(false), Value::number(0), true},
      {Value::boolean(false), Value(), true},
      {Value::boolean(true), Value::text("FALSE"), true},
      {Value::boolean(false), Value::text(""), false},
      {Value::number(5), Value::text("5"), true},
      {Value::text("5"), Value::number(5), true},
      {Value::number(5), Value::text("5x"), false},
      {Value(), Value::text(""), true},
      {Value::text(""), Value(), true},
      {Value::number(0), Value(), false},
      {Value(), Value::number(0), false},
      {Value::text("x"), Value(), false},
      {Value(), Value::text(" "), false},
      {Value::error("#N/A"), Value::error("#N/A"), true},
      {Value::error("#N/A"), Value::error("#REF!"), false},
      {Value::error("#N/A"), Value::text("#N/A"), false},
      {Value::text("abc"), Value::text("abc"), true},
      {Value::text("abc"), Value::text("ABC"), false},
      {Value::number(1e21), Value::text("1e+21"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valuesMatch(c.computed, c.stored), c.match) << show(c.computed) << " vs " << show(c.stored);
}

// A leading function names the bucket whatever its case or leading spaces. A function further in
// names it only for some functions: IFERROR and COUNTIF do, but ROUND and SUMIFS give FUNC.
// COUNTIF wins even though SUM comes first. A lone reference, qualified or not, is REF.
TEST(Recalc, FunctionBuckets) {
  struct Case {
    const char* formula;
    const char* bucket;
  } cases[] = {
      {"SUM(A1:A3)", "SUM"},
      {"  round(A1,0)", "ROUND"},
      {"1+IFERROR(A1,0)", "IFERROR"},
      {"A1+B1", "ARITH"},
      {"A1", "REF"},
      {"Sheet2!A1", "REF"},
      {"1+ROUND(A1,0)", "FUNC"},
      {"1+sum(A1)+countif(A1:A2,1)", "COUNTIF"},
      {"2*SUMIFS(A1)", "FUNC"},
      {"A1&\"x\"", "ARITH"},
  };
  for (const auto& c : cases) EXPECT_EQ(functionBucket(c.formula), c.bucket) << c.formula;
}

// ---- links ----

// Linked workbooks "on disk": path → workbook; the bytes are the path.
struct Disk {
  std::map<std::string, Workbook> files;
  // An unknown path throws, which is how a file that is not on disk looks to the loader.
  FileReader reader() {
    return [this](const std::string& path) {
      if (!files.count(path)) throw std::runtime_error("no such file " + path);
      return std::vector<uint8_t>(path.begin(), path.end());
    };
  }
  WorkbookBytesReader parser() {
    return [this](const std::vector<uint8_t>& bytes, const std::string& name) {
      // The bytes are the path again; the stored book is cloned and given the name the loader asks
      // for.
      Workbook wb = cloneWorkbook(files.at(std::string(bytes.begin(), bytes.end())));
      wb.name = name;
      return wb;
    };
  }
};

// Builds a one-sheet workbook whose sheet is renamed and whose cells are set from text as if
// typed.
Workbook bookWith(const std::string& sheet, const std::vector<std::pair<const char*, const char*>>& cells) {
  Workbook wb = newWorkbook();
  renameSheet(wb, 0, sheet);
  for (auto [ref, text] : cells) {
    CellRef c = parseA1(ref);
    setCellFromText(wb.sheets[0], c.row, c.col, text);
  }
  return wb;
}

TEST(Links, PendingModeKeepsStoredValues) {
  Book b;
  // In pending mode the linked books are not loaded, so formulas that read them keep their stored
  // values.
  b.wb.externalLinks = std::vector<ExternalLink>{{1, "C:\\Data\\Fees.xlsx", "Fees.xlsx", "unknown", std::nullopt}};
  b.wb.externalMode = "pending";
  b.set("A1", "='C:\\Data\\[Fees.xlsx]Summary'!B4*2");
  b.set("A2", "=[Fees.xlsx]Summary!B5");
  b.set("A3", "=1+1");
  setCached(b, "A1", Value::number(84));
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "84");
  // A2 has no stored value to keep, so it shows #N/A.
  EXPECT_EQ(show(b.value("A2")), "#N/A");  // nothing stored
  EXPECT_EQ(show(b.value("A3")), "2");
  // Formulas without links are still recalculated while links are pending.
  b.set("A3", "=2+2");
  b.recalc();
  EXPECT_EQ(show(b.value("A1")), "84");
  EXPECT_EQ(show(b.value("A3")), "4");
}

TEST(Links, ReloadLoadsFilesAndMarksMissingOnes) {
  Disk disk;
  // The link names C:\Data, but a Fees.xlsx in the main workbook's own folder D:\Work is
  // preferred, so B4 reads 21, not -1.
  disk.files["D:\\Work\\Fees.xlsx"] = bookWith("Summary", {{"B4", "21"}, {"C1", "=B4*2"}});
  disk.files["C:\\Data\\Fees.xlsx"] = bookWith("Summary", {{"B4", "-1"}});  // the folder the link names
  Book b;
  b.wb.sourcePath = "D:\\Work\\Main.xlsx";
  b.wb.externalLinks = std::vector<ExternalLink>{{1, "C:\\Data\\Fees.xlsx", "Fees.xlsx", "unknown", std::nullopt},
                                                 {2, "C:\\Data\\Gone.xlsx", "Gone.xlsx", "unknown", std::nullopt}};
  b.wb.externalMode = "pending";
  b.set("A1", "='C:\\Data\\[Fees.xlsx]Summary'!B4*2");
  // The lower-case "summary" still finds the sheet Summary, and C1 is computed inside the loaded
  // book: 21 * 2 = 42.
  b.set("A2", "='C:\\Data\\[Fees.xlsx]summary'!C1");
  b.set("A3", "='C:\\Data\\[Gone.xlsx]Summary'!A1");
  b.set("A4", "=SUM('[Fees.xlsx]Summary'!B1:B9)");
  // A5 names a sheet the linked book lacks, and A6 names the book by link number 1.
  b.set("A5", "='[Fees.xlsx]NoSheet'!A1");
  b.set("A6", "=[1]Summary!B4");
  b.recalc();

  auto links = reloadLinkedWorkbooks(b.wb, disk.reader(), disk.parser());
  ASSERT_EQ(links.size(), 2u);
  // The file next to the workbook wins over the folder the link names.
  EXPECT_EQ(links[0].status, "ok");
  EXPECT_EQ(links[0].resolvedPath, "D:\\Work\\Fees.xlsx");
  EXPECT_EQ(links[1].status, "missing");
  // Reloading switches the workbook to live mode and stores the refreshed link list on it.
  EXPECT_EQ(b.wb.externalMode, "live");
  EXPECT_EQ(*b.wb.externalLinks, links);
  EXPECT_EQ(show(b.value("A1")), "42");
  EXPECT_EQ(show(b.value("A2")), "42");  // linked formulas computed when loaded
  EXPECT_EQ(show(b.value("A3")), "#REF!");
  EXPECT_EQ(show(b.value("A4")), "21");
  EXPECT_EQ(show(b.value("A5")), "#REF!");
  EXPECT_EQ(show(b.value("A6")), "21");

  // Pointing link 1 at another file puts the workbook back in pending mode and marks the links
  // changed. The display name is taken from the new file name, and the status and resolved path
  // are reset.
  setLinkTarget(b.wb, 1, "E:\\Other\\Rates.xlsx");
  EXPECT_EQ(b.wb.externalMode, "pending");
  EXPECT_TRUE(b.wb.externalLinksDirty);
  EXPECT_EQ((*b.wb.externalLinks)[0].displayName, "Rates.xlsx");
  EXPECT_EQ((*b.wb.externalLinks)[0].status, "unknown");
  EXPECT_FALSE((*b.wb.externalLinks)[0].resolvedPath);
}

TEST(Links, ReadLinkedCellWithoutBooksIsRef) {
  Workbook wb = newWorkbook();
  ExternalBookRef ext{"Fees.xlsx", std::nullopt, std::nullopt};
  // No linked books are loaded yet, so reading one is a formula error.
  EXPECT_THROW(readLinkedCell(wb, ext, "Summary", 1, 1), FormulaError);
  wb.externalBooks["/x/Fees.xlsx"] = std::make_shared<const Workbook>(bookWith("Summary", {{"A1", "3"}}));
  // The book is found by its file name under the key /x/Fees.xlsx, and the sheet name matches in
  // any case; a cell past the book's data reads as empty.
  EXPECT_EQ(show(readLinkedCell(wb, ext, "SUMMARY", 1, 1)), "3");
  EXPECT_EQ(show(readLinkedCell(wb, ext, "Summary", 9, 9)), "(empty)");
  // A path written with backslashes and in another case still finds the book stored under
  // /x/Fees.xlsx.
  ExternalBookRef byPath{"", std::string("\\x\\FEES.xlsx"), std::nullopt};
  EXPECT_EQ(show(readLinkedCell(wb, byPath, "Summary", 1, 1)), "3");
}

TEST(Links, FormulaFormsRoundTrip) {
  // The file form names books by link number ([1]); the model form writes the folder, [file] and
  // sheet inside quotes. A plain Sheet2!B2 is left unchanged.
  std::vector<ExternalLink> links = {{1, "C:\\Data\\Book.xlsx", "Book.xlsx", "unknown", std::nullopt},
                                     {2, "Rates.xlsx", "Rates.xlsx", "unknown", std::nullopt},
                                     {3, "/srv/share/Plan.xlsx", "Plan.xlsx", "unknown", std::nullopt}};
  struct Case {
    const char* file;
    const char* model;
  } cases[] = {
      {"'[1]Sheet1'!A1", "'C:\\Data\\[Book.xlsx]Sheet1'!A1"},
      {"[1]Sheet1!$A$1:B2+1", "'C:\\Data\\[Book.xlsx]Sheet1'!$A$1:B2+1"},
      {"SUM('[2]Rates'!C3,[3]Q1!A1)", "SUM('[Rates.xlsx]Rates'!C3,'/srv/share/[Plan.xlsx]Q1'!A1)"},
      {"A1+Sheet2!B2", "A1+Sheet2!B2"},
  };
  for (const auto& c : cases) {
    std::string model = linkedRefsToNames(c.file, links);
    EXPECT_EQ(model, c.model) << c.file;
    std::string back = linkedRefsToNumbers(model, links);
    // Converting names to numbers and back gives the model form again.
    EXPECT_EQ(linkedRefsToNames(back, links), c.model) << back;
  }
  EXPECT_EQ(linkedRefsToNumbers("'C:\\Data\\[Book.xlsx]Sheet1'!A1", links), "'[1]Sheet1'!A1");
  // The numbers form always quotes the sheet part, and the leading "=" is kept.
  EXPECT_EQ(linkedRefsToNumbers("=[1]Rates!C3", links), "='[1]Rates'!C3");
}

TEST(Links, CollectAndFindOrAdd) {
  std::vector<ExternalLink> links = {{1, "C:\\Data\\Book.xlsx", "Book.xlsx", "unknown", std::nullopt}};
  Book b;
  // book.xlsx matches the known link Book.xlsx in spite of case, so no new entry is made for it.
  b.set("A1", "='C:\\Data\\[book.xlsx]S'!A1");            // known, by name
  b.set("A2", "='D:\\New\\[Other.xlsx]S'!A1+[Third.xlsx]T!B2");
  b.set("A3", "=A1");
  // The two new files get the next indexes in order of appearance. A reference written with a
  // folder targets the folder plus the file name; one without a folder targets just the file name.
  auto all = collectLinks(b.wb.sheets, links);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].index, 2);
  EXPECT_EQ(all[1].displayName, "Other.xlsx");
  EXPECT_EQ(all[1].target, "D:\\New\\Other.xlsx");
  EXPECT_EQ(all[2].displayName, "Third.xlsx");
  EXPECT_EQ(all[2].target, "Third.xlsx");
  EXPECT_EQ(links.size(), 1u);  // the given list is left alone

  std::vector<ExternalLink> list;
  // A reference by index alone, with an empty list, adds an entry whose display name is
  // Book1.xlsx.
  ExternalBookRef byIndex{"", std::nullopt, 4};
  EXPECT_EQ(findOrAddLink(list, byIndex).displayName, "Book1.xlsx");
  ExternalBookRef byPath{"", std::string("file:///C:/x/y.xlsx"), std::nullopt};
  // A file URL and the same path written with backslashes in another case find one entry, so the
  // list ends with two.
  EXPECT_EQ(findOrAddLink(list, byPath).index, 2);
  ExternalBookRef samePath{"", std::string("C:\\X\\Y.xlsx"), std::nullopt};
  EXPECT_EQ(findOrAddLink(list, samePath).index, 2);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace ll
