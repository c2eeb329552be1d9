// Conditional formats of a package openpyxl wrote (testdata/
// make_conditional_formats.py): read by our reader, shown by our overlay,
// compared with the fills LibreOffice draws for the same file
// (testdata/conditional_formats.libreoffice.tsv), and kept through both
// ways of saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/formula/conditional_overlay.h"
#include "engine/model/address.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"

namespace ll {
namespace {

const std::string kDir = std::string(LL_SOURCE_DIR) + "/engine/xlsx/testdata/";

Workbook fixture() { return readWorkbookFile(kDir + "conditional_formats.xlsx"); }

size_t sheetIndex(const Workbook& wb, const std::string& name) {
  for (size_t i = 0; i < wb.sheets.size(); ++i)
    if (wb.sheets[i].name == name) return i;
  ADD_FAILURE() << "no sheet " << name;
  return 0;
}

std::string fillAt(ConditionalOverlay& o, const std::string& key) {
  CellRef c = parseA1(key);
  return o.at(c.row, c.col).style.fill.value_or("");
}

TEST(ConditionalFixture, FillsMatchLibreOfficeWhereItDrawsLikeExcel) {
  Workbook wb = fixture();
  std::ifstream in(kDir + "conditional_formats.libreoffice.tsv");
  ASSERT_TRUE(in) << "missing conditional_formats.libreoffice.tsv";
  // Where LibreOffice differs from Excel, Excel's result holds: a text is
  // greater than any number ("abc" > 9), and duplicates ignore case ("a", "A").
  const std::map<std::string, std::string> excel = {
      {"Rules!A7", "#FFC7CE"}, {"Rules!H2", "#FFC7CE"}, {"Rules!H4", "#FFC7CE"}};
  std::map<std::string, std::unique_ptr<ConditionalOverlay>> overlays;
  std::string line;
  int compared = 0, lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string sheet, key, lo;
    std::getline(fields, sheet, '\t');
    std::getline(fields, key, '\t');
    std::getline(fields, lo, '\t');
    auto& o = overlays[sheet];
    if (!o) o = std::make_unique<ConditionalOverlay>(wb, sheetIndex(wb, sheet));
    // Colour scales, data bars and icons are not in LibreOffice's export.
    const char col = key[0];
    if (sheet == "Rules" && (col == 'L' || col == 'M' || col == 'N')) continue;
    const std::string id = sheet + "!" + key;
    const auto ex = excel.find(id);
    EXPECT_EQ(fillAt(*o, key), ex != excel.end() ? ex->second : lo) << id << " (line " << lineNo << ")";
    ++compared;
  }
  EXPECT_GT(compared, 150);  // the whole used area of both sheets
}

TEST(ConditionalFixture, ScalesBarsAndIcons) {
  Workbook wb = fixture();
  ConditionalOverlay o(wb, sheetIndex(wb, "Rules"));
  // Colour scale over 0..70, middle at the 50th percentile (35).
  EXPECT_EQ(fillAt(o, "L2"), "#F8696B");
  EXPECT_EQ(fillAt(o, "L9"), "#63BE7B");
  EXPECT_EQ(fillAt(o, "L5"), "#FED880");  // 30: six sevenths of the way to the middle colour
  // Data bar over 0..100.
  auto bar = o.at(4, 13).bar;  // M4 = 50
  ASSERT_TRUE(bar);
  EXPECT_NEAR(bar->length, 0.5, 1e-9);
  EXPECT_EQ(bar->color, "#638EC6");
  EXPECT_FALSE(o.at(1, 13).bar);  // the header text
  // 3 arrows at 33 % and 67 % of 0..100.
  const int want[] = {0, 0, 0, 1, 1, 2, 2, 2};
  for (int r = 2; r <= 9; ++r) {
    auto icon = o.at(r, 14).icon;
    ASSERT_TRUE(icon) << "N" << r;
    EXPECT_EQ(icon->set, "3Arrows");
    EXPECT_EQ(icon->index, want[r - 2]) << "N" << r;
  }
}

// The rules as read, compared field by field after a save and a reopen.
void expectSameRules(const Workbook& a, const Workbook& b, const std::string& how) {
  ASSERT_EQ(a.sheets.size(), b.sheets.size());
  auto byPriority = [](std::vector<ConditionalRule> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const ConditionalRule& p, const ConditionalRule& q) { return p.priority < q.priority; });
    return v;
  };
  for (size_t s = 0; s < a.sheets.size(); ++s) {
    const std::vector<ConditionalRule> xs = byPriority(a.sheets[s].cf), ys = byPriority(b.sheets[s].cf);
    ASSERT_EQ(xs.size(), ys.size()) << how << " sheet " << s;
    for (size_t i = 0; i < xs.size(); ++i) {
      ConditionalRule x = xs[i], y = ys[i];
      // A text or date rule made in the app gets the formula Excel keeps
      // beside it when written; the rule is the same.
      if (!x.formula && x.type != "cellIs" && x.type != "expression") x.formula = y.formula;
      // What a rule was read from is the file's business, not the rule's.
      for (ConditionalRule* r : {&x, &y}) r->source = r->sourceKey = {};
      EXPECT_EQ(x, y) << how << ": rule " << i << " (" << x.type << ") of sheet " << s;
    }
  }
}

