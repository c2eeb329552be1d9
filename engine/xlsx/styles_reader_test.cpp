/*
 * Tests the styles reader by feeding it small XML snippets and checking the results: colour
 * resolution, theme slots, the cell and differential format tables, conditional-format rules and
 * their order, chart parts, and the drawing anchors that place charts. Each test either parses
 * text with parseXml and passes the root node on, or passes raw text to a reader. Many cases pin
 * down how broken, missing or out-of-range input falls back to defaults instead of failing.
 */
#include "engine/xlsx/styles_reader.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

// Parses one element into a document local to this call and resolves its colour, against a
// default-constructed theme unless one is given, so only the returned string outlives the call.
std::optional<std::string> colorOf(const std::string& element, const std::optional<std::string>& fallback,
                                   const ThemeColors& theme = ThemeColors()) {
  pugi::xml_document doc;
  parseXml(doc, element);
  return resolveColor(xmlRoot(doc), theme, fallback);
}

// The rows cover the accepted spellings and every fallback path. ARGB input loses its alpha, lower
// case is upper-cased, and srgbClr's val reads like rgb. Theme index 42 and indexed 64 without a
// fallback give black. Indexed 65 gives no colour even with a fallback, while indexed 99, auto and
// non-hex text give the fallback. A three-digit rgb gives nothing.
TEST(Colors, ResolveRgbThemeIndexedAndTint) {
  using O = std::optional<std::string>;
  // One row per element: nullopt as fallback means none is offered, and nullopt as expected means
  // no colour comes back.
  struct Case {
    std::string xml;
    O fallback, expected;
  } cases[] = {
      {R"(<color rgb="FF1F4E79"/>)", "#000000", "#1F4E79"},
      {R"(<color rgb="1f4e79"/>)", std::nullopt, "#1F4E79"},
      {R"(<color rgb="#ABCDEF"/>)", std::nullopt, "#ABCDEF"},
      {R"(<srgbClr val="00FF00"/>)", std::nullopt, "#00FF00"},
      {R"(<color rgb="FF000000" tint="0.4"/>)", std::nullopt, "#666666"},
      {R"(<color theme="1"/>)", std::nullopt, "#000000"},
      {R"(<color theme="0"/>)", std::nullopt, "#FFFFFF"},
      {R"(<color theme="0" tint="-0.5"/>)", std::nullopt, "#808080"},
      {R"(<color theme="3"/>)", std::nullopt, "#5B5854"},
      {R"(<color theme="4"/>)", std::nullopt, "#5CB1AB"},
      {R"(<color theme="42"/>)", std::nullopt, "#000000"},
      {R"(<color indexed="64"/>)", std::nullopt, "#000000"},
      {R"(<color indexed="64"/>)", "#123456", "#123456"},
      {R"(<color indexed="65"/>)", "#123456", std::nullopt},
      {R"(<color indexed="2"/>)", std::nullopt, "#FF0000"},
      {R"(<color indexed="63"/>)", std::nullopt, "#333333"},
      {R"(<color indexed="99"/>)", "#ABCDEF", "#ABCDEF"},
      {R"(<color auto="1"/>)", "#010203", "#010203"},
      {R"(<color rgb="nothex"/>)", "#010203", "#010203"},
      {R"(<color rgb="FFF"/>)", std::nullopt, std::nullopt},
  };
  // The XML is streamed into the failure message so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(colorOf(c.xml, c.fallback), c.expected) << c.xml;
  // A null XmlNode, with no element at all, still yields the fallback.
  EXPECT_EQ(resolveColor(XmlNode(), ThemeColors(), "#FEDCBA"), "#FEDCBA");
}

// Checks tint arithmetic and hex normalising directly, without any XML.
TEST(Colors, TintAndNormalize) {
  // A tint of -0.5 halves white's channels to 127.5, which comes out as 0x80.
  EXPECT_EQ(applyTint("#FFFFFF", -0.5), "#808080");
  // A positive tint moves toward white: 0 + (255 - 0) × 0.4 = 102 = 0x66 per channel.
  EXPECT_EQ(applyTint("#000000", 0.4), "#666666");
  // A zero tint and an absent tint both leave the colour as it was.
  EXPECT_EQ(applyTint("#123456", 0.0), "#123456");
  EXPECT_EQ(applyTint("#123456", std::nullopt), "#123456");
  // Channels pushed past 0xFF stop at 0xFF, so red's two zero channels also end as FF.
  EXPECT_EQ(applyTint("#FF0000", 2.0), "#FFFFFF");  // clamped
  // Surrounding spaces are trimmed and the digits upper-cased.
  EXPECT_EQ(normalizeHexColor(" ff00aa "), "#FF00AA");
  // Eight digits read as AARRGGBB, so the leading 80 is dropped as alpha even after a '#'.
  EXPECT_EQ(normalizeHexColor("#80ff00aa"), "#FF00AA");
}

TEST(Theme, SlotsFillByPosition) {
  // dk1 is given as a sysClr and is read from its lastClr. The others use srgbClr val. lt2 has no
  // colour child.
  std::string xml =
      R"(<a:theme xmlns:a="x"><a:themeElements><a:clrScheme name="t">)"
      R"(<a:dk1><a:sysClr val="windowText" lastClr="111111"/></a:dk1><a:lt1><a:srgbClr val="eeeeee"/></a:lt1>)"
      R"(<a:dk2><a:srgbClr val="222222"/></a:dk2><a:lt2/><a:accent1><a:srgbClr val="AA0000"/></a:accent1>)"
      R"(</a:clrScheme></a:themeElements></a:theme>)";
  ThemeColors t = readTheme(xml);
  EXPECT_EQ(t.dk1, "#111111");
  EXPECT_EQ(t.lt1, "#EEEEEE");
  EXPECT_EQ(t.dk2, "#222222");
  EXPECT_EQ(t.lt2, "#C9C3BA");  // no colour: default kept
  EXPECT_EQ(t.accent1, "#AA0000");
  // accent2 is absent from the scheme and keeps its default.
  EXPECT_EQ(t.accent2, "#8FAD4B");
  // Text that does not parse yields a theme equal to the default one.
  EXPECT_EQ(readTheme("not xml"), ThemeColors());
}

// The style sheet shared by both style tests has three fonts, five fills, two borders, six xfs and
// three dxfs. Each xf exercises one reading rule checked below.
const char* kStyles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000&quot;kg&quot;"/></numFmts>
<fonts><font><sz val="11"/><name val="Calibri"/></font>
<font><b/><i val="0"/><u/><strike val="false"/><sz val="14"/><color theme="1"/><name val="Arial"/></font>
<font><u val="none"/><color rgb="FFFF0000"/><rFont val="Tahoma"/></font></fonts>
<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill>
<fill><patternFill patternType="lightGray"><fgColor indexed="2"/></patternFill></fill>
<fill><gradientFill><stop position="0"><color rgb="FF000000"/></stop></gradientFill></fill></fills>
<borders><border/><border><left style="thin"/><right style="none"/><bottom style="double"><color rgb="FF00FF00"/></bottom><diagonal style="thin"/></border></borders>
<cellXfs>
<xf/>
<xf fontId="1" fillId="2" borderId="1" numFmtId="14"/>
<xf fontId="1" applyFont="0" fillId="3" numFmtId="164" applyNumberFormat="1"/>
<xf numFmtId="49" fillId="1"/>
<xf fillId="4" fontId="2" numFmtId="2" applyNumberFormat="0" applyAlignment="1"><alignment horizontal="centerContinuous" vertical="center" wrapText="1" textRotation="90"/><protection hidden="1"/></xf>
<xf fillId="99" fontId="99" borderId="99"><alignment horizontal="right"/></xf>
</cellXfs>
<dxfs>
<dxf><font><b/><color rgb="FF9C0006"/></font><fill><patternFill><bgColor rgb="FFFFC7CE"/></patternFill></fill></dxf>
<dxf><font><i val="0"/><strike/><sz val="9"/></font><border><top style="thin"><color rgb="FF0000FF"/></top></border></dxf>
<dxf><fill><patternFill patternType="solid"><fgColor rgb="FF00FF00"/></patternFill></fill></dxf>
</dxfs></styleSheet>)";

