/*
 * Exercises the workbook model: the one-word Value encoding with its shared error and text
 * storage, text parsing into cells, style interning and patching, sheet insert, rename, duplicate
 * and delete with the name index kept in step, column and row editing, merges, conditional rules,
 * list validations, view extent, and copy-on-write sharing in GridMap and cloneWorkbook. The
 * helpers at the top build name lists, storage-independent snapshots and index checks that several
 * tests reuse. Each test builds its own workbook or sheet, so no state passes between tests. The
 * clone tests compare the source against a snapshot taken before each edit, so any write that
 * leaks through shared storage shows as a mismatch.
 */
#include "engine/model/workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ll {
namespace {

// Collects sheet names in tab order so a whole workbook's naming can be compared as one vector.
std::vector<std::string> sheetNames(const Workbook& wb) {
  std::vector<std::string> v;
  for (const Sheet& s : wb.sheets) v.push_back(s.name);
  return v;
}

// A copy that shares no storage with `s`, to compare against after edits
// elsewhere (a copy that shares blocks would change along with them).
Sheet unshared(const Sheet& s) {
  // The member-wise copy keeps scalar fields and plain containers; each member that can share
  // storage is then replaced below.
  Sheet d = s;
  // Resetting and refilling entry by entry puts every entry in fresh storage instead of the blocks
  // of `s.cells`; the same is done for mergeMaster and dirtyCells.
  d.cells = GridMap<Cell>();
  s.cells.forEach([&](int r, int c, const Cell& cell) { d.cells.set(r, c, cell); });
  d.mergeMaster = GridMap<MergeRef>();
  s.mergeMaster.forEach([&](int r, int c, const MergeRef& m) { d.mergeMaster.set(r, c, m); });
  d.dirtyCells = GridMap<char>();
  s.dirtyCells.forEach([&](int r, int c, char v) { d.dirtyCells.set(r, c, v); });
  // A Cow built from the dereferenced map holds its own copy of the contents, so a later `mut()`
  // on the source cannot reach the snapshot.
  d.rows = Cow<std::map<int, RowInfo>>(*s.rows);
  // A new vector gives the snapshot its own validation list, separate from the one the source
  // points at.
  d.validations = std::make_shared<std::vector<ListValidation>>(*s.validations);
  return d;
}

void expectSheetByNameConsistent(const Workbook& wb) {
  // Comparing sizes first reports a stale or missing index entry as a count mismatch; the loop
  // then checks that each name maps to its sheet's current position.
  ASSERT_EQ(wb.sheetByName.size(), wb.sheets.size());
  for (size_t i = 0; i < wb.sheets.size(); ++i) EXPECT_EQ(wb.sheetByName.at(wb.sheets[i].name), i);
}

TEST(Value, EncodesEveryKindInOneWord) {
  // Fails the build if the layout grows past one 8-byte word.
  static_assert(sizeof(Value) == 8);
  EXPECT_TRUE(Value().isEmpty());
  EXPECT_EQ(Value::number(-2.5).num(), -2.5);
  EXPECT_TRUE(Value::number(0).isNumber());
  EXPECT_TRUE(Value::boolean(true).boolean());
  EXPECT_FALSE(Value::boolean(false).boolean());
  EXPECT_TRUE(Value::boolean(false).isBoolean());
  EXPECT_EQ(Value::text("abc").str(), "abc");
  // Empty text is blank but not empty: isEmpty means no value at all, while isBlank also accepts
  // "".
  EXPECT_TRUE(Value::text("").isBlank());
  EXPECT_FALSE(Value::text("").isEmpty());
  Value e = Value::error(errc::DIV0, "divided by zero");
  EXPECT_EQ(e.errorCode(), "#DIV/0!");
  EXPECT_EQ(e.errorMessage(), "divided by zero");
  EXPECT_EQ(e, Value::error(errc::DIV0));
  // A NaN given as a number stays a number and never reads as another kind.
  for (double nan : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                     std::bit_cast<double>(0xfffb000000001234ull)}) {
    // The three inputs are a quiet NaN, its negation and one built from raw bits; each must still
    // report Number and read back as NaN.
    Value v = Value::number(nan);
    EXPECT_EQ(v.type(), ValueType::Number);
    EXPECT_TRUE(std::isnan(v.num()));
  }
  EXPECT_EQ(Value::number(std::numeric_limits<double>::infinity()).num(), std::numeric_limits<double>::infinity());
  // Equality checks the kind before the content, so number 1 differs from true and text "1"
  // differs from number 1.
  EXPECT_NE(Value::number(1), Value::boolean(true));
  EXPECT_NE(Value::text("1"), Value::number(1));
}

TEST(Value, PlainErrorsAreSharedAndOutliveEveryCopy) {
  Value a = Value::error(errc::NA);
  {
    Value b = Value::error(errc::NA);
    // `identical` compares storage rather than content, so two plain #N/A errors made separately
    // share one object.
    EXPECT_TRUE(a.identical(b));
    // Copying, moving and reassigning `b` inside the block, then dropping it at the closing brace,
    // must not release the object `a` still reads from.
    Value c = b, d = std::move(b);
    c = Value::error(errc::DIV0);
  }
  // Repeatedly creating and dropping more plain #N/A values checks that release counting never
  // ends the shared object.
  for (int i = 0; i < 3; ++i) Value dropped = Value::error(errc::NA);
  EXPECT_EQ(a.errorCode(), "#N/A");
  // With no message of its own, an error reports its code as the message.
  EXPECT_EQ(a.errorMessage(), "#N/A");
  EXPECT_EQ(Value::error(errc::NA).errorCode(), "#N/A");
  // A message of its own makes a value of its own.
  Value m = Value::error(errc::NA, "not found");
  EXPECT_EQ(m.errorMessage(), "not found");
  EXPECT_EQ(m, a);
  // A custom message produces a separate object: equal to `a` under `==`, yet not identical.
  EXPECT_FALSE(m.identical(a));
  // A code may also be given as a string rather than an errc constant.
  EXPECT_EQ(Value::error("#SPILL!").errorCode(), "#SPILL!");
}

TEST(Value, CopiesShareTextAndOutliveTheOriginal) {
  Value copy;
  {
    Value t = Value::text("shared");
    copy = t;
    Value moved = std::move(t);
    // A moved-from text value reads as empty.
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(moved.str(), "shared");
  }
  EXPECT_EQ(copy.str(), "shared");
  // Self-assignment must not release the text before it is kept.
  copy = copy;
  EXPECT_EQ(copy.str(), "shared");
}

