// Charts survive saving: quick charts are written in both save strategies,
// file charts follow moved cells and renamed sheets, duplicated sheets get
// charts of their own, and removed charts leave the file. Untouched chart
// parts keep their bytes.
#include <gtest/gtest.h>

#include <map>

#include "engine/session/session.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace ll {
namespace {

using Entries = std::map<std::string, std::string>;

// Reads every entry of a zip package into a map from entry name to contents, so tests can look
// parts up by name; indexing a name that is not there yields an empty string rather than throwing,
// so a part that vanished shows up as a mismatch in the byte comparisons below.
Entries entriesOf(const std::vector<uint8_t>& bytes) {
  ZipReader zip(bytes);
  Entries out;
  for (const auto& e : zip.entries()) out[e.name] = zip.read(e);
  return out;
}

// Reads a workbook from the xlsx test data directory under LL_SOURCE_DIR; the tests dereference
// its sourceBytes, so a fixture read this way carries the file's own bytes.
Workbook fixture(const std::string& name) {
  return readWorkbookFile(std::string(LL_SOURCE_DIR) + "/engine/xlsx/testdata/" + name);
}

// Saves the session's workbook the way the shell does and reads the bytes back.
Workbook saveAndRead(Session& s, std::vector<uint8_t>* bytesOut = nullptr) {
  // The bytes go into a shared pointer because markSaved takes them shared; the optional copy for
  // the caller is taken first, and the read back uses its own name so the returned Workbook is
  // separate from the session's.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(writeWorkbook(s.workbook()));
  if (bytesOut) *bytesOut = *bytes;
  // After markSaved the tests expect the session's charts to carry an anchorIndex, so a later save
  // treats them as charts already in the file.
  s.markSaved(bytes, s.workbook().name, std::nullopt);
  return readWorkbook(*bytes, "saved.xlsx");
}

void typeTable(Session& s, const std::string& sheet) {
  // Twelve cells of a three-column table; B3 holds "$1,200" so a test can check that the chart
  // cache holds the parsed number 1200, not the typed text.
  const char* cells[][2] = {{"A1", "Month"}, {"B1", "Sales"}, {"C1", "Cost"}, {"A2", "Jan"}, {"B2", "10"},
                            {"C2", "4"},     {"A3", "Feb"},   {"B3", "$1,200"}, {"C3", "5"}, {"A4", "Mar"},
                            {"B4", "30"},    {"C4", "6"}};
  for (auto& c : cells) s.run({{"op", "setCellFromText"}, {"sheet", sheet}, {"ref", c[0]}, {"text", c[1]}});
}

// Compares charts pairwise by index, first by count, then type, anchor corners and each series'
// title, category and value references; a series colour is only checked when the model sets one,
// and case is ignored.
void expectSameCharts(const Sheet& saved, const Sheet& model) {
  ASSERT_EQ(saved.charts.size(), model.charts.size()) << saved.name;
  for (size_t i = 0; i < saved.charts.size(); ++i) {
    const ChartModel& a = saved.charts[i];
    const ChartModel& b = model.charts[i];
    // A model type of "unknown" is expected to come back as "column".
    EXPECT_EQ(a.type, b.type == "unknown" ? "column" : b.type) << saved.name << " " << i;
    EXPECT_EQ(a.from, b.from) << saved.name << " " << i;
    EXPECT_EQ(a.to, b.to) << saved.name << " " << i;
    ASSERT_EQ(a.series.size(), b.series.size());
    for (size_t k = 0; k < a.series.size(); ++k) {
      EXPECT_EQ(a.series[k].titleRef, b.series[k].titleRef);
      EXPECT_EQ(a.series[k].catRef, b.series[k].catRef);
      EXPECT_EQ(a.series[k].valRef, b.series[k].valRef);
      if (b.series[k].color) EXPECT_EQ(toUpper(*a.series[k].color), toUpper(*b.series[k].color));
    }
  }
}

// No chart part, no content type of one and no relationship to one.
void expectNoChartParts(const Entries& parts) {
  // Any entry under xl/charts/ fails, and so does any relationship or content-types entry that
  // still mentions charts/chart, which catches references left pointing at removed parts.
  for (const auto& [name, text] : parts) {
    EXPECT_EQ(name.find("xl/charts/"), std::string::npos) << name;
    if (name.ends_with(".rels") || name == "[Content_Types].xml")
      EXPECT_EQ(text.find("charts/chart"), std::string::npos) << name;
  }
}

// No file was loaded, so the first save writes a whole new package; the test then saves again to
// check that charts written once are kept byte for byte.
TEST(ChartSave, QuickChartsInANewPackageReadBack) {
  Session s;
  typeTable(s, "Sheet1");
  s.run({{"op", "addQuickChart"}, {"range", "A1:B4"}});
  s.run({{"op", "addQuickChart"}, {"range", "A1:C4"}});  // two series, moved off the first
  s.run({{"op", "insertSheet"}});
  std::string second = s.workbook().sheets[1].name;
  // Sixteen square numbers in column A, for which the quick chart picks a line chart, as asserted
  // just below.
  for (int r = 1; r <= 16; ++r)
    s.run({{"op", "setCellFromText"}, {"sheet", second}, {"ref", "A" + std::to_string(r)}, {"text", std::to_string(r * r)}});
  s.run({{"op", "addQuickChart"}, {"sheet", second}, {"range", "A1:A16"}});
  ASSERT_EQ(s.workbook().sheets[1].charts[0].type, "line");
  // No source bytes: this session never loaded a file.
  ASSERT_FALSE(s.workbook().sourceBytes);

  std::vector<uint8_t> bytes;
  Workbook back = saveAndRead(s, &bytes);
  expectSameCharts(back.sheets[0], s.workbook().sheets[0]);
  expectSameCharts(back.sheets[1], s.workbook().sheets[1]);
  // Backs the note on the second chart: the two quick charts on the first sheet must not share an
  // anchor corner.
  EXPECT_NE(s.workbook().sheets[0].charts[0].from, s.workbook().sheets[0].charts[1].from);
  // The cached values are those of the cells.
  Entries parts = entriesOf(bytes);
  ASSERT_TRUE(parts.count("xl/charts/chart1.xml"));
  // "$1,200" typed in B3 must be cached as 1200, and "Feb" must appear as a category value.
  EXPECT_NE(parts["xl/charts/chart1.xml"].find("<c:v>1200</c:v>"), std::string::npos);
  EXPECT_NE(parts["xl/charts/chart1.xml"].find("<c:v>Feb</c:v>"), std::string::npos);

  // The saved charts are now the file's: saving again adds nothing.
  for (const ChartModel& ch : s.workbook().sheets[0].charts) EXPECT_TRUE(ch.anchorIndex);
  // An unrelated edit, so the second save has something to write while every chart and drawing
  // part must stay as it was.
  s.run({{"op", "setCellFromText"}, {"ref", "D9"}, {"text", "x"}});
  std::vector<uint8_t> again;
  Workbook twice = saveAndRead(s, &again);
  expectSameCharts(twice.sheets[0], s.workbook().sheets[0]);
  Entries parts2 = entriesOf(again);
  for (const auto& [name, text] : parts)
    if (name.find("chart") != std::string::npos || name.find("drawing") != std::string::npos)
      EXPECT_EQ(parts2[name], text) << name;
}

// The typed workbook is written and loaded back first so it has source bytes; the quick chart then
// lands on a sheet with no drawing, so the save must add a drawing element to the sheet and a
// content type for the chart part.
TEST(ChartSave, PatchAddsADrawingToASheetWithoutOne) {
  Session s;
  typeTable(s, "Sheet1");
  auto first = std::make_shared<const std::vector<uint8_t>>(writeWorkbook(s.workbook()));
  s.load(readWorkbook(*first, "plain.xlsx"));
  ASSERT_TRUE(s.workbook().sourceBytes);
  s.run({{"op", "addQuickChart"}, {"range", "A1:C4"}});
  std::vector<uint8_t> bytes;
  Workbook back = saveAndRead(s, &bytes);
  expectSameCharts(back.sheets[0], s.workbook().sheets[0]);
  Entries parts = entriesOf(bytes);
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find("<drawing "), std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("/xl/charts/chart1.xml"), std::string::npos);