TEST(Styles, CellXfsBecomeStyles) {
  StylesRead r = readStyles(kStyles, ThemeColors());
  // One CellStyle per xf, in document order.
  ASSERT_EQ(r.styles.size(), 6u);
  // A bare xf with no attributes gives the default style.
  EXPECT_EQ(r.styles[0], CellStyle());

  const CellStyle& s1 = r.styles[1];
  EXPECT_EQ(s1.fontName, "Arial");
  EXPECT_EQ(s1.fontSize, 14);
  // Font 1 has a bare b, i val="0", a bare u and strike val="false", so a bare element means on
  // and an explicit 0 or false means off.
  EXPECT_TRUE(s1.bold);
  EXPECT_FALSE(s1.italic);
  EXPECT_TRUE(s1.underline);
  EXPECT_FALSE(s1.strike);
  // theme="1" resolves against the default theme passed to readStyles.
  EXPECT_EQ(s1.fontColor, "#000000");
  EXPECT_EQ(s1.fill, "#FFFF00");
  EXPECT_EQ(s1.numFmtId, 14);
  // Built-in id 14 gets its code even though numFmts does not list it.
  EXPECT_EQ(s1.numFmt, "m/d/yy");
  // Border 1 names four sides. right style="none" is dropped and diagonal is not kept, which
  // leaves two entries.
  ASSERT_EQ(s1.border.size(), 2u);
  // A side without a color element gets black.
  EXPECT_EQ(s1.border.at("left"), (BorderLine{"thin", "#000000"}));
  EXPECT_EQ(s1.border.at("bottom"), (BorderLine{"double", "#00FF00"}));

  const CellStyle& s2 = r.styles[2];  // applyFont="0": default font whatever fontId says
  EXPECT_EQ(s2.fontName, "Calibri");
  EXPECT_FALSE(s2.bold);
  EXPECT_EQ(s2.fill, "#FF0000");  // lightGray reads as its foreground colour
  // Custom id 164 is looked up in numFmts, and its &quot; entities come back as plain quotes.
  EXPECT_EQ(s2.numFmt, "0.000\"kg\"");

  EXPECT_EQ(r.styles[3].numFmt, "General");  // id 49
  EXPECT_EQ(r.styles[3].fill, std::nullopt);  // gray125

  const CellStyle& s4 = r.styles[4];
  EXPECT_EQ(s4.fontName, "Tahoma");
  // u val="none" counts as no underline.
  EXPECT_FALSE(s4.underline);
  // Font 2 names itself with rFont instead of name, and that name is still read.
  EXPECT_EQ(s4.fontColor, "#FF0000");
  EXPECT_EQ(s4.fill, std::nullopt);  // gradient
  EXPECT_EQ(s4.numFmtId, 2);
  EXPECT_EQ(s4.numFmt, "0.00");  // id not 0: its code although the switch is off
  // horizontal="centerContinuous" comes back as "general".
  EXPECT_EQ(s4.hAlign, "general");
  EXPECT_EQ(s4.vAlign, "center");
  EXPECT_TRUE(s4.wrap);
  EXPECT_EQ(s4.textRotation, 90);
  // hidden comes from the protection child, not from alignment.
  EXPECT_TRUE(s4.hidden);

  const CellStyle& s5 = r.styles[5];  // indexes out of range: defaults
  EXPECT_EQ(s5.fontName, "Calibri");
  EXPECT_EQ(s5.fill, std::nullopt);
  // borderId 99 gives no sides at all.
  EXPECT_TRUE(s5.border.empty());
  // Alignment is still read when every index is out of range.
  EXPECT_EQ(s5.hAlign, "right");
}

