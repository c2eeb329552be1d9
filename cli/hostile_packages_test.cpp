// Hostile packages: each is either refused with one line, writing nothing,
// or read correctly, in under a second of processor time and under 200 MB,
// both in this process and through ledgerloft-cli as a child process (whose
// peak memory wait4 reports). The packages are made here, not committed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "cli/test_support.h"
#include "engine/session/session.h"

namespace ll {
namespace {

using test::RawZip;
using test::TempDir;

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer (make asan) everything runs several times slower and
// its shadow memory counts towards the peak: there the limits are scaled.
constexpr double kSlowdown = 10;
#else
constexpr double kSlowdown = 1;
#endif
constexpr double kCpuLimitSeconds = 1.0 * kSlowdown;
// The peak is kept in KiB, the unit of the child's reported peak: 200 × 1024 = 204,800 KiB, or ten
// times that under AddressSanitizer.
constexpr long kPeakLimitKiB = static_cast<long>(200 * 1024 * kSlowdown);

using test::kRels;
using test::kWorkbook;
const char* kNs = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// rootExtra is pasted straight into the root tag, so it must begin with a space. after follows
// sheetData inside the root.
std::string worksheet(const std::string& sheetData, const std::string& after = "",
                      const std::string& rootExtra = "") {
  return "<worksheet " + std::string(kNs) + rootExtra + "><sheetData>" + sheetData + "</sheetData>" + after +
         "</worksheet>";
}

// Reserving once keeps multi-megabyte inputs to one allocation, and n of zero gives an empty
// string.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A one-sheet package; `parts` replace or add entries.
std::string package(const std::string& sheet, const std::map<std::string, std::string>& parts = {},
                    bool deflate = true) {
  // The three required parts are defaults; a part with the same name replaces one and others are
  // added. With deflate false every entry is stored, so the package is as large as its XML.
  std::map<std::string, std::string> all{{"xl/workbook.xml", kWorkbook},
                                         {"xl/_rels/workbook.xml.rels", kRels},
                                         {"xl/worksheets/sheet1.xml", sheet}};
  for (const auto& [name, text] : parts) all[name] = text;
  RawZip zip;
  for (const auto& [name, text] : all) zip.add(name, text, deflate);
  return zip.bytes();
}

// The smallest useful sheet data: A1 holding the number 1, which most checks below look for.
const std::string kA1One = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
// A million opening tags then a million closing ones, nesting one million deep in 7 MB.
std::string deep() { return repeat("<a>", 1'000'000) + repeat("</a>", 1'000'000); }

// Nine entity levels, each with ten references to the one before, so expanding &lol9; would yield
// 10^9 copies of "lol".
std::string billionLaughs() {
  std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)";
  for (int i = 1; i <= 9; ++i) {
    std::string prev = i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"" + repeat(prev, 10) + "\">";
  }
  return dtd + "]>";
}

struct Case {
  std::string name;
  std::function<std::string()> make;
  // With refusal empty the open must succeed and check runs; otherwise check is null and the error
  // must contain refusal.
  std::string refusal;  // part of the one-line message; empty: the package reads
  std::function<void(const Workbook&)> check;
};

// Gives null when there is no sheet or cell, so the helpers below ASSERT before dereferencing.
// ASSERT_NE returns from the helper only, not from the test.
const Value* valueAt(const Workbook& wb, int row, int col) {
  if (wb.sheets.empty()) return nullptr;
  const Cell* c = wb.sheets[0].cell(row, col);
  return c ? &c->value : nullptr;
}

void expectNumber(const Workbook& wb, int row, int col, double n) {
  const Value* v = valueAt(wb, row, col);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, Value::number(n));
}

void expectText(const Workbook& wb, int row, int col, const std::string& s) {
  const Value* v = valueAt(wb, row, col);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, Value::text(s));
}