  // Undo, save: the chart leaves the file again.
  s.undo();
  // Undo removes the quick chart from the model, and the next save must leave no chart on the
  // sheet.
  Workbook undone = saveAndRead(s);
  EXPECT_TRUE(undone.sheets[0].charts.empty());
}

TEST(ChartSave, PatchKeepsExcelChartPartsAndAppendsToTheirDrawing) {
  Workbook wb = fixture("openpyxl_styles.xlsx");
  // Copied before the workbook is moved into the Session, because the moved-from workbook is not
  // used afterwards.
  const std::vector<uint8_t> source = *wb.sourceBytes;
  Entries before = entriesOf(source);
  std::vector<ChartModel> fileCharts = wb.sheets[0].charts;
  ASSERT_EQ(fileCharts.size(), 1u);
  Session s(std::move(wb));

  // An edit that does not touch charts keeps every drawing and chart part.
  s.run({{"op", "setCellFromText"}, {"ref", "F20"}, {"text", "note"}});
  std::vector<uint8_t> bytes;
  saveAndRead(s, &bytes);
  Entries after = entriesOf(bytes);
  for (const auto& [name, text] : before)
    if (name.find("chart") != std::string::npos || name.find("drawing") != std::string::npos)
      EXPECT_EQ(after[name], text) << name;

  // A quick chart goes into the sheet's existing drawing, beside the file's chart.
  s.run({{"op", "addQuickChart"}, {"sheet", 0}, {"range", "A1:B4"}});
  Workbook back = saveAndRead(s, &bytes);
  after = entriesOf(bytes);
  // Two charts: the file's own at index 0 and the quick chart after it.
  ASSERT_EQ(back.sheets[0].charts.size(), 2u);
  EXPECT_EQ(back.sheets[0].charts[0].series, fileCharts[0].series);
  expectSameCharts(back.sheets[0], s.workbook().sheets[0]);
  for (const auto& [name, text] : before)
    if (name.find("xl/charts/") == 0) EXPECT_EQ(after[name], text) << name;
  // No third drawing part appears: the quick chart went into the sheet's existing drawing.
  EXPECT_EQ(after.count("xl/drawings/drawing3.xml"), 0u);
}

