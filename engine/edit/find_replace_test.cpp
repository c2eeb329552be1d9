/*
 * Tests find and replace on small sheets. For findNext: starting cell, wrap-around, case and empty
 * text. For replaceAll: counting cells rather than occurrences, formulas, numbers and two-byte
 * letters. For replaceInCell: that only the named cell is touched.
 */
#include "engine/edit/find_replace.h"

#include <gtest/gtest.h>

namespace ll {
namespace {

TEST(FindNext, SearchesFromAfterTheStartAndWraps) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "15");
  setCellFromText(sh, 2, 2, "=A5");
  setCellFromText(sh, 3, 1, "Apple");
  Cell& e = getOrCreateCell(sh, 4, 1);
  e.value = Value::error(errc::NA);
  struct Case {
    int row, col;
    const char* text;
    bool matchCase, includeStart;
    std::optional<std::pair<int, int>> expected;
    const char* match;
  };
  // From (1,1), a search for '5' skips A1's '15' because the start cell is excluded, and finds B2,
  // whose searched text is '=A5'. From (2,2) nothing follows, so the search wraps back to A1.
  const Case cases[] = {
      {1, 1, "5", false, false, std::make_pair(2, 2), "5"},
      {2, 2, "5", false, false, std::make_pair(1, 1), "5"},  // wraps to the top
      {1, 1, "15", false, false, std::make_pair(1, 1), "15"},  // only match is the start: found after wrapping
      {1, 1, "15", false, true, std::make_pair(1, 1), "15"},
      {1, 1, "apple", false, false, std::make_pair(3, 1), "Apple"},
      {1, 1, "apple", true, false, std::nullopt, ""},
      {1, 1, "#N/A", false, false, std::nullopt, ""},  // error values have no text
      {1, 1, "", false, false, std::nullopt, ""},
      {1, 1, "=a", false, false, std::make_pair(2, 2), "=A"},
  };
  for (const Case& c : cases) {
    auto r = findNext(sh, c.row, c.col, c.text, c.matchCase, c.includeStart);
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.text;
    if (!r) continue;
    EXPECT_EQ(std::make_pair(r->row, r->col), *c.expected) << c.text;
    EXPECT_EQ(r->match, c.match) << c.text;
  }
}

TEST(ReplaceAll, CountsCellsNotOccurrences) {
  struct Case {
    const char* text;
    const char* replacement;
    bool matchCase;
    int changed;
    const char* a1;
    const char* a2;
  };
  // With matchCase off, 'a' hits A1 'Anna' twice and the formula 'SUM(A1)' once, yet two cells
  // change, so changed is 2. A4 'été' has no 'a' and stays as it is.
  const Case cases[] = {
      {"a", "b", false, 2, "bnnb", "SUM(b1)"},
      {"a", "b", true, 1, "Annb", "SUM(A1)"},
      {"", "b", false, 0, "Anna", "SUM(A1)"},
      {"zz", "b", false, 0, "Anna", "SUM(A1)"},
      {"\xC3\x89", "e", false, 1, "Anna", "SUM(A1)"},  // É matches both é in A4
  };
  for (const Case& c : cases) {
    Workbook wb = newWorkbook();
    Sheet& sh = wb.sheets[0];
    setCellFromText(sh, 1, 1, "Anna");
    setCellFromText(sh, 2, 1, "=SUM(A1)");
    setCellFromText(sh, 3, 1, "1234");  // numbers are never changed
    setCellFromText(sh, 4, 1, "\xC3\xA9t\xC3\xA9");
    // Setup has already marked cells dirty. Clearing here lets the size check below count only the
    // cells replaceAll changed.
    sh.dirtyCells.clear();
    EXPECT_EQ(replaceAll(sh, c.text, c.replacement, c.matchCase), c.changed) << c.text;
    EXPECT_EQ(sh.cell(1, 1)->value, Value::text(std::string_view(c.a1))) << c.text;
    EXPECT_EQ(sh.cell(1, 1)->cached, sh.cell(1, 1)->value);
    EXPECT_EQ(sh.cell(2, 1)->formula.str(), c.a2) << c.text;
    EXPECT_EQ(sh.cell(2, 1)->formulaRaw.str(), c.a2) << c.text;
    EXPECT_EQ(sh.cell(3, 1)->value, Value::number(1234));
    EXPECT_EQ(static_cast<int>(sh.dirtyCells.size()), c.changed) << c.text;
  }
  // Here é is followed by an ASCII character, which checks that a match's end maps to the start of
  // the next original character: 'café!' becomes 'cafe!'.
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "caf\xC3\xA9!");
  EXPECT_EQ(replaceAll(sh, "\xC3\x89", "e", false), 1);
  EXPECT_EQ(sh.cell(1, 1)->value, Value::text(std::string_view("cafe!")));
}

TEST(ReplaceInCell, OnlyTheGivenCell) {
  Workbook wb = newWorkbook();
  Sheet& sh = wb.sheets[0];
  setCellFromText(sh, 1, 1, "aaa");
  setCellFromText(sh, 1, 2, "aaa");
  setCellFromText(sh, 1, 3, "5");
  // With matchCase off, 'A' matches all three lower-case letters, and each is replaced by the
  // longer 'xy'.
  EXPECT_TRUE(replaceInCell(sh, 1, 1, "A", "xy", false));
  EXPECT_EQ(sh.cell(1, 1)->value, Value::text(std::string_view("xyxyxy")));
  EXPECT_EQ(sh.cell(1, 2)->value, Value::text(std::string_view("aaa")));
  EXPECT_FALSE(replaceInCell(sh, 1, 3, "5", "6", false));
  EXPECT_FALSE(replaceInCell(sh, 9, 9, "a", "b", false));
}

}  // namespace
}  // namespace ll