TEST(Workbook, NewWorkbookDefaults) {
  Workbook wb = newWorkbook();
  EXPECT_EQ(wb.name, "Untitled.xlsx");
  ASSERT_EQ(wb.sheets.size(), 1u);
  const Sheet& s = wb.sheets[0];
  EXPECT_EQ(s.name, "Sheet1");
  EXPECT_EQ(s.index, 0);
  EXPECT_TRUE(s.columns.empty());
  EXPECT_TRUE(s.rows->empty());
  EXPECT_TRUE(s.cells.empty());
  EXPECT_TRUE(s.merges.empty());
  EXPECT_TRUE(s.cf.empty());
  EXPECT_TRUE(s.charts.empty());
  EXPECT_TRUE(s.validations->empty());
  EXPECT_TRUE(s.showGridLines);
  EXPECT_EQ(s.zoom, 100);
  EXPECT_EQ(s.defaultColWidth, 10);
  EXPECT_EQ(s.defaultRowHeight, 15);
  EXPECT_EQ(s.viewMaxCol, 16);
  EXPECT_EQ(s.viewMaxRow, 40);
  EXPECT_EQ(s.freezeRow, 0);
  EXPECT_EQ(s.freezeCol, 0);
  // The name index is filled for the first sheet from the start.
  EXPECT_EQ(wb.sheetByName.at("Sheet1"), 0u);
  ASSERT_EQ(wb.styles.size(), 1u);
  EXPECT_EQ(wb.styles[0], CellStyle{});
  EXPECT_EQ(wb.theme, ThemeColors{});
  // Theme colours are read by slot number; slots 4 and 11 are pinned here.
  EXPECT_EQ(wb.theme.at(4), "#5CB1AB");
  EXPECT_EQ(wb.theme.at(11), "#FF00FF");
  EXPECT_EQ(wb.activeIndex, 0);
  // A new workbook starts dirty, while stylesDirty stays false because only the default style
  // exists.
  EXPECT_TRUE(wb.dirty);
  EXPECT_FALSE(wb.stylesDirty);
  // Without filenameFromFile the workbook's own name is returned whatever sheet is asked for; with
  // it set, the result is a fixed path form ending in the sheet name.
  EXPECT_EQ(filenameForCell(wb, "Anything"), "Untitled.xlsx");
  EXPECT_EQ(filenameForCell(newWorkbook("Fees.xlsx"), "Sheet1"), "Fees.xlsx");
  wb.filenameFromFile = true;
  EXPECT_EQ(filenameForCell(wb, "Data"), "/[workbook.xlsm]Data");
}

TEST(Workbook, CellStyleDefaults) {
  // These defaults also determine the styleKey string checked in StyleKeyFollowsFieldOrder.
  CellStyle s;
  EXPECT_EQ(s.fontName, "Calibri");
  EXPECT_EQ(s.fontSize, 11);
  EXPECT_FALSE(s.bold || s.italic || s.underline || s.strike || s.wrap || s.hidden);
  EXPECT_EQ(s.fontColor, "#000000");
  EXPECT_FALSE(s.fill);
  EXPECT_EQ(s.hAlign, "general");
  EXPECT_EQ(s.vAlign, "bottom");
  EXPECT_EQ(s.textRotation, 0);
  EXPECT_TRUE(s.border.empty());
  EXPECT_EQ(s.numFmtId, 0);
  EXPECT_EQ(s.numFmt, "General");
}

