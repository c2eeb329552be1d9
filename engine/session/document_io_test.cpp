// Opening and saving through the session, as the binding and the CLI do.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/session/session.h"

namespace ll {
namespace {

// Types text into the first sheet the way a user would, through the command path.
void type(Session& s, const char* ref, const char* text) {
  s.run(json{{"op", "setCellFromText"}, {"ref", ref}, {"text", text}});
}

// Null for a position with no cell on the first sheet.
json valueAt(const Session& s, int row, int col) {
  const Cell* c = s.workbook().sheets[0].cell(row, col);
  return c ? valueToJson(c->value) : json(nullptr);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DocumentIo, PackageBytesBecomeTheSourceOnlyWhenMarkedSaved) {
  Session s;
  type(s, "A1", "41");
  type(s, "A2", "=A1+1");
  const std::string path = "/data/books/Budget.xlsx";
  auto bytes = s.packageBytes(path);
  ASSERT_TRUE(bytes && !bytes->empty());
  EXPECT_TRUE(s.workbook().dirty);  // nothing changes before the bytes reached the file
  // A wrong path is refused without using up the pending bytes, so the correct path still succeeds
  // next.
  EXPECT_FALSE(s.markSaved("/data/books/Other.xlsx"));
  EXPECT_TRUE(s.markSaved(path));
  EXPECT_FALSE(s.workbook().dirty);
  EXPECT_EQ(s.workbook().name, "Budget.xlsx");
  EXPECT_EQ(s.workbook().sourcePath, path);
  ASSERT_TRUE(s.workbook().sourceBytes);
  EXPECT_EQ(*s.workbook().sourceBytes, *bytes);
  EXPECT_FALSE(s.markSaved(path));  // those bytes were used up

  Session t;
  // The saved bytes reopen in a fresh session with their one formula fully matched and no undo
  // history.
  OpenReport r = t.openPackage(bytes, "Budget.xlsx", path);
  EXPECT_EQ(r.sheets, 1u);
  EXPECT_EQ(r.formulas, 1);
  EXPECT_EQ(r.percent, 100);
  EXPECT_EQ(valueAt(t, 2, 1), 42);
  EXPECT_FALSE(t.canUndo());
  EXPECT_EQ(openReportToJson(r),
            json::parse(R"({"ok":true,"sheets":1,"formulas":1,"percent":100.0,"links":0})"));
}

// Failed opens, by bad bytes or a missing file, leave the current document and its undo history in
// place.
TEST(DocumentIo, UnreadableInputKeepsTheDocument) {
  Session s;
  type(s, "A1", "keep");
  auto garbage =
      std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'n', 'o', 't', ' ', 'z', 'i', 'p'});
  EXPECT_ANY_THROW(s.openPackage(garbage, "Bad.xlsx"));
  EXPECT_THROW(s.openFile(::testing::TempDir() + "ll_no_such_file.xlsx"), CommandError);
  EXPECT_EQ(valueAt(s, 1, 1), "keep");
  EXPECT_TRUE(s.canUndo());
}

TEST(DocumentIo, OpensTextAndSavesPackagesAndCsv) {
  const std::string dir = ::testing::TempDir();
  writeText(dir + "ll_prices.csv", "item,price\r\n\"tea, green\",2.5\r\n");
  Session s;
  OpenReport r = s.openFile(dir + "ll_prices.csv");
  EXPECT_EQ(r.sheets, 1u);
  EXPECT_EQ(s.workbook().name, "ll_prices.xlsx");
  EXPECT_EQ(valueAt(s, 2, 1), "tea, green");
  EXPECT_EQ(valueAt(s, 2, 2), 2.5);
  type(s, "C2", "=B2*2");
  // Row 1 gets a trailing comma because column C is in use but C1 is empty.
  EXPECT_EQ(s.csvText(0), "item,price,\r\n\"tea, green\",2.5,5\r\n");

  s.saveAs(dir + "ll_prices_out.csv");
  EXPECT_EQ(readText(dir + "ll_prices_out.csv"), s.csvText(0));
  EXPECT_TRUE(s.workbook().dirty);  // a CSV copy is not a save of the document
  s.saveAs(dir + "ll_prices_out.xlsx");
  EXPECT_FALSE(s.workbook().dirty);
  EXPECT_EQ(s.workbook().name, "ll_prices_out.xlsx");
  // Only .xlsx, .xlsm and .csv names are written.
  EXPECT_THROW(s.saveAs(dir + "ll_prices_out.txt"), CommandError);
  EXPECT_THROW(s.csvText(3), CommandError);

  Session t;
  t.openFile(dir + "ll_prices_out.xlsx");
  EXPECT_EQ(valueAt(t, 2, 3), 5);
}

TEST(DocumentIo, NewDocuments) {
  Session s;
  type(s, "A1", "x");
  // newBlank drops the typed document and its undo history and starts a dirty Untitled.xlsx.
  s.newBlank();
  EXPECT_EQ(s.workbook().name, "Untitled.xlsx");
  EXPECT_TRUE(s.workbook().dirty);
  EXPECT_FALSE(s.canUndo());
  EXPECT_THROW(s.newFromTemplate("no-such-template"), CommandError);
}

}  // namespace
}  // namespace ll