std::vector<Case> cases() {
  return {
      {"OverlappingEntries",
       [] {
         // One sheet of a million bytes of varied cells that 2,000 entries
         // share: 2 GB of XML from 300 KB.
         std::mt19937 rng(7);
         // The fixed seed makes every run build the same bytes, and random values keep deflate
         // from shrinking the sheet to nothing.
         std::string rows;
         for (int r = 1; r <= 3000; ++r) {
           rows += "<row r=\"" + std::to_string(r) + "\">";
           for (char col = 'A'; col <= 'J'; ++col)
             rows += std::string("<c r=\"") + col + std::to_string(r) + "\"><v>" + std::to_string(rng()) +
                     "</v></c>";
           rows += "</row>";
         }
         // The workbook part lists all 2,000 sheets, so a reader that follows the list reaches
         // every aliased entry.
         std::string wb = "<workbook " + std::string(kNs) + "><sheets>";
         for (int i = 1; i <= 2000; ++i)
           wb += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\"/>";
         wb += "</sheets></workbook>";
         RawZip zip;
         zip.add("xl/workbook.xml", wb);
         zip.add("xl/worksheets/sheet1.xml", worksheet(rows));
         // Entries 2 to 2000 give sheet1's data new names, and the expected refusal names the
         // overlap.
         for (int i = 2; i <= 2000; ++i)
           zip.alias("xl/worksheets/sheet" + std::to_string(i) + ".xml", "xl/worksheets/sheet1.xml");
         return zip.bytes();
       },
       "overlap", nullptr},
      {"OneEntryInflatingAThousandfold", [] { return package(worksheet(kA1One, repeat("<x/>", 8'000'000))); },
       "zip bomb", nullptr},
      {"DeepNestingInTheWorksheet",
       [] {
         // Stored, not deflated, so no compression ratio can end the read. The inline string
         // 200,000 runs deep must still read as "in", and the million-deep tail after sheetData
         // must be passed over.
         return package(
             worksheet(kA1One + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is>" + repeat("<r>", 200'000) +
                           "<t>in</t>" + repeat("</r>", 200'000) + "</is></c></row>",
                       deep()),
             {}, false);
       },
       "",
       [](const Workbook& wb) {
         expectNumber(wb, 1, 1, 1);
         expectText(wb, 2, 1, "in");
       }},
      {"DeepNestingInSharedStrings",
       [] {
         // One shared string nested a million runs deep; A1 refers to index 0 and must read as
         // "x".
         return package(
             worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
             {{"xl/sharedStrings.xml", "<sst " + std::string(kNs) + "><si>" + repeat("<r>", 1'000'000) +
                                           "<t>x</t>" + repeat("</r>", 1'000'000) + "</si></sst>"}},
             false);
       },
       "", [](const Workbook& wb) { expectText(wb, 1, 1, "x"); }},
      {"DeepNestingInStyles",
       [] {
         // The styles part holds only deep nesting, and A1's number must still read although its
         // style 1 is not defined there.
         return package(
             worksheet(R"(<row r="1"><c r="A1" s="1"><v>1</v></c></row>)"),
             {{"xl/styles.xml", "<styleSheet " + std::string(kNs) + ">" + deep() + "</styleSheet>"}}, false);
       },
       "", [](const Workbook& wb) { expectNumber(wb, 1, 1, 1); }},
      {"DeepNestingInTheWorkbookPart",
       [] {
         std::string wb = kWorkbook;
         // Inserting just before the closing tag keeps the sheets list intact, so the workbook
         // still has one sheet.
         wb.insert(wb.size() - std::string("</workbook>").size(), deep());
         return package(worksheet(kA1One), {{"xl/workbook.xml", wb}}, false);
       },
       "",
       [](const Workbook& wb) {
         EXPECT_EQ(wb.sheets.size(), 1u);
         expectNumber(wb, 1, 1, 1);
       }},
      {"WideWorksheet",
       [] {
         std::string attrs;
         for (int i = 0; i < 100'000; ++i) attrs += " a" + std::to_string(i) + "=\"1\"";
         // 100,000 attributes on the root and two million empty elements come before mergeCells,
         // and the merge after them must still be read.
         return package(
             worksheet(kA1One,
                       repeat("<x/>", 2'000'000) + R"(<mergeCells><mergeCell ref="A1:B1"/></mergeCells>)",
                       attrs),
             {}, false);
       },
       "",
       [](const Workbook& wb) {
         expectNumber(wb, 1, 1, 1);
         ASSERT_EQ(wb.sheets[0].merges.size(), 1u);
       }},
      {"BillionLaughs",
       [] {
         // The same DTD heads the workbook, worksheet and shared-strings parts, and the check
         // expects the references as literal text, not expanded.
         const std::string dtd = billionLaughs();
         std::string wb = dtd + kWorkbook;
         return package(
             dtd + worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)"
                             R"(<c r="B1" t="inlineStr"><is><t>&lol9;</t></is></c></row>)"),
             {{"xl/sharedStrings.xml", dtd + "<sst " + std::string(kNs) + "><si><t>&lol9;</t></si></sst>"},
              {"xl/workbook.xml", wb}});
       },
       "",
       [](const Workbook& wb) {
         // Declared entities stay as written.
         expectText(wb, 1, 1, "&lol9;");
         expectText(wb, 1, 2, "&lol9;");
       }},
      {"TenThousandEntries",
       [] {
         RawZip zip;
         zip.add("xl/workbook.xml", kWorkbook);
         zip.add("xl/_rels/workbook.xml.rels", kRels);
         zip.add("xl/worksheets/sheet1.xml", worksheet(kA1One));
         // 10,000 small entries that no part refers to must not push the open past the limits.
         for (int i = 0; i < 10'000; ++i) zip.add("xl/media/junk" + std::to_string(i) + ".xml", "<a/>");
         return zip.bytes();
       },
       "", [](const Workbook& wb) { expectNumber(wb, 1, 1, 1); }},
      {"EntryNamesOf64KiB",
       [] {
         RawZip zip;
         zip.add("xl/workbook.xml", kWorkbook);
         zip.add("xl/_rels/workbook.xml.rels", kRels);
         zip.add("xl/worksheets/sheet1.xml", worksheet(kA1One));
         // A zip name length is a 16-bit field; "xl/15" plus 65,530 'n' is 65,535 bytes, right at
         // the limit.
         for (int i = 0; i < 16; ++i) zip.add("xl/" + std::to_string(i) + std::string(65'530, 'n'), "<a/>");
         return zip.bytes();
       },
       "", [](const Workbook& wb) { expectNumber(wb, 1, 1, 1); }},
      {"TenMillionEmptySharedStrings",
       [] {
         // Deflated, ten million "<si/>" compress so far that the package is refused as a zip
         // bomb; the stored copy below is accepted.
         return package(
             worksheet(R"(<row r="1"><c r="A1" t="s"><v>9999999</v></c></row>)"),
             {{"xl/sharedStrings.xml", "<sst " + std::string(kNs) + ">" + repeat("<si/>", 10'000'000) +
                                           "<si><t>end</t></si></sst>"}});
       },
       "zip bomb", nullptr},
      {"TenMillionEmptySharedStringsStored",
       [] {
         // Stored, the part is 50 MB of "<si/>" alone; index 9999999 is the last empty string and
         // 10000000 is "end".
         return package(
             worksheet(R"(<row r="1"><c r="A1" t="s"><v>9999999</v></c>)"
                       R"(<c r="B1" t="s"><v>10000000</v></c></row>)"),
             {{"xl/sharedStrings.xml",
               "<sst " + std::string(kNs) + ">" + repeat("<si/>", 10'000'000) + "<si><t>end</t></si></sst>"}},
             false);
       },
       "",
       [](const Workbook& wb) {
         // An empty <si/> reads as empty text, not as a missing cell.
         expectText(wb, 1, 1, "");
         expectText(wb, 1, 2, "end");
       }},
      {"CellInRow1048577",
       [] { return package(worksheet(kA1One + R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)")); },
       "Bad A1 ref: A1048577", nullptr},
      {"RowRecord1048577",
       [] {
         return package(
             worksheet(kA1One + R"(<row r="1048577" ht="30" customHeight="1"><c><v>2</v></c></row>)"));
       },
       "",
       [](const Workbook& wb) {
         expectNumber(wb, 1, 1, 1);
         // Unlike CellInRow1048577, a row record past the last row without a cell reference is
         // accepted, yet must create no cell and not stretch the view beyond kMaxRows.
         EXPECT_EQ(valueAt(wb, 1048577, 1), nullptr);
         EXPECT_LE(wb.sheets[0].viewMaxRow, kMaxRows);
       }},
      {"StyleIndexFarBeyondTheTable",
       [] {
         // Style indices on the row, cells and columns: above the int range, at its maximum,
         // negative and in the hundreds of millions; each must stay within the style table.
         return package(
             worksheet(R"(<row r="1" s="99999999" customFormat="1"><c r="A1" s="4000000000"><v>1</v></c>)"
                       R"(<c r="B1" s="2147483647"><v>2</v></c><c r="C1" s="-7"><v>3</v></c></row>)",
                       R"(<cols><col min="1" max="3" style="123456789"/></cols>)"));
       },
       "",
       [](const Workbook& wb) {
         expectNumber(wb, 1, 1, 1);
         expectNumber(wb, 1, 2, 2);
         expectNumber(wb, 1, 3, 3);
         // Whatever the cells claim, styles are looked up within the table.
         for (int col = 1; col <= 3; ++col) EXPECT_NO_THROW(styleAt(wb, wb.sheets[0].cell(1, col)->styleId));
       }},
      {"FormulasOf100000Characters",
       [] {
         std::string sum = repeat("SUM(", 24'999) + "1" + repeat(")", 24'999);
         std::string parens = repeat("(", 49'999) + "1" + repeat(")", 50'000);
         std::string minus = repeat("-", 99'999) + "1";
         // Grows in steps of two while the result fits in 100,000 characters: 1, 3, …, 99,999
         // characters, which is 50,000 ones.
         std::string plus = "1";
         while (plus.size() + 2 <= 100'000) plus += "+1";
         std::string data = "<row r=\"1\">";
         int col = 0;
         // Columns A to D get one formula each, with a cached value of 0.
         for (const std::string* f : {&sum, &parens, &minus, &plus})
           data +=
               std::string("<c r=\"") + static_cast<char>('A' + col++) + "1\"><f>" + *f + "</f><v>0</v></c>";
         return package(worksheet(data + "</row>"));
       },
       "",
       [](const Workbook& wb) {
         for (int col = 1; col <= 4; ++col) {
           const Cell* c = wb.sheets[0].cell(1, col);
           ASSERT_NE(c, nullptr);
           EXPECT_GE(c->formula.str().size(), 99'990u);
         }
         // The plain sum of 50,000 ones evaluates.
         expectNumber(wb, 1, 4, 50'000);
       }},
  };
}

// User plus system time of the whole process, so the delta around openPackage counts every thread.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return test::seconds(u.ru_utime) + test::seconds(u.ru_stime);
}

bool oneLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

class HostilePackage : public ::testing::TestWithParam<Case> {};

TEST_P(HostilePackage, IsRefusedOrReadWithinLimits) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string in = (dir.path / (c.name + ".xlsx")).string();
  const std::string out = (dir.path / "out.xlsx").string();
  size_t size = 0;
  double cpu = 0;
  {
    // The scope frees the bytes, their shared copy and the session before the child is started.
    const std::string bytes = c.make();
    size = bytes.size();
    test::writeFile(in, bytes);

    // In this process, through the engine.
    Session session;
    // A document is open before, so a refused open can be shown to leave it in place.
    session.newBlank("Before.xlsx");
    // The copy into the shared buffer comes before the timer starts, so only the open itself is
    // measured.
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    const double cpuBefore = processCpuSeconds();
    std::string message;
    try {
      session.openPackage(shared, c.name + ".xlsx");
    } catch (const std::exception& e) {
      message = e.what();
    }
    // Measured whether the open returned or threw.
    cpu = processCpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, kCpuLimitSeconds) << c.name << " took " << cpu << " s of processor time in the engine";
    if (c.refusal.empty()) {
      EXPECT_EQ(message, "") << c.name;
      // A failed open leaves the blank document, so checking it would only add misleading
      // failures.
      if (message.empty()) c.check(session.workbook());
    } else {
      EXPECT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
      EXPECT_TRUE(oneLine(message)) << message;
      // The document open before is still there.
      EXPECT_EQ(session.workbook().name, "Before.xlsx");
    }
  }
  // A forked child starts with this process's pages, which its peak would
  // count: hand the memory of the package back first.
  malloc_trim(0);

  // Through the command line, as its own process.
  test::ChildRun run = c.refusal.empty() ? test::runCli(LL_CLI_PATH, {"recalc", in}, dir.path)
                                         : test::runCli(LL_CLI_PATH, {"convert", in, out}, dir.path);
  // err's last character is dropped for the log line; it is only cut when non-empty.
  std::cout << "[ hostile  ] " << c.name << ": " << size << " bytes, cli " << run.cpuSeconds << " s cpu, "
            << run.wallSeconds << " s wall, " << run.peakKiB / 1024 << " MiB peak, engine " << cpu << " s cpu"
            << (run.err.empty() ? "" : ": " + run.err.substr(0, run.err.size() - 1)) << std::endl;
  // Readable packages run recalc IN, and refused ones run convert IN OUT, so that OUT can be
  // checked to never appear.
  EXPECT_LT(run.cpuSeconds, kCpuLimitSeconds) << c.name;
  EXPECT_LT(run.peakKiB, kPeakLimitKiB) << c.name;
  EXPECT_EQ(run.signal, 0) << c.name;
  if (c.refusal.empty()) {
    EXPECT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
  } else {
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    // The only newline is the final character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    EXPECT_FALSE(test::fs::exists(out)) << "a refused package wrote " << out;
  }
}

// Each case is named by Case::name, so names must be unique and made of letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, HostilePackage, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ll