TEST(Workbook, NumericText) {
  // Each case pairs input text with the expected number; nullopt means parseNumericText must
  // reject it.
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"42", 42},
      {" 42 ", 42},
      {"\t-3.5\n", -3.5},
      {"\xC2\xA0" "7\xE2\x80\x83", 7},  // no-break space, em space
      {"+1", 1},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"2.5e+1", 25},
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"0x1A", 26},
      {"0X1a", 26},
      {"0b101", 5},
      {"0o17", 15},
      {"007", 7},
      {"1e-400", 0},
      {"12abc", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"-0x1A", std::nullopt},
      {"0x", std::nullopt},
      {"0b102", std::nullopt},
      {"0o8", std::nullopt},
      {"Infinity", std::nullopt},
      {"-Infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
      {"1,000", std::nullopt},
      {"1 000", std::nullopt},
      {"$5", std::nullopt},
      {"TRUE", std::nullopt},
      {"++1", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  // Accepted: surrounding whitespace including non-ASCII spaces, one leading plus or minus on
  // decimals, exponents, bare leading or trailing points, 0x/0b/0o prefixes and underflow to 0.
  // Rejected: a sign before a prefix, digits invalid for the base, overflow such as 1e400, named
  // values, separators, currency, booleans and doubled signs or points.
  for (const auto& c : cases) {
    // The -999 preset shows whether a successful parse wrote the output; the value is checked only
    // when both the parse and the case succeed.
    double v = -999;
    bool ok = parseNumericText(c.text, &v);
    EXPECT_EQ(ok, c.value.has_value()) << '"' << c.text << '"';
    if (ok && c.value) EXPECT_DOUBLE_EQ(v, *c.value) << c.text;
  }
}

TEST(Workbook, SetCellFromText) {
  struct Case {
    std::string text;
    Value value;
    std::optional<std::string> formula;
  } cases[] = {
      {" 42 ", Value::number(42), std::nullopt},
      {"1e3", Value::number(1000), std::nullopt},
      {"0x1A", Value::number(26), std::nullopt},
      {"12abc", Value::text("12abc"), std::nullopt},
      {"  padded text ", Value::text("  padded text "), std::nullopt},
      {"TRUE", Value::text("TRUE"), std::nullopt},
      {"2024-01-05", Value::text("2024-01-05"), std::nullopt},
      {"", Value(), std::nullopt},
  };
  // Text that parses as a number is stored as a number; any other text is stored unchanged,
  // padding included, and empty text stores an empty Value. In every case value and cached match,
  // no formula is set and the cell is marked in dirtyCells.
  for (const auto& c : cases) {
    Sheet s = newSheet("S");
    Cell& cell = setCellFromText(s, 3, 2, c.text);
    EXPECT_EQ(cell.row, 3);
    EXPECT_EQ(cell.col, 2);
    EXPECT_EQ(cell.value, c.value) << c.text;
    EXPECT_EQ(cell.cached, c.value) << c.text;
    EXPECT_FALSE(cell.formula) << c.text;
    EXPECT_FALSE(cell.formulaRaw) << c.text;
    EXPECT_TRUE(s.dirtyCells.contains(3, 2));
    // The A1-style lookup "B3" must find row 3, column 2.
    ASSERT_NE(s.cell("B3"), nullptr);
  }
}

TEST(Workbook, FormulaTextLeavesValueForRecalculation) {
  Sheet s = newSheet("S");
  setCellFromText(s, 1, 1, "7");
  // A leading '=' stores the formula without it in both formula fields.
  Cell& c = setCellFromText(s, 1, 1, "=A1+1");
  EXPECT_EQ(*c.formula, "A1+1");
  EXPECT_EQ(*c.formulaRaw, "A1+1");
  // value and cached keep the earlier 7 until a recalculation runs.
  EXPECT_EQ(c.value, Value::number(7));
  EXPECT_EQ(c.cached, Value::number(7));
  // Typing plain text over a formula removes it.
  setCellFromText(s, 1, 1, "");
  EXPECT_FALSE(s.cell(1, 1)->formula);
  EXPECT_FALSE(s.cell(1, 1)->formulaRaw);
  EXPECT_TRUE(s.cell(1, 1)->value.isEmpty());
}

TEST(Workbook, SetCellFromTextStyleId) {
  Sheet s = newSheet("S");
  getOrCreateCell(s, 2, 2, 5);
  // With no style id argument an existing cell keeps its style; given one, the argument replaces
  // it.
  EXPECT_EQ(setCellFromText(s, 2, 2, "x").styleId, 5);  // kept without a style id
  EXPECT_EQ(setCellFromText(s, 2, 2, "y", 3).styleId, 3);
  EXPECT_EQ(setCellFromText(s, 4, 4, "z", 2).styleId, 2);
  // getOrCreateCell's style argument applies only when it creates the cell.
  EXPECT_EQ(getOrCreateCell(s, 4, 4, 9).styleId, 2);  // an existing cell keeps its style
}

TEST(Workbook, HasContent) {
  Sheet s = newSheet("S");
  setCellFromText(s, 1, 1, "x");
  setCellFromText(s, 1, 2, "");
  setCellFromText(s, 1, 3, "=1");
  getOrCreateCell(s, 1, 4, 0).value = Value::text("");
  mergeCells(s, RangeRect{5, 1, 6, 2});
  struct Case {
    int row, col;
    bool content;
  } cases[] = {{1, 1, true}, {1, 2, false}, {1, 3, true}, {1, 4, false}, {9, 9, false},
               {5, 1, false}, {5, 2, true}, {6, 1, true}, {6, 2, true}};
  for (const auto& c : cases) EXPECT_EQ(hasContent(s, c.row, c.col), c.content) << c.row << "," << c.col;
}

TEST(Workbook, ColumnAndRowLookups) {
  Sheet s = newSheet("S");
  // Column 4 lies in both the first and the third span and reads 20, so the first span in list
  // order decides.
  s.columns = {ColumnSpan{3, 5, 20, false, 4}, ColumnSpan{6, 6, 30, true, std::nullopt},
               ColumnSpan{4, 4, 99, false, 7}};  // overlapping: the first in list order decides
  struct Col {
    int col;
    double width;
    std::optional<int> style;
  } cols[] = {{1, 10, std::nullopt}, {3, 20, 4}, {4, 20, 4}, {6, 0, std::nullopt}, {7, 10, std::nullopt}};
  for (const auto& c : cols) {
    EXPECT_EQ(columnWidthAt(s, c.col), c.width) << c.col;
    EXPECT_EQ(columnStyleAt(s, c.col), c.style) << c.col;
  }
  s.rows.mut()[2] = RowInfo{2, 30, false, std::nullopt, true};
  s.rows.mut()[3] = RowInfo{3, 30, true, std::nullopt, true};
  // A row with no record falls back to defaultRowHeight 15, and a hidden row reads 0 whatever
  // height it stores.
  EXPECT_EQ(rowHeightAt(s, 1), 15);
  EXPECT_EQ(rowHeightAt(s, 2), 30);
  EXPECT_EQ(rowHeightAt(s, 3), 0);
}

TEST(Workbook, StyleKeyFollowsFieldOrder) {
  CellStyle s;
  // The key lists fields in declaration order as a JSON-style array, with null for an unset fill
  // and {} for an empty border.
  EXPECT_EQ(styleKey(s),
            "[\"Calibri\",11,false,false,false,false,\"#000000\",null,\"general\",\"bottom\",false,0,{},0,"
            "\"General\",false]");
  CellStyle a, b;
  a.numFmtId = 14;
  EXPECT_NE(styleKey(a), styleKey(b));
  a = b;
  // Borders that differ only in colour must give different keys.
  a.border["left"] = BorderLine{"thin", "#000000"};
  b.border["left"] = BorderLine{"thin", "#FF0000"};
  EXPECT_NE(styleKey(a), styleKey(b));
  // A fill holding quote and comma characters against a fontColor with the same text must still
  // differ, so string fields are quoted with escaping rather than pasted into the array.
  a.fill = "x\",\"y";
  b = a;
  b.fill = std::nullopt;
  b.fontColor = "x\",\"y";
  EXPECT_NE(styleKey(a), styleKey(b));
}

TEST(Workbook, InternStyle) {
  Workbook wb = newWorkbook();
  // An equal style returns its existing index without appending and without setting stylesDirty.
  EXPECT_EQ(internStyle(wb, CellStyle{}), 0);
  EXPECT_FALSE(wb.stylesDirty);
  CellStyle bold;
  bold.bold = true;
  // A new style is appended at the next index and sets stylesDirty; interning it again returns
  // that same index.
  EXPECT_EQ(internStyle(wb, bold), 1);
  EXPECT_TRUE(wb.stylesDirty);
  EXPECT_EQ(internStyle(wb, bold), 1);
  CellStyle dateFmt;
  dateFmt.numFmtId = 14;
  EXPECT_EQ(internStyle(wb, dateFmt), 2);
  EXPECT_EQ(wb.styles.size(), 3u);
  EXPECT_EQ(styleAt(wb, 1), bold);
  // styleAt returns the default style for any index out of range, negative ones included.
  EXPECT_EQ(styleAt(wb, 99), CellStyle{});
  EXPECT_EQ(styleAt(wb, -1), CellStyle{});
}

TEST(Workbook, ApplyPatchBorders) {
  CellStyle base;
  base.border["left"] = BorderLine{"thin", "#111111"};
  base.border["top"] = BorderLine{"thin", "#111111"};
  StylePatch p;
  p.border = Border{{"bottom", BorderLine{"double", "#FF0000"}}};
  p.bold = true;
  p.fill = std::optional<std::string>("#FFFF00");
  // By default the patch's border sides merge into the base by side name: bottom is added while
  // left and top remain, giving three sides.
  CellStyle merged = applyPatch(base, p);
  EXPECT_EQ(merged.border.size(), 3u);
  EXPECT_EQ(merged.border.at("bottom").style, "double");
  EXPECT_EQ(merged.border.at("left").color, "#111111");
  EXPECT_TRUE(merged.bold);
  EXPECT_EQ(merged.fill, "#FFFF00");
  // With the third argument true the patch's border replaces the whole set, so only its single
  // side remains.
  CellStyle replaced = applyPatch(base, p, true);
  EXPECT_EQ(replaced.border.size(), 1u);
  StylePatch clear;
  clear.border = Border{};
  // An empty border patch clears the border only in replace mode; in merge mode it adds nothing.
  EXPECT_TRUE(applyPatch(base, clear, true).border.empty());
  EXPECT_EQ(applyPatch(base, clear, false).border, base.border);
  StylePatch noFill;
  // fill is an optional holding an optional: a present-but-empty inner value clears the fill
  // instead of leaving it alone.
  noFill.fill = std::optional<std::string>();
  CellStyle filled = base;
  filled.fill = "#00FF00";
  EXPECT_FALSE(applyPatch(filled, noFill).fill);
  // A patch with nothing set returns the base unchanged.
  EXPECT_EQ(applyPatch(base, StylePatch{}), base);
}

TEST(Workbook, RenameSheet) {
  struct Case {
    size_t pos;
    std::string name;
    std::vector<std::string> expected;
  } cases[] = {
      {1, "sheet1", {"Sheet1", "Sheet2"}},
      {1, "  Data  ", {"Sheet1", "Data"}},
      {1, "   ", {"Sheet1", "Sheet2"}},
      {0, "SHEET1", {"SHEET1", "Sheet2"}},  // a sheet may change the case of its own name
      {5, "Other", {"Sheet1", "Sheet2"}},
  };
  for (const auto& c : cases) {
    Workbook wb = newWorkbook();
    // insertSheet(wb, 0) places the new sheet after position 0, giving Sheet1, Sheet2.
    insertSheet(wb, 0);
    wb.dirty = false;
    renameSheet(wb, c.pos, c.name);
    EXPECT_EQ(sheetNames(wb), c.expected) << c.name;
    // dirty is set only when a rename actually changed the names.
    EXPECT_EQ(wb.dirty, (sheetNames(wb) != std::vector<std::string>{"Sheet1", "Sheet2"})) << c.name;
    expectSheetByNameConsistent(wb);
  }
}

TEST(Workbook, DuplicateSheetNamesAndCopies) {
  Workbook wb = newWorkbook();
  renameSheet(wb, 0, "Data");
  setCellFromText(wb.sheets[0], 1, 1, "x");
  duplicateSheet(wb, 0);
  duplicateSheet(wb, 0);
  // Each duplicate goes right after its source, so the second copy, "Data (3)", lands at index 1
  // and pushes "Data (2)" to index 2.
  EXPECT_EQ(sheetNames(wb), (std::vector<std::string>{"Data", "Data (3)", "Data (2)"}));
  // Only the new copy is marked dirtyStructure, not its source.
  EXPECT_TRUE(wb.sheets[1].dirtyStructure);
  EXPECT_FALSE(wb.sheets[0].dirtyStructure);
  EXPECT_EQ(wb.sheets[2].cell(1, 1)->value, Value::text("x"));
  // Editing the copy's cell must leave the source's cell unchanged.
  setCellFromText(wb.sheets[2], 1, 1, "changed");
  EXPECT_EQ(wb.sheets[0].cell(1, 1)->value, Value::text("x"));
  expectSheetByNameConsistent(wb);
}

TEST(Workbook, InsertSheetSkipsTakenNamesAndKeepsNeighbourSettings) {
  Workbook wb = newWorkbook();
  insertSheet(wb, 0);
  renameSheet(wb, 1, "Sheet3");
  Sheet& src = wb.sheets[0];
  setCellFromText(src, 1, 1, "x");
  setColumnWidth(src, 2, 30);
  setRowHeight(src, 2, 40);
  mergeCells(src, RangeRect{3, 1, 3, 2});
  src.charts.push_back(ChartModel{});
  src.cf.push_back(ConditionalRule{});
  src.autoFilter = RangeRect{1, 1, 5, 2};
  src.freezeRow = 1;
  src.tabColor = "#FF0000";
  src.sourcePart = "xl/worksheets/sheet1.xml";
  setListValidation(src, ListValidation{1, 1, 2, 2, "list", "a,b", true});
  wb.dirty = false;
  insertSheet(wb, 0);
  // With Sheet1 and Sheet3 present the new sheet is named Sheet4 even though Sheet2 is free.
  EXPECT_EQ(sheetNames(wb), (std::vector<std::string>{"Sheet1", "Sheet4", "Sheet3"}));
  const Sheet& ins = wb.sheets[1];
  // The new sheet starts without cells, row records, merges, charts, rules, filter, dirty cells or
  // source part.
  EXPECT_TRUE(ins.cells.empty());
  EXPECT_TRUE(ins.rows->empty());
  EXPECT_TRUE(ins.merges.empty());
  EXPECT_TRUE(ins.mergeMaster.empty());
  EXPECT_TRUE(ins.charts.empty());
  EXPECT_TRUE(ins.cf.empty());
  EXPECT_FALSE(ins.autoFilter);
  EXPECT_TRUE(ins.dirtyCells.empty());
  EXPECT_TRUE(ins.sourcePart.empty());
  // Column spans, freeze row, tab colour and validations are copied from the sheet at the given
  // index.
  EXPECT_EQ(ins.columns, wb.sheets[0].columns);
  EXPECT_EQ(ins.freezeRow, 1);
  EXPECT_EQ(ins.tabColor, "#FF0000");
  EXPECT_EQ(ins.validations->size(), 1u);
  EXPECT_TRUE(ins.dirtyStructure);
  EXPECT_TRUE(wb.dirty);
  EXPECT_EQ(wb.sheets[0].cells.size(), 1u);  // the neighbour is untouched
  // A position past the end is clamped, so the sheet goes last; it is named Sheet5.
  insertSheet(wb, 99);                       // clamped: after the last sheet
  EXPECT_EQ(wb.sheets.back().name, "Sheet5");
  expectSheetByNameConsistent(wb);
}

TEST(Workbook, DeleteSheet) {
  Workbook wb = newWorkbook();
  wb.dirty = false;
  // The only sheet cannot be deleted, and the refused call leaves dirty false.
  deleteSheet(wb, 0);
  EXPECT_EQ(wb.sheets.size(), 1u);
  EXPECT_FALSE(wb.dirty);
  insertSheet(wb, 0);
  insertSheet(wb, 1);
  wb.activeIndex = 2;
  // An index past the end is ignored.
  deleteSheet(wb, 7);
  EXPECT_EQ(wb.sheets.size(), 3u);
  deleteSheet(wb, 2);
  EXPECT_EQ(sheetNames(wb), (std::vector<std::string>{"Sheet1", "Sheet2"}));
  // Deleting the active last sheet moves activeIndex to the new last position, from 2 to 1.
  EXPECT_EQ(wb.activeIndex, 1);
  expectSheetByNameConsistent(wb);
}

TEST(Workbook, SetTabColor) {
  Workbook wb = newWorkbook();
  wb.dirty = false;
  setTabColor(wb, 0, "#00FF00");
  EXPECT_EQ(wb.sheets[0].tabColor, "#00FF00");
  // Setting a colour marks both the structure and the view as changed.
  EXPECT_TRUE(wb.sheets[0].dirtyStructure);
  EXPECT_TRUE(wb.sheets[0].dirtyView);  // the patch writes the colour into the sheet's properties
  EXPECT_TRUE(wb.dirty);
  // Passing nullopt removes the colour.
  setTabColor(wb, 0, std::nullopt);
  EXPECT_FALSE(wb.sheets[0].tabColor);
  Workbook other = newWorkbook();
  other.dirty = false;
  // A sheet index out of range changes nothing, dirty included.
  setTabColor(other, 3, "#000000");
  EXPECT_FALSE(other.dirty);
}

TEST(Workbook, SheetViewSettersMarkTheView) {
  Sheet s = newSheet("S");
  EXPECT_FALSE(s.dirtyView);
  // A negative freeze count is stored as 0.
  setFreezePanes(s, 2, -1);
  EXPECT_EQ(s.freezeRow, 2);
  EXPECT_EQ(s.freezeCol, 0);
  EXPECT_TRUE(s.dirtyView);
  // Zoom is clamped to 10..400 and rounded to a whole number, so 99.6 becomes 100.
  const std::vector<std::pair<double, double>> zooms = {{85, 85}, {5, 10}, {900, 400}, {99.6, 100}};
  for (auto [asked, kept] : zooms) {
    setZoom(s, asked);
    EXPECT_EQ(s.zoom, kept) << asked;
  }
  // A NaN zoom falls back to 100.
  setZoom(s, std::nan(""));
  EXPECT_EQ(s.zoom, 100);
  setShowGridLines(s, false);
  EXPECT_FALSE(s.showGridLines);
}

TEST(Workbook, MergeOverExistingMerge) {
  Sheet s = newSheet("S");
  // Reversed corners are normalised to top-left first, giving {3,3,4,4}.
  mergeCells(s, RangeRect{4, 4, 3, 3});  // C3:D4, corners given reversed
  EXPECT_EQ(s.merges, (std::vector<RangeRect>{{3, 3, 4, 4}}));
  setCellFromText(s, 4, 4, "kept");
  s.dirtyMerges = false;
  // The new merge overlaps the C3:D4 merge, which is removed in favour of the new one.
  mergeCells(s, RangeRect{2, 2, 3, 3});  // B2:C3
  EXPECT_EQ(s.merges, (std::vector<RangeRect>{{2, 2, 3, 3}}));
  // mergeMaster maps each of the four covered cells to the top-left of its merge.
  EXPECT_EQ(s.mergeMaster.size(), 4u);
  for (auto [r, c] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}}) {
    ASSERT_NE(s.mergeMaster.find(r, c), nullptr);
    EXPECT_EQ(*s.mergeMaster.find(r, c), (MergeRef{2, 2}));
  }
  // D4 belonged only to the removed merge, so its entry is gone, while its cell value is kept.
  EXPECT_EQ(s.mergeMaster.find(4, 4), nullptr);
  EXPECT_TRUE(s.dirtyMerges);
  EXPECT_EQ(s.cell(4, 4)->value, Value::text("kept"));
  // A merge of one cell is ignored.
  mergeCells(s, RangeRect{9, 9, 9, 9});  // a single cell does nothing
  EXPECT_EQ(s.merges.size(), 1u);
  s.merges.push_back(RangeRect{10, 1, 11, 1});
  // rebuildMergeMaster recomputes every entry from merges: 4 cells from B2:C3 plus 2 from the
  // added A10:A11 gives 6.
  rebuildMergeMaster(s);
  EXPECT_EQ(s.mergeMaster.size(), 6u);
  EXPECT_EQ(*s.mergeMaster.find(11, 1), (MergeRef{10, 1}));
}