// The fields of a dxf patch are optional. Only what a dxf states is set, so a patch can override
// some properties and leave the rest alone.
TEST(Styles, DifferentialFormats) {
  StylesRead r = readStyles(kStyles, ThemeColors());
  ASSERT_EQ(r.dxfs.size(), 3u);
  EXPECT_EQ(r.dxfs[0].bold, true);
  EXPECT_EQ(r.dxfs[0].fontColor, "#9C0006");
  // A patternFill with no type takes its colour from bgColor.
  EXPECT_EQ(r.dxfs[0].fill, std::optional<std::string>("#FFC7CE"));
  // dxf 0 never mentions italic, so italic stays unset rather than false.
  EXPECT_FALSE(r.dxfs[0].italic.has_value());
  // An explicit i val="0" gives false, which is distinct from unset.
  EXPECT_EQ(r.dxfs[1].italic, false);
  EXPECT_EQ(r.dxfs[1].strike, true);
  EXPECT_EQ(r.dxfs[1].fontSize, 9);
  EXPECT_FALSE(r.dxfs[1].fontColor.has_value());
  // border is itself optional. It is present here because dxf 1 has a border element.
  EXPECT_EQ(r.dxfs[1].border->at("top"), (BorderLine{"thin", "#0000FF"}));
  // A solid pattern takes its colour from fgColor, as in cellXfs.
  EXPECT_EQ(r.dxfs[2].fill, std::optional<std::string>("#00FF00"));
}