TEST(ChartSave, FileChartReferencesFollowInsertedRowsAndRenames) {
  Workbook wb = fixture("openpyxl_styles.xlsx");
  std::string sheetName = wb.sheets[0].name;
  ChartModel original = wb.sheets[0].charts[0];
  Session s(std::move(wb));
  // Two rows inserted at row 1 push the chart down, so its anchor's from.row grows by 2, and the
  // rename must then show in the series references.
  s.run({{"op", "insertRows"}, {"sheet", sheetName}, {"at", 1}, {"count", 2}});
  s.run({{"op", "renameSheet"}, {"sheet", sheetName}, {"name", "Renamed data"}});
  const ChartModel moved = s.workbook().sheets[0].charts[0];
  ASSERT_NE(moved.series[0].valRef, original.series[0].valRef);
  EXPECT_NE(moved.series[0].valRef->find("Renamed data"), std::string::npos);
  EXPECT_EQ(moved.from.row, original.from.row + 2);

  // The saved file must hold exactly the moved anchor and rewritten references that the session
  // model shows.
  Workbook back = saveAndRead(s);
  ASSERT_EQ(back.sheets[0].charts.size(), 1u);
  EXPECT_EQ(back.sheets[0].charts[0].series, moved.series);
  EXPECT_EQ(back.sheets[0].charts[0].from, moved.from);
  EXPECT_EQ(back.sheets[0].charts[0].to, moved.to);
}

TEST(ChartSave, ADuplicatedSheetGetsChartsOfItsOwn) {
  Workbook wb = fixture("openpyxl_styles.xlsx");
  ChartModel original = wb.sheets[0].charts[0];
  Session s(std::move(wb));
  s.run({{"op", "duplicateSheet"}, {"sheet", 0}});
  const Sheet& copy = s.workbook().sheets[1];
  ASSERT_EQ(copy.charts.size(), 1u);
  // Charts are addressed as "<id>:<anchorIndex>"; the duplicated chart already has an anchorIndex,
  // since it is dereferenced here.
  std::string identity = copy.charts[0].id + ":" + std::to_string(*copy.charts[0].anchorIndex);
  s.run({{"op", "moveChart"}, {"sheet", 1}, {"chart", identity}, {"x", 300}, {"y", 200}, {"width", 240}, {"height", 160}});
  ChartModel movedCopy = s.workbook().sheets[1].charts[0];

  std::vector<uint8_t> bytes;
  Workbook back = saveAndRead(s, &bytes);
  ASSERT_EQ(back.sheets[0].charts.size(), 1u);
  EXPECT_EQ(back.sheets[0].charts[0].from, original.from);  // the original did not move
  EXPECT_EQ(back.sheets[0].charts[0].to, original.to);
  ASSERT_EQ(back.sheets[1].charts.size(), 1u);
  EXPECT_EQ(back.sheets[1].charts[0].from, movedCopy.from);
  EXPECT_EQ(back.sheets[1].charts[0].series, movedCopy.series);
  // The copy is written into a drawing part of its own, not shared with the original sheet.
  EXPECT_NE(back.sheets[1].charts[0].drawingPath, back.sheets[0].charts[0].drawingPath);

  // The copy is now bound to its own drawing: moving it again leaves the original alone.
  const ChartModel& bound = s.workbook().sheets[1].charts[0];
  // Saving bound the copy to the drawing written for it, so it keeps an anchorIndex to address it
  // by.
  ASSERT_TRUE(bound.anchorIndex);
  s.run({{"op", "moveChart"},
         {"sheet", 1},
         {"chart", bound.id + ":" + std::to_string(*bound.anchorIndex)},
         {"x", 10},
         {"y", 10},
         {"width", 200},
         {"height", 100}});
  Workbook again = saveAndRead(s);
  EXPECT_EQ(again.sheets[0].charts[0].from, original.from);
  EXPECT_EQ(again.sheets[1].charts.size(), 1u);
  EXPECT_EQ(again.sheets[1].charts[0].from, s.workbook().sheets[1].charts[0].from);
}