TEST(Workbook, SetColumnWidthSplitsSpans) {
  struct Case {
    std::vector<ColumnSpan> before;
    int col;
    double width;
    std::vector<ColumnSpan> after;
  } cases[] = {
      {{{3, 8, 12, false, 4}}, 5, 20, {{3, 4, 12, false, 4}, {5, 5, 20, false, 4}, {6, 8, 12, false, 4}}},
      {{{3, 8, 12, false, std::nullopt}}, 3, 0, {{3, 3, 0, true, std::nullopt}, {4, 8, 12, false, std::nullopt}}},
      {{{3, 8, 12, false, std::nullopt}}, 8, 5, {{3, 7, 12, false, std::nullopt}, {8, 8, 5, false, std::nullopt}}},
      {{{5, 5, 12, true, 2}}, 5, 7, {{5, 5, 7, false, 2}}},
      {{{1, 2, 12, false, std::nullopt}}, 4, 9, {{1, 2, 12, false, std::nullopt}, {4, 4, 9, false, std::nullopt}}},
      {{}, 2, -1, {{2, 2, -1, true, std::nullopt}}},
  };
  for (const auto& c : cases) {
    Sheet s = newSheet("S");
    s.columns = c.before;
    setColumnWidth(s, c.col, c.width);
    EXPECT_EQ(s.columns, c.after) << c.col;
    EXPECT_TRUE(s.dirtyCols);
  }
}