// Empty, root-only, truncated and non-XML input each give exactly one default style, so style
// index 0 still resolves.
TEST(Styles, MissingOrBrokenPartsGiveTheDefaultStyle) {
  for (const char* xml : {"", "<styleSheet/>", "<styleSheet><cellXfs><xf", "garbage"}) {
    StylesRead r = readStyles(xml, ThemeColors());
    ASSERT_EQ(r.styles.size(), 1u) << xml;
    EXPECT_EQ(r.styles[0], CellStyle());
  }
}

TEST(ConditionalFormats, RulesSortedByPriority) {
  // Only patch 1 is bold, so a rule pointing at dxfId 1 shows that the right patch was copied.
  std::vector<StylePatch> dxfs(2);
  dxfs[1].bold = true;
  // The first block's sqref has two readable pieces, while "9zz:B2" and "bad" are dropped. The two
  // blocks hold four rules with priorities 3, 1, 2 and 1.
  std::string xml =
      R"(<worksheet><conditionalFormatting sqref="A1:A5 C3 9zz:B2 bad">)"
      R"(<cfRule type="cellIs" dxfId="1" priority="3" operator="greaterThan"><formula> 10 </formula></cfRule>)"
      R"(<cfRule type="colorScale" priority="1"><colorScale/></cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="B1"><cfRule type="top10" rank="5" percent="1" bottom="1" )"
      R"(stopIfTrue="true" priority="2" dxfId="7"/><cfRule type="expression" priority="1"/></conditionalFormatting>)"
      R"(</worksheet>)";
  pugi::xml_document doc;
  parseXml(doc, xml);
  // The theme argument is left at its default.
  auto rules = readConditionalFormats(xmlRoot(doc), dxfs);
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].type, "colorScale");  // priority 1, first in document order
  // A rule keeps every range of its block: here A1:A5 and C3.
  EXPECT_EQ(rules[0].ranges.size(), 2u);
  EXPECT_EQ(rules[1].type, "expression");  // priority 1
  // RangeRect reads as top row, left column, bottom row, right column: B1 is row 1, column 2,
  // giving {1, 2, 1, 2}.
  EXPECT_EQ(rules[1].ranges, (std::vector<RangeRect>{{1, 2, 1, 2}}));
  // Priority 2 places this rule between the two priority-1 rules and the priority-3 one.
  EXPECT_EQ(rules[2].type, "top10");
  EXPECT_EQ(rules[2].rank, 5);
  EXPECT_TRUE(rules[2].percent);
  EXPECT_TRUE(rules[2].bottom);
  // stopIfTrue accepts the word "true" as well as 1.
  EXPECT_TRUE(rules[2].stopIfTrue);
  EXPECT_EQ(rules[2].dxf, StylePatch());  // dxfId out of range
  EXPECT_EQ(rules[3].type, "cellIs");
  EXPECT_EQ(rules[3].op, "greaterThan");
  // The formula text " 10 " is trimmed to "10".
  EXPECT_EQ(rules[3].formula, "10");
  EXPECT_EQ(rules[3].priority, 3);
  EXPECT_EQ(rules[3].dxf.bold, true);
  // A1:A5 spans rows 1 to 5 of column 1, and C3 covers one cell.
  EXPECT_EQ(rules[3].ranges, (std::vector<RangeRect>{{1, 1, 5, 1}, {3, 3, 3, 3}}));
}