TEST(ChartSave, DeletedChartsAndChartsInDeletedRowsLeaveTheFile) {
  Workbook wb = fixture("openpyxl_styles.xlsx");
  ASSERT_EQ(wb.sheets[1].charts.size(), 1u);
  const ChartModel first = wb.sheets[0].charts[0];
  std::string secondName = wb.sheets[1].name;
  Session s(std::move(wb));
  // Removes sheet 0's only chart by its "<id>:<anchorIndex>" identity.
  s.run({{"op", "deleteChart"}, {"sheet", 0}, {"chart", first.id + ":" + std::to_string(*first.anchorIndex)}});
  // Every row the second sheet's chart stands on.
  const ChartModel& other = s.workbook().sheets[1].charts[0];
  // The +1 maps the anchor's row onto the numbering deleteRows takes; e.g. from.row 4 and to.row 9
  // give at 5 and count 6, covering every row under the chart.
  s.run({{"op", "deleteRows"}, {"sheet", secondName}, {"at", other.from.row + 1}, {"count", other.to.row - other.from.row + 1}});
  // A chart whose rows are all deleted is dropped from the model, not left with an empty anchor.
  ASSERT_TRUE(s.workbook().sheets[1].charts.empty());
  std::vector<uint8_t> bytes;
  Workbook back = saveAndRead(s, &bytes);
  EXPECT_TRUE(back.sheets[0].charts.empty());
  EXPECT_TRUE(back.sheets[1].charts.empty());
  // Nothing of them stays behind unused.
  Entries parts = entriesOf(bytes);
  expectNoChartParts(parts);
}

// The two quick charts are saved once into a loaded package, which makes them file charts;
// deleting one must then remove its part, content type and relationship while the other keeps its
// bytes.
TEST(ChartSave, AQuickChartDeletedAfterASaveLeavesNoPartsBehind) {
  Session s;
  typeTable(s, "Sheet1");
  auto first = std::make_shared<const std::vector<uint8_t>>(writeWorkbook(s.workbook()));
  s.load(readWorkbook(*first, "plain.xlsx"));
  s.run({{"op", "addQuickChart"}, {"range", "A1:B4"}});
  s.run({{"op", "addQuickChart"}, {"range", "A1:C4"}});
  std::vector<uint8_t> withCharts;
  saveAndRead(s, &withCharts);
  Entries before = entriesOf(withCharts);
  ASSERT_TRUE(before.count("xl/charts/chart1.xml"));
  ASSERT_TRUE(before.count("xl/charts/chart2.xml"));

  // The first chart goes; the second stays, byte for byte.
  const ChartModel& gone = s.workbook().sheets[0].charts[0];
  // The identity string is built into the arguments before run removes the chart that gone refers
  // to; gone is not used after this call.
  s.run({{"op", "deleteChart"}, {"chart", gone.id + ":" + std::to_string(*gone.anchorIndex)}});
  std::vector<uint8_t> bytes;
  Workbook back = saveAndRead(s, &bytes);
  ASSERT_EQ(back.sheets[0].charts.size(), 1u);
  // The chart that stays is the A1:C4 one, with two series.
  EXPECT_EQ(back.sheets[0].charts[0].series.size(), 2u);
  Entries parts = entriesOf(bytes);
  EXPECT_FALSE(parts.count("xl/charts/chart1.xml"));
  EXPECT_EQ(parts["xl/charts/chart2.xml"], before["xl/charts/chart2.xml"]);
  EXPECT_EQ(parts["[Content_Types].xml"].find("/xl/charts/chart1.xml"), std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("/xl/charts/chart2.xml"), std::string::npos);
  // The drawing's relationships drop the deleted chart and keep the other one.
  EXPECT_EQ(parts["xl/drawings/_rels/drawing1.xml.rels"].find("chart1.xml"), std::string::npos);
  EXPECT_NE(parts["xl/drawings/_rels/drawing1.xml.rels"].find("chart2.xml"), std::string::npos);

  // And the last one: the drawing stays (empty), no chart part does.
  const ChartModel& last = s.workbook().sheets[0].charts[0];
  // Same deletion for the remaining chart, after which no chart part, content type or relationship
  // may be left.
  s.run({{"op", "deleteChart"}, {"chart", last.id + ":" + std::to_string(*last.anchorIndex)}});
  saveAndRead(s, &bytes);
  expectNoChartParts(entriesOf(bytes));
}

}  // namespace
}  // namespace ll