TEST(Workbook, SetColumnHidden) {
  Sheet s = newSheet("S");
  s.columns = {{3, 8, 12, false, std::nullopt}};
  // Hiding column 5 splits the span the same way while keeping width 12 on the hidden piece.
  setColumnHidden(s, 5, true);
  std::vector<ColumnSpan> split = {
      {3, 4, 12, false, std::nullopt}, {5, 5, 12, true, std::nullopt}, {6, 8, 12, false, std::nullopt}};
  EXPECT_EQ(s.columns, split);
  EXPECT_EQ(columnWidthAt(s, 5), 0);
  setColumnHidden(s, 5, false);
  // Unhiding restores the stored width of 12.
  EXPECT_EQ(columnWidthAt(s, 5), 12);
  setColumnHidden(s, 10, true);
  // A column outside every span gets a new span with the default width 10.
  EXPECT_EQ(s.columns.back(), (ColumnSpan{10, 10, 10, true, std::nullopt}));
  EXPECT_TRUE(s.dirtyCols);
}

TEST(Workbook, RowHeightAndHiding) {
  Sheet s = newSheet("S");
  s.rows.mut()[4] = RowInfo{4, 20, false, 3, false};
  setRowHeight(s, 4, 33);
  // A new height keeps the row's style and sets the trailing flag.
  EXPECT_EQ(s.rows->at(4), (RowInfo{4, 33, false, 3, true}));
  setRowHeight(s, 5, 0);
  // Height 0 creates a hidden record with no style.
  EXPECT_EQ(s.rows->at(5), (RowInfo{5, 0, true, std::nullopt, true}));
  EXPECT_TRUE(s.dirtyRows);
  s.dirtyRows = false;
  setRowsHidden(s, {4, 6}, true);
  EXPECT_EQ(s.rows->at(4), (RowInfo{4, 33, true, 3, true}));
  // Hiding an existing row keeps its height and flag; a row with no record gets the default height
  // 15 and a false flag.
  EXPECT_EQ(s.rows->at(6), (RowInfo{6, 15, true, std::nullopt, false}));
  EXPECT_TRUE(s.dirtyRows);
  setRowsHidden(s, {4}, false);
  // Unhiding brings back the stored height of 33.
  EXPECT_EQ(rowHeightAt(s, 4), 33);
}