TEST(ConditionalFormats, EveryRuleTypeWithItsSettings) {
  // A default theme, so the expected scale colour can be written as theme.accent1.
  const ThemeColors theme;
  std::string xml =
      R"(<worksheet><conditionalFormatting sqref="A1:A9">)"
      R"(<cfRule type="cellIs" priority="1" operator="between"><formula>$B$1</formula><formula>B1*2</formula></cfRule>)"
      R"(<cfRule type="containsText" priority="2" operator="containsText" text="offer"><formula>NOT(ISERROR(SEARCH("offer",A1)))</formula></cfRule>)"
      R"(<cfRule type="aboveAverage" priority="3" aboveAverage="0" equalAverage="1" stdDev="2"/>)"
      R"(<cfRule type="timePeriod" priority="4" timePeriod="lastWeek"/>)"
      R"(<cfRule type="colorScale" priority="5"><colorScale><cfvo type="min"/><cfvo type="percentile" val="50"/>)"
      R"(<cfvo type="max"/><color rgb="FFF8696B"/><color theme="4"/><color rgb="FF63BE7B"/></colorScale></cfRule>)"
      R"(<cfRule type="dataBar" priority="6"><dataBar showValue="0" minLength="0" maxLength="100"><cfvo type="min"/>)"
      R"(<cfvo type="formula" val="$C$1"/><color rgb="FF638EC6"/></dataBar></cfRule>)"
      R"(<cfRule type="iconSet" priority="7"><iconSet iconSet="4Arrows" reverse="1" showValue="0"><cfvo type="percent" val="0"/>)"
      R"(<cfvo type="num" val="10" gte="0"/><cfvo type="percent" val="50"/><cfvo type="percentile" val="90"/></iconSet></cfRule>)"
      R"(<cfRule type="sparkle" priority="8"/>)"
      R"(</conditionalFormatting></worksheet>)";
  pugi::xml_document doc;
  parseXml(doc, xml);
  // No dxfs are passed. None of these rules uses dxfId.
  auto rules = readConditionalFormats(xmlRoot(doc), {}, theme);
  ASSERT_EQ(rules.size(), 8u);
  EXPECT_EQ(rules[0].formula, "$B$1");
  // A between rule's second formula goes to formula2.
  EXPECT_EQ(rules[0].formula2, "B1*2");
  EXPECT_EQ(rules[1].text, "offer");
  // aboveAverage="0" makes the rule below-average.
  EXPECT_FALSE(rules[2].aboveAverage);
  EXPECT_TRUE(rules[2].equalAverage);
  EXPECT_EQ(rules[2].stdDev, 2);
  EXPECT_EQ(rules[3].timePeriod, "lastWeek");
  // theme="4" in a colour scale resolves to the accent1 slot of the passed theme.
  EXPECT_EQ(rules[4].colors, (std::vector<std::string>{"#F8696B", theme.accent1, "#63BE7B"}));
  // A threshold is type, value and gte, and gte is true when the attribute is absent.
  EXPECT_EQ(rules[4].thresholds[1], (CfThreshold{"percentile", "50", true}));
  EXPECT_FALSE(rules[5].showValue);
  EXPECT_EQ(rules[5].minLength, 0);
  EXPECT_EQ(rules[5].maxLength, 100);
  // A formula threshold keeps its val text unevaluated.
  EXPECT_EQ(rules[5].thresholds[1], (CfThreshold{"formula", "$C$1", true}));
  EXPECT_EQ(rules[5].colors, (std::vector<std::string>{"#638EC6"}));
  EXPECT_EQ(rules[6].iconSet, "4Arrows");
  EXPECT_TRUE(rules[6].reverse);
  EXPECT_FALSE(rules[6].showValue);
  EXPECT_EQ(rules[6].thresholds.size(), 4u);
  // gte="0" turns the flag off for that threshold only.
  EXPECT_FALSE(rules[6].thresholds[1].gte);
  EXPECT_EQ(rules[7].type, "other");  // a type this program does not know
}

