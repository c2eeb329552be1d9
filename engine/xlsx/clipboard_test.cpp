/*
 * Table-driven checks of both clipboard parsers. Each case pairs an input with its expected grid,
 * and its name is printed when the case fails. For HTML, an expected nullopt (no table) is kept
 * apart from an empty grid (an empty table). The HTML inputs copy the quirks of real browser and
 * spreadsheet clipboard fragments.
 */
#include "engine/xlsx/clipboard.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

// The cases cover CRLF, lone CR, tabs inside quotes, and the rule that drops only one final empty
// line.
TEST(ParseClipboardText, RowsAndTabs) {
  struct Case {
    const char* name;
    std::string text;
    TextGrid expected;
  };
  // "a\n\n" splits into "a", "", ""; only the last is dropped, so one empty row remains.
  const Case cases[] = {
      {"CRLF, final break adds no row", "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},
      {"lone CR", "a\rb", {{"a"}, {"b"}}},
      {"quotes mean nothing", "\"x\ty\"\tz", {{"\"x", "y\"", "z"}}},
      {"only one final empty line dropped", "a\n\n", {{"a"}, {""}}},
      {"empty cells kept", "\t\tc", {{"", "", "c"}}},
      {"empty text", "", {}},
  };
  // EXPECT_EQ rather than ASSERT, so every failing case is reported in one run.
  for (const Case& c : cases) EXPECT_EQ(parseClipboardText(c.text), c.expected) << c.name;
}

// Each HTML case is aimed at one rule of the scanner: markup that is skipped, entity handling,
// nesting depth, implicit closing, or raw text.
TEST(ParseClipboardHtml, FirstTableAsBrowsersAndSpreadsheetsWriteIt) {
  struct Case {
    const char* name;
    std::string html;
    std::optional<TextGrid> expected;
  };
  // In the Excel case, a "<table>" inside a style comment must not count as the table, the quoted
  // "a > b" must not end its tag, and the trailing nbsp spans must be trimmed. In the browser
  // case, "&bogus;" and "&copy" (no ";") stay literal text.
  const Case cases[] = {
      {"no table", "<p>hello</p>", std::nullopt},
      {"not html at all", "a\tb", std::nullopt},
      {"no-break space and trailing white space", "<table><tr><td>1&nbsp;000 </td></tr></table>", TextGrid{{"1 000"}}},
      {"literal no-break space", "<table><tr><td>1\xC2\xA0" "000\xC2\xA0</td></tr></table>", TextGrid{{"1 000"}}},
      {"header, body and footer rows in order",
       "<TABLE border=1><THEAD><TR><TH>Name<TH>Qty</THEAD><TBODY><TR><TD>Ann<TD>2</TBODY>"
       "<TFOOT><TR><TD>Total<TD>2</TFOOT></TABLE>",
       TextGrid{{"Name", "Qty"}, {"Ann", "2"}, {"Total", "2"}}},
      // Excel on the clipboard: conditional comments, a style block, classes
      // without quotes, spacer spans and attributes holding ">".
      {"Excel fragment",
       "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style><!--table {mso-x:1} td {x:<table>}"
       "--></style></head><body><!--[if gte mso 9]><xml><x:Table></x:Table></xml><![endif]-->"
       "<table border=0 cellpadding=0 width=128 style='border-collapse:collapse;width:96pt'>\r\n"
       "<!--StartFragment-->\r\n <tr height=20 style='height:15.0pt'>\r\n"
       "  <td height=20 class=xl65 width=64 style='height:15.0pt;width:48pt'>Apples</td>\r\n"
       "  <td class=xl66 align=right title='a > b'>1,234</td>\r\n </tr>\r\n"
       " <tr height=20>\r\n  <td height=20>Pears<span style='mso-spacerun:yes'>&nbsp;&nbsp; </span></td>\r\n"
       "  <td align=right>5</td>\r\n </tr>\r\n<!--EndFragment-->\r\n</table></body></html>",
       TextGrid{{"Apples", "1,234"}, {"Pears", "5"}}},
      // LibreOffice writes a full document with a colgroup and font tags.
      {"LibreOffice fragment",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>a table</TITLE>"
       "</HEAD><BODY><TABLE CELLSPACING=0 COLS=2 BORDER=0><COLGROUP WIDTH=85 SPAN=2></COLGROUP>"
       "<TR><TD HEIGHT=17 ALIGN=LEFT><FONT FACE=\"Arial\">x &amp; y</FONT></TD>"
       "<TD ALIGN=RIGHT SDVAL=\"3\" SDNUM=\"1033;\">3</TD></TR></TABLE></BODY></HTML>",
       TextGrid{{"x & y", "3"}}},
      {"browser fragment with entities",
       "<meta charset='utf-8'><table style=\"color: rgb(0, 0, 0);\"><tbody><tr>"
       "<td>&lt;b&gt;</td><td>caf&eacute;&#233;&#xE9;</td><td>a<br>b</td><td>&bogus; &copy</td></tr></tbody></table>",
       TextGrid{{"<b>", "caf\xC3\xA9\xC3\xA9\xC3\xA9", "ab", "&bogus; &copy"}}},
      {"only the first table; nested table text joins its cell",
       "<table><tr><td>a<table><tr><td>in</td></tr></table></td><td>b</td></tr></table>"
       "<table><tr><td>second</td></tr></table>",
       TextGrid{{"ain", "b"}}},
      {"table inside a comment is skipped", "<!-- <table><tr><td>no</td></tr></table> --><table><tr><td>yes</td></tr></table>",
       TextGrid{{"yes"}}},
      {"spans not expanded", "<table><tr><td colspan=2>wide</td></tr><tr><td>a</td><td>b</td></tr></table>",
       TextGrid{{"wide"}, {"a", "b"}}},
      {"unclosed table", "<table><tr><td>a<td>b<tr><td>c", TextGrid{{"a", "b"}, {"c"}}},
      {"leading white space kept", "<table><tr><td>  x\n</td></tr></table>", TextGrid{{"  x"}}},
      {"empty table", "<table></table>", TextGrid{}},
      {"script text is ignored", "<table><tr><td>a<script>var s='<td>';</script></td></tr></table>", TextGrid{{"a"}}},
      {"tag name that only starts with table", "<tablex><tr><td>no</td></tr></tablex>", std::nullopt},
  };
  // Both std::nullopt and a TextGrid compare through std::optional, so one EXPECT_EQ covers the
  // missing-table cases and the found-table cases alike.
  for (const Case& c : cases) EXPECT_EQ(parseClipboardHtml(c.html), c.expected) << c.name;
}

}  // namespace
}  // namespace ll