TEST(Workbook, ToggleAutoFilter) {
  Sheet s = newSheet("S");
  toggleAutoFilter(s, RangeRect{1, 1, 10, 3});
  EXPECT_EQ(s.autoFilter, (RangeRect{1, 1, 10, 3}));
  EXPECT_TRUE(s.dirtyStructure);
  // A different range replaces the filter, while the same range again removes it.
  toggleAutoFilter(s, RangeRect{1, 1, 10, 4});
  EXPECT_EQ(s.autoFilter, (RangeRect{1, 1, 10, 4}));
  toggleAutoFilter(s, RangeRect{1, 1, 10, 4});
  EXPECT_FALSE(s.autoFilter);
}

TEST(Workbook, ConditionalRules) {
  Sheet s = newSheet("S");
  ConditionalRule a, b;
  a.ranges = {RangeRect{1, 1, 5, 1}};
  b.ranges = {RangeRect{1, 3, 2, 3}, RangeRect{8, 8, 9, 9}};
  b.priority = 2;
  addConditionalRule(s, a);
  addConditionalRule(s, b);
  EXPECT_EQ(s.cf.size(), 2u);
  EXPECT_TRUE(s.dirtyCf);
  // The rule added last comes first; the one before it moves down a step.
  EXPECT_EQ(s.cf[1].priority, 1);
  EXPECT_EQ(s.cf[0].priority, 2);
  s.dirtyCf = false;
  // The clearing range overlaps b's second range at (9,9), so all of `b` is removed.
  clearConditionalRules(s, RangeRect{9, 9, 12, 12});
  ASSERT_EQ(s.cf.size(), 1u);
  ConditionalRule kept = a;
  // Removing a rule leaves the priorities of the remaining rules unchanged.
  kept.priority = 2;
  EXPECT_EQ(s.cf[0], kept);
  EXPECT_TRUE(s.dirtyCf);
  // A range that overlaps no rule removes nothing.
  clearConditionalRules(s, RangeRect{20, 20, 20, 20});
  EXPECT_EQ(s.cf.size(), 1u);
}

TEST(Workbook, ListValidations) {
  Sheet s = newSheet("S");
  auto shared = s.validations;
  setListValidation(s, ListValidation{1, 1, 3, 1, "list", "a,b", true});
  setListValidation(s, ListValidation{1, 3, 2, 3, "list", "=$E$1:$E$3", false});
  EXPECT_TRUE(shared->empty());  // replaced, never changed in place
  EXPECT_EQ(validationAt(s, 2, 1)->source, "a,b");
  EXPECT_EQ(validationAt(s, 1, 3)->source, "=$E$1:$E$3");
  EXPECT_FALSE(validationAt(s, 4, 1));
  // A new validation removes each existing one it overlaps in full, not just the overlapped cells;
  // here the first goes and the second stays, leaving two.
  setListValidation(s, ListValidation{3, 1, 3, 3, "list", "x", true});  // overlaps the first only
  ASSERT_EQ(s.validations->size(), 2u);
  EXPECT_EQ(validationAt(s, 1, 1), std::nullopt);
  EXPECT_EQ(validationAt(s, 3, 2)->source, "x");
  EXPECT_TRUE(s.dirtyValidations);
}

TEST(Workbook, ComputeViewExtent) {
  struct Case {
    const char* name;
    std::function<void(Sheet&)> setup;
    int maxCol, maxRow;
  } cases[] = {
      {"A1 only", [](Sheet& s) { setCellFromText(s, 1, 1, "x"); }, 8, 20},
      {"empty", [](Sheet&) {}, 8, 20},
      {"row 500", [](Sheet& s) { setCellFromText(s, 500, 1, "x"); }, 8, 502},
      {"column 60", [](Sheet& s) { setCellFromText(s, 1, 60, "x"); }, 61, 20},
      {"styled empty cells do not count",
       [](Sheet& s) {
         getOrCreateCell(s, 300, 300, 1);
         getOrCreateCell(s, 301, 1, 0).value = Value::text("");
       },
       8, 20},
      {"cached value counts", [](Sheet& s) { getOrCreateCell(s, 30, 2).cached = Value::number(1); }, 8, 32},
      {"formula counts", [](Sheet& s) { setCellFromText(s, 25, 9, "=1"); }, 10, 27},
      {"near merge extends",
       [](Sheet& s) {
         setCellFromText(s, 1, 10, "x");
         mergeCells(s, RangeRect{40, 12, 41, 15});
       },
       16, 43},
      {"far merge ignored", [](Sheet& s) { mergeCells(s, RangeRect{40, 12, 41, 15}); }, 8, 20},
      {"merges in order",
       [](Sheet& s) {
         mergeCells(s, RangeRect{1, 3, 2, 5});
         mergeCells(s, RangeRect{1, 7, 50, 7});
       },
       8, 52},
      {"rule range",
       [](Sheet& s) {
         ConditionalRule r;
         r.ranges = {RangeRect{1, 2, 100, 2}};
         s.cf.push_back(r);
       },
       8, 102},
      {"chart",
       [](Sheet& s) {
         ChartModel ch;
         ch.to.col = 30;
         ch.to.row = 60;
         s.charts.push_back(ch);
       },
       32, 63},
      {"row 1048576", [](Sheet& s) { setCellFromText(s, 1048576, 16384, "x"); }, 16385, 1048578},
  };
  for (const auto& c : cases) {
    Sheet s = newSheet("S");
    c.setup(s);
    computeViewExtent(s);
    EXPECT_EQ(s.viewMaxCol, c.maxCol) << c.name;
    EXPECT_EQ(s.viewMaxRow, c.maxRow) << c.name;
  }
}