// A chart with three series. The first has references and an RGB fill, the second a scheme colour
// and literal values. The third has scheme colours only inside dLbls and a #REF! value reference.
const char* kBarChart = R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:plotArea><c:layout/>
<c:barChart><c:barDir val="bar"/><c:grouping val="stacked"/>
<c:ser><c:idx val="0"/><c:tx><c:strRef><c:f>'Sheet1'!$B$1</c:f></c:strRef></c:tx>
<c:spPr><a:solidFill><a:srgbClr val="ff0000"/></a:solidFill></c:spPr>
<c:cat><c:strRef><c:f>'Sheet1'!$A$2:$A$9</c:f></c:strRef></c:cat>
<c:val><c:numRef><c:f>'Sheet1'!$B$2:$B$9</c:f></c:numRef></c:val></c:ser>
<c:ser><c:idx val="3"/><c:spPr><a:solidFill><a:schemeClr val="dk2"/></a:solidFill></c:spPr>
<c:val><c:numLit><c:pt idx="0"><c:v>1</c:v></c:pt></c:numLit></c:val></c:ser>
<c:ser><c:idx val="4"/><c:dLbls><a:schemeClr val="lt1"/><a:schemeClr val="accent2"/></c:dLbls>
<c:val><c:numRef><c:f>#REF!</c:f></c:numRef></c:val></c:ser>
</c:barChart><c:catAx/></c:plotArea></c:chart></c:chartSpace>)";

TEST(Charts, ChartPartSeriesAndKinds) {
  // The id argument is copied to the model as given.
  ChartModel c = readChartPart(kBarChart, "chart3", ThemeColors());
  EXPECT_EQ(c.id, "chart3");
  // barDir val="bar" selects the horizontal kind.
  EXPECT_EQ(c.type, "bar");
  EXPECT_EQ(c.grouping, "stacked");
  ASSERT_EQ(c.series.size(), 3u);
  EXPECT_EQ(c.series[0].idx, 0);
  EXPECT_EQ(c.series[0].titleRef, "'Sheet1'!$B$1");
  EXPECT_EQ(c.series[0].catRef, "'Sheet1'!$A$2:$A$9");
  // Reference formulas are kept as text, sheet quotes included.
  EXPECT_EQ(c.series[0].valRef, "'Sheet1'!$B$2:$B$9");
  EXPECT_EQ(c.series[0].color, "#FF0000");
  EXPECT_EQ(c.series[1].idx, 3);
  EXPECT_EQ(c.series[1].valRef, std::nullopt);  // literal values
  EXPECT_EQ(c.series[1].color, "#5B5854");     // dk2 taken directly from the theme
  EXPECT_EQ(c.series[2].color, std::nullopt);  // outside spPr the first schemeClr counts only as an accent

  std::string column = kBarChart;
  // 21 is the length of the barDir element, and removing it makes the chart read as column.
  column.replace(column.find("<c:barDir val=\"bar\"/>"), 21, "");
  EXPECT_EQ(readChartPart(column, "chart1", ThemeColors()).type, "column");
  EXPECT_EQ(readChartPart("<c:chartSpace xmlns:c=\"c\"><c:plotArea><c:lineChart><c:ser><c:idx val=\"1\"/></c:ser>"
                          "</c:lineChart></c:plotArea></c:chartSpace>",
                          "chart2", ThemeColors())
                .type,
            "line");
  // An area chart is read as "unknown".
  EXPECT_EQ(readChartPart("<c:chartSpace xmlns:c=\"c\"><c:plotArea><c:areaChart><c:ser><c:idx val=\"1\"/></c:ser>"
                          "</c:areaChart></c:plotArea></c:chartSpace>",
                          "chart3", ThemeColors())
                .type,
            "unknown");
  // A combined chart keeps its last kind.
  std::string combo = kBarChart;
  // The inserted lineChart follows the barChart inside plotArea.
  combo.insert(combo.find("<c:catAx/>"), "<c:lineChart><c:grouping val=\"standard\"/></c:lineChart>");
  ChartModel cc = readChartPart(combo, "chart4", ThemeColors());
  EXPECT_EQ(cc.type, "line");
  // The series list also comes out empty, so the three bar series are not kept.
  EXPECT_TRUE(cc.series.empty());
}

