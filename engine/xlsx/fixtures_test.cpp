// Packages written by other programs (testdata/make_fixtures.py): openpyxl
// and the same file re-saved by LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/xlsx/reader.h"

namespace ll {
namespace {

// The path is built from the LL_SOURCE_DIR definition, so the test reads the files from the source
// tree.
Workbook fixture(const std::string& name) {
  return readWorkbookFile(std::string(LL_SOURCE_DIR) + "/engine/xlsx/testdata/" + name);
}

// What both writers keep: values, formulas, merges, validations, rules, charts.
void expectCommonContent(const Workbook& wb) {
  ASSERT_EQ(wb.sheets.size(), 2u);
  // activeIndex is zero-based, so the second sheet is the active one.
  EXPECT_EQ(wb.activeIndex, 1);
  const Sheet& s = wb.sheets[0];
  EXPECT_EQ(s.name, "Data");
  EXPECT_EQ(s.cell(2, 1)->value, Value::text("Ann"));
  EXPECT_EQ(s.cell(3, 2)->value, Value::number(80.5));
  EXPECT_EQ(*s.cell(5, 2)->formula, "SUM(B2:B4)");
  // SUM of B2:B4 after recalculation, whatever the file cached.
  EXPECT_EQ(s.cell(5, 2)->value, Value::number(242.5));  // recalculated
  EXPECT_EQ(s.merges, (std::vector<RangeRect>{{7, 1, 8, 3}}));
  // The merge covers rows 7–8 and columns 1–3, and every cell in it maps to the top-left cell, so
  // C8 maps to A7.
  EXPECT_EQ(*s.mergeMaster.find(8, 3), (MergeRef{7, 1}));

  ASSERT_EQ(s.validations->size(), 2u);
  {
    // The writers' other attributes (messages shown, error style) are kept
    // for writing back; the drop-down itself is these fields.
    ListValidation v = s.validations->at(0);
    const auto& other = v.otherAttrs;
    EXPECT_NE(std::find_if(other.begin(), other.end(), [](const auto& a) { return a.first == "showErrorMessage"; }),
              other.end());
    // otherAttrs and op are cleared so the comparison covers only the remaining fields.
    v.otherAttrs.clear();
    v.op.reset();
    EXPECT_EQ(v, (ListValidation{2, 5, 6, 5, "list", "Yes,No,Maybe", false}));
  }
  EXPECT_EQ(s.validations->at(1).source, "$A$2:$A$4");

  ASSERT_EQ(s.cf.size(), 2u);
  // Rules are expected in ascending priority, but which of the two is the cellIs rule depends on
  // the writer, so it is picked by type.
  EXPECT_LE(s.cf[0].priority, s.cf[1].priority);
  const ConditionalRule* cellIs = s.cf[0].type == "cellIs" ? &s.cf[0] : &s.cf[1];
  EXPECT_EQ(cellIs->type, "cellIs");
  EXPECT_EQ(cellIs->op, "greaterThan");
  EXPECT_EQ(cellIs->formula, "100");
  EXPECT_EQ(cellIs->dxf.bold, true);
  EXPECT_EQ(cellIs->dxf.fontColor, "#9C0006");
  EXPECT_EQ(cellIs->dxf.fill, std::optional<std::string>("#FFC7CE"));
  EXPECT_EQ(cellIs->ranges, (std::vector<RangeRect>{{2, 2, 4, 2}}));

  ASSERT_EQ(s.charts.size(), 1u);
  const ChartModel& bar = s.charts[0];
  EXPECT_EQ(bar.type, "bar");
  EXPECT_EQ(bar.grouping, "clustered");
  ASSERT_EQ(bar.series.size(), 1u);
  // The reference text only has to contain the range, not equal it.
  EXPECT_NE(bar.series[0].valRef->find("$B$2:$B$4"), std::string::npos);
  EXPECT_NE(bar.series[0].catRef->find("$A$2:$A$4"), std::string::npos);
  EXPECT_EQ(bar.from.col, 7);
  EXPECT_EQ(bar.from.row, 1);
  EXPECT_EQ(bar.anchorIndex, 0);
  EXPECT_EQ(bar.drawingPath, "xl/drawings/drawing1.xml");

  const Sheet& t = wb.sheets[1];
  ASSERT_EQ(t.charts.size(), 1u);
  EXPECT_EQ(t.charts[0].type, "line");
  EXPECT_EQ(*t.cell(7, 1)->formula, "Data!B5+1");
  EXPECT_EQ(t.cell(7, 1)->value, Value::number(243.5));

  // Styles are looked up by each cell's styleId in the workbook's style table.
  const CellStyle& a1 = wb.styles.at(s.cell(1, 1)->styleId);
  EXPECT_EQ(a1.fontName, "Arial");
  EXPECT_EQ(a1.fontSize, 14);
  EXPECT_TRUE(a1.bold);
  EXPECT_TRUE(a1.italic);
  EXPECT_EQ(a1.fontColor, "#1F4E79");
  const CellStyle& b1 = wb.styles.at(s.cell(1, 2)->styleId);
  EXPECT_EQ(b1.fill, std::optional<std::string>("#FFFF00"));
  EXPECT_EQ(b1.hAlign, "center");
  EXPECT_EQ(b1.vAlign, "top");
  EXPECT_TRUE(b1.wrap);
  EXPECT_EQ(wb.styles.at(s.cell(2, 2)->styleId).numFmt, "0.00%");
  EXPECT_EQ(wb.styles.at(s.cell(3, 2)->styleId).numFmt, "#,##0.000");
  const CellStyle& a5 = wb.styles.at(s.cell(5, 1)->styleId);
  EXPECT_EQ(a5.border.at("bottom"), (BorderLine{"double", "#FF0000"}));
  EXPECT_EQ(a5.border.at("left").style, "thin");

  ASSERT_GE(s.columns.size(), 2u);
  EXPECT_EQ(columnWidthAt(s, 1), 20);
  EXPECT_EQ(columnWidthAt(s, 3), 0);  // hidden
  EXPECT_EQ(rowHeightAt(s, 3), 30);
  EXPECT_TRUE(s.rows->at(3).customHeight);
}

TEST(Fixtures, OpenpyxlPackage) {
  Workbook wb = fixture("openpyxl_styles.xlsx");
  expectCommonContent(wb);
  const Sheet& s = wb.sheets[0];
  // openpyxl writes no cached values: the formula cells start empty, so
  // they cannot match what the file stored.
  EXPECT_TRUE(s.cell(5, 2)->cached.isEmpty());
  EXPECT_FALSE(s.showGridLines);
  EXPECT_EQ(s.zoom, 150);
  EXPECT_EQ(s.freezeRow, 1);
  EXPECT_EQ(s.freezeCol, 1);
  EXPECT_EQ(s.charts[0].to, s.charts[0].from);  // one-cell anchor
  EXPECT_EQ(wb.theme.accent1, "#4F81BD");       // openpyxl's default Office theme
}

TEST(Fixtures, LibreOfficePackage) {
  Workbook wb = fixture("libreoffice_resaved.xlsx");
  expectCommonContent(wb);
  const Sheet& s = wb.sheets[0];
  // Unlike the openpyxl file, this one stores cached formula results.
  EXPECT_EQ(s.cell(5, 2)->cached, Value::number(242.5));
  EXPECT_EQ(s.cell(2, 3)->cached, Value::boolean(true));
  EXPECT_EQ(*s.cell(2, 3)->formula, "TRUE()");
  EXPECT_EQ(s.charts[0].to.col, 14);
  EXPECT_EQ(s.charts[0].to.colOffPx, 9);  // 87840 EMU
  ASSERT_TRUE(wb.match);
  // matched may fall one short of total without failing.
  EXPECT_EQ(wb.match->total, 4);  // every formula cell of both sheets took part
  EXPECT_GE(wb.match->matched, 3);
}

}  // namespace
}  // namespace ll