// Every kind of change made to a clone, checked against the source.
TEST(Workbook, CloneNeverChangesTheSource) {
  // Applies each kind of change to a fresh clone and checks the source is unchanged, field by
  // field.
  Workbook src = newWorkbook();
  Sheet& s = src.sheets[0];
  for (int r = 1; r <= 300; ++r) setCellFromText(s, r, 1, std::to_string(r));
  setCellFromText(s, 2, 2, "=A1*2");
  setRowHeight(s, 3, 30);
  mergeCells(s, RangeRect{5, 5, 6, 6});
  ConditionalRule rule;
  rule.ranges = {RangeRect{1, 1, 3, 3}};
  rule.dxf.bold = true;
  addConditionalRule(s, rule);
  ChartModel chart;
  chart.id = "chart1";
  chart.series = {ChartSeries{0, std::nullopt, std::nullopt, std::string("A1:A3"), std::nullopt}};
  s.charts.push_back(chart);
  CellStyle bordered;
  bordered.border["left"] = BorderLine{"thin", "#000000"};
  internStyle(src, bordered);
  // The snapshot's sheet is rebuilt with unshared so it cannot change along with the source.
  Workbook before = src;
  before.sheets = {unshared(src.sheets[0])};
  // Confirms the snapshot does not share storage with the source before any comparison relies on
  // it.
  ASSERT_FALSE(before.sheets[0].cells.sharesBlockWith(src.sheets[0].cells, 1));

  // The edits reach shared storage by every path: set, in-place mutation, erase, forEachMut, row
  // records, nested rule and chart fields, styles and sheet structure.
  std::vector<std::pair<const char*, std::function<void(Workbook&)>>> edits = {
      {"cell value", [](Workbook& w) { setCellFromText(w.sheets[0], 1, 1, "changed"); }},
      {"cell in place", [](Workbook& w) { w.sheets[0].cellMut(2, 2)->formula = "A1*3"; }},
      {"new cell", [](Workbook& w) { setCellFromText(w.sheets[0], 200, 5, "new"); }},
      {"erase cell", [](Workbook& w) { w.sheets[0].cells.erase(100, 1); }},
      {"every cell", [](Workbook& w) {
         w.sheets[0].cells.forEachMut([](int, int, Cell& c) { c.value = Value::number(-1); });
       }},
      {"row record", [](Workbook& w) { setRowHeight(w.sheets[0], 3, 99); }},
      {"row record in place", [](Workbook& w) { w.sheets[0].rows.mut()[3].hidden = true; }},
      {"merge", [](Workbook& w) { mergeCells(w.sheets[0], RangeRect{5, 4, 5, 5}); }},
      {"merge master", [](Workbook& w) { w.sheets[0].mergeMaster.set(6, 6, MergeRef{1, 1}); }},
      {"cf rule", [](Workbook& w) { w.sheets[0].cf[0].ranges[0].r2 = 50; }},
      {"cf dxf", [](Workbook& w) { w.sheets[0].cf[0].dxf.bold = false; }},
      {"chart series", [](Workbook& w) { w.sheets[0].charts[0].series[0].valRef = "B1:B3"; }},
      {"chart anchor", [](Workbook& w) { w.sheets[0].charts[0].from.col = 7; }},
      {"style border", [](Workbook& w) { w.styles[1].border["left"].style = "thick"; }},
      {"new style", [](Workbook& w) {
         CellStyle st;
         st.italic = true;
         internStyle(w, st);
       }},
      {"dirty cells", [](Workbook& w) { markCellDirty(w.sheets[0], 250, 9); }},
      {"dirty flags", [](Workbook& w) {
         w.sheets[0].dirtyCols = true;
         w.sheets[0].dirtyMerges = false;
       }},
      {"columns", [](Workbook& w) { setColumnWidth(w.sheets[0], 3, 44); }},
      {"validation", [](Workbook& w) { setListValidation(w.sheets[0], ListValidation{}); }},
      {"sheet structure", [](Workbook& w) {
         insertSheet(w, 0);
         renameSheet(w, 0, "Renamed");
       }},
  };
  for (auto& [name, edit] : edits) {
    Workbook copy = cloneWorkbook(src);
    edit(copy);
    EXPECT_EQ(src.sheets.size(), before.sheets.size()) << name;
    EXPECT_EQ(src.sheets[0].name, "Sheet1") << name;
    EXPECT_TRUE(src.sheets[0].cells == before.sheets[0].cells) << name;
    EXPECT_EQ(*src.sheets[0].rows, *before.sheets[0].rows) << name;
    EXPECT_EQ(src.sheets[0].merges, before.sheets[0].merges) << name;
    EXPECT_TRUE(src.sheets[0].mergeMaster == before.sheets[0].mergeMaster) << name;
    EXPECT_EQ(src.sheets[0].cf, before.sheets[0].cf) << name;
    EXPECT_EQ(src.sheets[0].charts, before.sheets[0].charts) << name;
    EXPECT_EQ(src.sheets[0].columns, before.sheets[0].columns) << name;
    EXPECT_EQ(*src.sheets[0].validations, *before.sheets[0].validations) << name;
    EXPECT_TRUE(src.sheets[0].dirtyCells == before.sheets[0].dirtyCells) << name;
    EXPECT_EQ(src.sheets[0].dirtyCols, before.sheets[0].dirtyCols) << name;
    EXPECT_EQ(src.sheets[0].dirtyMerges, before.sheets[0].dirtyMerges) << name;
    EXPECT_EQ(src.styles, before.styles) << name;
    EXPECT_EQ(src.sheetByName, before.sheetByName) << name;
  }
}

TEST(GridMap, KeepsEntriesSortedThroughInsertEraseAndCopies) {
  GridMap<int> m;
  const int cols[] = {5, 1, 9, 3, 7, 2, 8, 4, 6, 10, 12, 11};
  // Insertion order is scrambled; insert reports true for each new key.
  for (int c : cols) EXPECT_TRUE(m.insert(3, c, c * 10).second);
  // A duplicate insert reports false and keeps the old value of 50.
  EXPECT_FALSE(m.insert(3, 5, 0).second);
  EXPECT_EQ(*m.find(3, 5), 50);
  // The copy's erases, set, reserveRow and insert below must leave `m` intact.
  GridMap<int> copy = m;
  EXPECT_TRUE(copy.erase(3, 1));
  EXPECT_TRUE(copy.erase(3, 12));
  EXPECT_TRUE(copy.erase(3, 6));
  EXPECT_FALSE(copy.erase(3, 6));
  copy.set(3, 5, -5);
  copy.reserveRow(3, 40);
  copy.insert(3, 13, 130);
  std::vector<int> seen;
  // forEach visits entries in column order whatever the insertion order was.
  copy.forEach([&](int r, int c, int v) {
    EXPECT_EQ(r, 3);
    seen.push_back(c);
    EXPECT_EQ(v, c == 5 ? -5 : c * 10);
  });
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 7, 8, 9, 10, 11, 13}));
  EXPECT_EQ(copy.size(), 10u);
  EXPECT_EQ(m.size(), 12u);  // the source kept everything
  EXPECT_EQ(m.rowEntries(3).size(), 12u);
  EXPECT_EQ(*m.find(3, 5), 50);
  for (int c : {2, 3, 4, 7, 8, 9, 10, 11, 13}) copy.erase(3, c);
  copy.erase(3, 5);
  EXPECT_TRUE(copy.empty());
  // An empty map reports maxRow 0.
  EXPECT_EQ(copy.maxRow(), 0);
  EXPECT_EQ(m.maxRow(), 3);
  // Row 0 and column 0 hold no entries.
  EXPECT_EQ(m.find(0, 1), nullptr);
  EXPECT_EQ(m.find(3, 0), nullptr);
  EXPECT_TRUE(copy.rowEntries(3).empty());
}

