/*
 * Tests the built-in templates by looking each one up by id, building it into a workbook and
 * recalculating, then checking what a user would see along with the styles, column widths and list
 * validations it carries. `shown` formats a cell's value with the number format its style resolves
 * to, so expected strings such as "$2,000" or "105%" include that formatting. `built` runs
 * recalculate before returning, so formula cells hold computed results when read.
 * `newFromTemplate` is checked on its own for the file name, the single sheet, the view bounds and
 * the dirty flag.
 */
#include "engine/xlsx/templates.h"

#include <gtest/gtest.h>

#include "engine/format/number_format.h"
#include "engine/format/style_of_cell.h"
#include "engine/formula/recalc.h"

namespace ll {
namespace {

// The text a cell shows: its value passed through the style's number format, or an empty string
// when no cell object exists at that key.
std::string shown(const Workbook& wb, const Sheet& sh, const std::string& key) {
  auto rc = parseCellKey(key);
  const Cell* c = sh.cell(rc->first, rc->second);
  if (!c) return "";
  return formatValue(c->value, styleOfCell(wb, sh, rc->first, rc->second).numFmt);
}

// Recalculation runs here so that totals and percentages read by the tests are computed results.
Workbook built(const std::string& id) {
  const TemplateEntry* e = findTemplate(id);
  EXPECT_TRUE(e) << id;
  Workbook wb = e->build();
  recalculate(wb);
  return wb;
}

// The catalog order is fixed as placement, commission, goals, and an unknown id yields nullptr.
TEST(Templates, Catalog) {
  const auto& cat = templateCatalog();
  ASSERT_EQ(cat.size(), 3u);
  EXPECT_EQ(cat[0].id, "placement");
  EXPECT_EQ(cat[0].name, "Placement tracker");
  EXPECT_EQ(cat[0].blurb, "Track candidates you have submitted, from first contact through placement.");
  EXPECT_EQ(cat[1].fileName, "Commission.xlsx");
  EXPECT_EQ(cat[2].blurb, "Monthly goals versus actuals, with a running percent of goal.");
  EXPECT_EQ(findTemplate("nope"), nullptr);
  EXPECT_EQ(templateStatus(cat[2]), "Goals template. Example names are invented.");
  struct Expect {
    const char *id, *fileName, *sheet;
    int viewMaxRow, viewMaxCol;
  };
  // Each template limits its view, for example placement to 40 rows by 10 columns.
  const Expect expected[] = {{"placement", "Placement-tracker.xlsx", "Placements", 40, 10},
                             {"commission", "Commission.xlsx", "Commission", 30, 12},
                             {"goals", "Goals.xlsx", "Goals", 20, 8}};
  for (const Expect& x : expected) {
    Workbook wb = newFromTemplate(*findTemplate(x.id));
    EXPECT_EQ(wb.name, x.fileName);
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, x.sheet);
    EXPECT_EQ(wb.sheetByName.count(x.sheet), 1u);
    EXPECT_EQ(wb.sheets[0].viewMaxRow, x.viewMaxRow);
    EXPECT_EQ(wb.sheets[0].viewMaxCol, x.viewMaxCol);
    // A workbook made from a template starts marked dirty.
    EXPECT_TRUE(wb.dirty);
  }
}

TEST(Templates, ShownTotalsAfterRecalculation) {
  struct Case {
    const char *id, *key, *text;
  };
  // An empty expected text means the cell shows nothing, for example a goals row whose actual is
  // blank, where IF(C4="","",C4-B4) returns "".
  const Case cases[] = {
      {"goals", "D2", "$2,000"},
      {"goals", "E2", "105%"},
      {"goals", "D3", "-$8,500"},
      {"goals", "D5", ""},
      {"goals", "E5", ""},
      {"goals", "D7", ""},
      {"goals", "B9", "$270,000"},
      {"goals", "C9", "$120,500"},
      {"goals", "E9", "45%"},
      {"goals", "A1", "Month"},
      {"placement", "G8", "$53,500"},
      {"placement", "G2", "$18,000"},
      {"placement", "E2", "2026-01-12"},
      {"placement", "F8", "Total fees"},
      {"commission", "F2", "$10,800"},
      {"commission", "E2", "15%"},
      {"commission", "I3", "$11,400"},
      {"commission", "F6", "$54,800"},
      {"commission", "I6", "$29,300"},
      {"commission", "H6", "Totals"},
  };
  for (const Case& c : cases) {
    Workbook wb = built(c.id);
    // The failure message names the template and the key.
    EXPECT_EQ(shown(wb, wb.sheets[0], c.key), c.text) << c.id << " " << c.key;
  }
}

TEST(Templates, StylesWidthsAndValidation) {
  Workbook wb = built("placement");
  const Sheet& sh = wb.sheets[0];
  // Row 1, column 8 is a header cell with bold white text on a dark fill, centred and without
  // borders.
  const CellStyle& head = styleAt(wb, sh.cell(1, 8)->styleId);
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.fontColor, "#FFFFFF");
  EXPECT_EQ(head.fill, std::optional<std::string>("#0d2a5e"));
  EXPECT_EQ(head.hAlign, "center");
  EXPECT_TRUE(head.border.empty());
  const CellStyle& money = styleAt(wb, sh.cell(2, 7)->styleId);
  // The currency code is custom, so it takes the first custom id, 164.
  EXPECT_EQ(money.numFmt, "\"$\"#,##0");
  EXPECT_EQ(money.numFmtId, 164);
  EXPECT_EQ(sh.cell(2, 1)->styleId, 0);  // other sample cells keep the default style
  const CellStyle& label = styleAt(wb, sh.cell(8, 6)->styleId);
  EXPECT_TRUE(label.bold);
  EXPECT_EQ(label.fontColor, "#0d2a5e");
  // Widths for columns 1 to 8, read as w[c - 1].
  const double w[] = {18, 22, 22, 14, 16, 14, 12, 28};
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(columnWidthAt(sh, c), w[c - 1]) << c;
  // The status list reaches row 40 and stops, so row 41 has none.
  auto v = validationAt(sh, 40, 4);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->source, "Sourced,Submitted,Interview,Offer,Placed,Fell through");
  EXPECT_TRUE(v->allowBlank);
  EXPECT_FALSE(validationAt(sh, 41, 4));
  // Two records share a client.
  EXPECT_EQ(sh.cell(2, 3)->value, sh.cell(4, 3)->value);
  EXPECT_FALSE(sh.cell(6, 5));  // the sourced candidate has no date yet

  // The goals template is checked for styled blank actuals, a percent total and its difference
  // formula.
  Workbook goals = built("goals");
  const Sheet& g = goals.sheets[0];
  ASSERT_TRUE(g.cell(5, 3));  // empty actuals are styled too
  EXPECT_EQ(styleAt(goals, g.cell(5, 3)->styleId).numFmt, "\"$\"#,##0");
  EXPECT_EQ(styleAt(goals, g.cell(9, 5)->styleId).numFmtId, 9);
  EXPECT_EQ(g.cell(4, 4)->formula.str(), "IF(C4=\"\",\"\",C4-B4)");
  EXPECT_EQ(columnWidthAt(g, 6), 28);
}

}  // namespace
}  // namespace ll