TEST(ConditionalFixture, RulesSurviveBothWaysOfSaving) {
  Workbook wb = fixture();
  // Unchanged rules are left as they are in the file.
  std::vector<uint8_t> same = writeWorkbook(wb);
  expectSameRules(wb, readWorkbook(same), "patch without edits");

  // Rules added in the app keep their type, both ways.
  Sheet& s = wb.sheets[0];
  ConditionalRule text;
  text.type = "endsWith";
  text.op = "endsWith";
  text.text = "ed";
  text.ranges = {*parseRangeText("G2:G9")};
  text.dxf.fill = std::optional<std::string>("#00B050");
  text.dxf.bold = true;
  addConditionalRule(s, text);
  ConditionalRule period;
  period.type = "timePeriod";
  period.timePeriod = "lastMonth";
  period.ranges = {*parseRangeText("T1:T9")};
  period.dxf.fontColor = "#9C0006";
  addConditionalRule(s, period);
  ConditionalRule icons;
  icons.type = "iconSet";
  icons.iconSet = "5Rating";
  icons.reverse = true;
  icons.showValue = false;
  icons.thresholds = {{"percent", "0"}, {"percent", "20"}, {"num", "40", false}, {"percentile", "60"}, {"formula", "$K$1*9"}};
  icons.ranges = {*parseRangeText("U1:U9"), *parseRangeText("W1:W9")};
  addConditionalRule(s, icons);
  ConditionalRule stop;
  stop.type = "aboveAverage";
  stop.aboveAverage = false;
  stop.equalAverage = true;
  stop.stdDev = 2;
  stop.stopIfTrue = true;
  stop.ranges = {*parseRangeText("J2:J9")};
  stop.dxf.border = Border{{"bottom", {"thin", "#FF0000"}}};
  addConditionalRule(s, stop);
  // And a cleared one stays cleared.
  clearConditionalRules(s, *parseRangeText("A2"));

  Workbook patched = readWorkbook(writeWorkbook(wb));
  expectSameRules(wb, patched, "patch");
  Workbook fresh = readWorkbook(writeNewPackage(wb));
  expectSameRules(wb, fresh, "new package");
  // The reopened rules draw as before.
  ConditionalOverlay before(wb, 0), after(fresh, 0);
  for (const char* key : {"G2", "G3", "J2", "J9", "S3", "D5", "B7", "U3"})
    EXPECT_EQ(fillAt(before, key), fillAt(after, key)) << key;
}

}  // namespace
}  // namespace ll