TEST(GridMap, BatchLaysOutCopiedRowsInChunksThatOutliveTheBatch) {
  auto text = [](int r, int c) { return std::to_string(r) + ":" + std::to_string(c); };
  GridMap<std::string> src;
  for (int r = 1; r <= 3000; ++r)
    for (int c = 1; c <= 3; ++c) src.set(r, c, text(r, c));
  for (int c = 1; c <= 2000; ++c) src.set(5000, c, "w");  // a row too wide for a chunk

  auto copy = std::make_unique<GridMap<std::string>>(src);
  GridMap<std::string> later;
  {
    // While a Batch is open, rows the copy takes out of shared storage on write are laid out in
    // chunks.
    GridMap<std::string>::Batch batch;
    for (int r = 1; r <= 3000; r += 2) *copy->findMut(r, 2) = "new";
    *copy->findMut(5000, 7) = "new";
    {
      GridMap<std::string>::Batch inner;  // nested: the inner one serves while open
      *copy->findMut(2, 2) = "inner";
    }
    // This copy shares rows held in chunks the batch is still filling, and must keep them after
    // `copy` is destroyed.
    later = *copy;  // shares the rows of the chunks still being filled
    *copy->findMut(4, 1) = "after inner";
  }
  *copy->findMut(6, 1) = "after batch";

  // Rows written while any batch was open are in chunks; row 6, written after it closed, is not,
  // and the 2000-entry row is kept on its own.
  for (int r : {1, 2, 3, 4, 2999}) EXPECT_TRUE(copy->rowInChunk(r)) << r;
  EXPECT_FALSE(copy->rowInChunk(6));     // copied once the batch had closed
  EXPECT_FALSE(copy->rowInChunk(5000));  // on its own
  EXPECT_FALSE(copy->rowInChunk(8));     // never written: still the source's
  // Row 8 was never written, so it still shares the source's storage.
  EXPECT_TRUE(copy->sharesRowWith(src, 8));
  EXPECT_FALSE(src.rowInChunk(1));

  // Rows of a chunk that grow, shrink to nothing, or are dropped, free their
  // room without disturbing their neighbours.
  copy->insert(1, 9, "grown");
  EXPECT_FALSE(copy->rowInChunk(1));
  for (int c = 1; c <= 3; ++c) copy->erase(3, c);
  // Clearing the source shows the copy no longer depends on the source's storage for rows it
  // wrote.
  src.clear();
  for (int r = 1; r <= 3000; ++r)
    for (int c = 1; c <= 3; ++c) {
      // Expected contents after every write above: row 3 erased in full, then the inner,
      // after-inner and after-batch writes, "new" in column 2 of odd rows, and the original text
      // elsewhere.
      std::string want = r == 3 ? "" : r == 2 && c == 2 ? "inner" : r == 4 && c == 1 ? "after inner"
                         : r == 6 && c == 1 ? "after batch" : r % 2 && c == 2 ? "new" : text(r, c);
      const std::string* got = copy->find(r, c);
      if (want.empty()) {
        EXPECT_EQ(got, nullptr) << r << "," << c;
        continue;
      }
      ASSERT_NE(got, nullptr) << r << "," << c;
      EXPECT_EQ(*got, want) << r << "," << c;
    }
  EXPECT_EQ(*copy->find(1, 9), "grown");
  EXPECT_EQ(*copy->find(5000, 7), "new");
  // Destroying the copy must leave every row `later` shares still readable.
  copy.reset();
  // `later` holds the rows as they were when it was copied.
  EXPECT_EQ(*later.find(2, 2), "inner");
  EXPECT_EQ(*later.find(4, 1), text(4, 1));
  EXPECT_EQ(*later.find(2999, 2), "new");
  // 9000 narrow entries plus 2000 wide ones, unaffected by the copy's later erases and inserts.
  EXPECT_EQ(later.size(), 3u * 3000 + 2000);
}

TEST(Workbook, CloneSharesUnchangedRowBlocks) {
  Workbook src = newWorkbook();
  Sheet& s = src.sheets[0];
  for (int r = 1; r <= 1000; ++r) setCellFromText(s, r, 1, "1");
  Workbook copy = cloneWorkbook(src);
  // A fresh clone shares the row blocks of the source at the start, middle and end.
  for (int r : {1, 500, 1000}) EXPECT_TRUE(copy.sheets[0].cells.sharesBlockWith(s.cells, r)) << r;
  // Writing row 500 detaches only the block containing it; the blocks holding rows 1 and 1000 stay
  // shared.
  setCellFromText(copy.sheets[0], 500, 1, "2");
  EXPECT_FALSE(copy.sheets[0].cells.sharesBlockWith(s.cells, 500));
  EXPECT_TRUE(copy.sheets[0].cells.sharesBlockWith(s.cells, 1));
  EXPECT_TRUE(copy.sheets[0].cells.sharesBlockWith(s.cells, 1000));
  // Inside the detached block only the written row was copied.
  EXPECT_FALSE(copy.sheets[0].cells.sharesRowWith(s.cells, 500));
  // Neighbouring rows inside the detached block still share their row storage with the source.
  EXPECT_TRUE(copy.sheets[0].cells.sharesRowWith(s.cells, 499));
  EXPECT_TRUE(copy.sheets[0].cells.sharesRowWith(s.cells, 501));
  EXPECT_EQ(s.cell(500, 1)->value, Value::number(1));
  // The row-record map was never written, so the clone still shares it.
  EXPECT_TRUE(copy.sheets[0].rows.sharesWith(s.rows));
  // Overwriting row 500 replaces its cell rather than adding one, so the count stays 1000.
  EXPECT_EQ(copy.sheets[0].cells.size(), 1000u);
}

}  // namespace
}  // namespace ll
