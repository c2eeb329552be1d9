// A workbook whose parts are within the package's size limits but whose
// cells would need more memory than reading may take: twenty sheets of a
// million cells each. Opening it stops with one line, well before the
// system would kill the process.
#include <gtest/gtest.h>

#include <iostream>

#include "cli/test_support.h"

namespace ll {
namespace {

using test::RawZip;
using test::TempDir;

TEST(MemoryBudget, TwentyMillionCellsAreTooLargeToOpen) {
  constexpr int kSheets = 20, kRows = 50'000, kCols = 20;
  TempDir dir;
  const std::string path = (dir.path / "twenty-million.xlsx").string();
  {
    RawZip zip;
    std::string wb =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets>)";
    for (int s = 1; s <= kSheets; ++s)
      wb += "<sheet name=\"S" + std::to_string(s) + "\" sheetId=\"" + std::to_string(s) + "\"/>";
    zip.add("xl/workbook.xml", wb + "</sheets></workbook>");
    // Each sheet is made and deflated a thousand rows at a time: 19 MB of
    // XML a sheet, 2.5 MB in the package.
    for (int s = 1; s <= kSheets; ++s) {
      zip.begin("xl/worksheets/sheet" + std::to_string(s) + ".xml");
      zip.write(
          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)");
      std::string piece;
      for (int r = 1; r <= kRows; ++r) {
        const std::string row = std::to_string(r);
        piece += "<row r=\"" + row + "\">";
        for (int c = 0; c < kCols; ++c) {
          piece += "<c r=\"";
          piece += static_cast<char>('A' + c);
          piece += row + "\" s=\"1\"/>";
        }
        piece += "</row>";
        if (r % 1000 == 0) {
          zip.write(piece);
          piece.clear();
        }
      }
      zip.write(piece + "</sheetData></worksheet>");
      zip.end();
    }
    test::writeFile(path, zip.bytes());
  }
  const auto onDisk = test::fs::file_size(path);

  test::ChildRun run = test::runCli(LL_CLI_PATH, {"recalc", path}, dir.path);
  std::cout << "[ budget   ] " << kSheets * kRows * kCols << " cells, " << onDisk << " bytes: cli "
            << run.cpuSeconds << " s cpu, " << run.wallSeconds << " s wall, " << run.peakKiB / 1024
            << " MiB peak: " << run.err << std::flush;
  EXPECT_EQ(run.signal, 0) << "the process was killed";
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ledgerloft-cli: This workbook is too large to open.\n");
  // It stops at the budget, not at whatever the system would allow (the
  // shadow memory of AddressSanitizer aside).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.peakKiB, 2L * 1024 * 1024);
#endif
}

}  // namespace
}  // namespace ll