TEST(Charts, DrawingAnchorsPlaceCharts) {
  std::map<std::string, ChartModel> charts;
  charts["chart1"] = readChartPart(kBarChart, "chart1", ThemeColors());
  // A chart whose one series carries the reference text "Sheet1!#ref!".
  ChartModel broken;
  broken.id = "chart2";
  broken.series.push_back(ChartSeries{0, std::nullopt, std::nullopt, std::string("Sheet1!#ref!"), std::nullopt});
  charts["chart2"] = broken;
  // rId2 targets an upper-case CHART2.XML, which still matches the key chart2. rId3 points at a
  // picture.
  std::map<std::string, std::string> rels{{"rId1", "../charts/chart1.xml"}, {"rId2", "../charts/CHART2.XML"},
                                          {"rId3", "../media/image1.png"}};
  // Six anchors in order: a picture (0), a chart with offsets (1), an absolute anchor (2), a
  // one-cell anchor (3), a second anchor on 1's corners (4) and chart2 (5).
  std::string xml =
      R"(<xdr:wsDr xmlns:xdr="x" xmlns:c="c" xmlns:r="r">)"
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:from>)"
      R"(<xdr:to><xdr:col>2</xdr:col><xdr:row>2</xdr:row></xdr:to><xdr:pic><a:blip r:embed="rId3"/></xdr:pic></xdr:twoCellAnchor>)"
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>95250</xdr:colOff><xdr:row>1</xdr:row>)"
      R"(<xdr:rowOff>14288</xdr:rowOff></xdr:from><xdr:to><xdr:col>10</xdr:col><xdr:row>15</xdr:row></xdr:to>)"
      R"(<xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>)"
      R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><c:chart r:id="rId1"/></xdr:absoluteAnchor>)"
      R"(<xdr:oneCellAnchor><xdr:from><xdr:col>20</xdr:col><xdr:row>3</xdr:row></xdr:from><c:chart r:id="rId1"/></xdr:oneCellAnchor>)"
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:row>1</xdr:row></xdr:from><xdr:to><xdr:col>10</xdr:col>)"
      R"(<xdr:row>15</xdr:row></xdr:to><c:chart r:id="rId1"/></xdr:twoCellAnchor>)"
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>30</xdr:col><xdr:row>1</xdr:row></xdr:from><c:chart r:id="rId2"/></xdr:twoCellAnchor>)"
      R"(</xdr:wsDr>)";
  auto placed = readDrawingCharts(xml, rels, charts, "xl/drawings/drawing1.xml");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].id, "chart1");
  EXPECT_EQ(placed[0].anchorIndex, 1);  // the picture took index 0
  // ChartAnchor is column, row, column offset, row offset. The offsets 95250 and 14288 come back
  // as 10 and 2.
  EXPECT_EQ(placed[0].from, (ChartAnchor{4, 1, 10, 2}));
  // The to corner has no offsets, so both are 0.
  EXPECT_EQ(placed[0].to, (ChartAnchor{10, 15, 0, 0}));
  EXPECT_EQ(placed[0].drawingPath, "xl/drawings/drawing1.xml");
  EXPECT_EQ(placed[1].anchorIndex, 3);  // one-cell anchor after the absolute one
  // A one-cell anchor has no to, so to copies from.
  EXPECT_EQ(placed[1].to, placed[1].from);
  // The duplicate corners (index 4) and the chart with only broken data (index 5) are not placed.
}

}  // namespace
}  // namespace ll
