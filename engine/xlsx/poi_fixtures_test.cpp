// Every file of the shared corpus of real spreadsheets (some malformed on
// purpose, some not xlsx at all) either opens or fails with a clear,
// one-line message; nothing crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/formula/recalc.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/zip.h"

namespace ll {
namespace {

namespace fs = std::filesystem;

TEST(PoiFixtures, EveryFileOpensOrFailsClearly) {
  fs::path dir = fs::path(LL_FIXTURES_DIR) / "poi";
  if (!fs::exists(dir)) GTEST_SKIP() << "no fixtures at " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 300u);

  int opened = 0, refused = 0;
  std::map<std::string, int> reasons;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    try {
      Workbook wb = readWorkbookFile(p.string());
      EXPECT_FALSE(wb.sheets.empty());
      EXPECT_GE(wb.activeIndex, 0);
      EXPECT_LT(wb.activeIndex, static_cast<int>(wb.sheets.size()));
      // Opening recalculates from the formulas the reader listed; looking
      // through every cell finds no other.
      ASSERT_TRUE(wb.match);
      Workbook again = cloneWorkbook(wb);
      EXPECT_EQ(recalculate(again), *wb.match);
      ++opened;
    } catch (const std::exception& e) {
      std::string msg = e.what();
      EXPECT_FALSE(msg.empty());
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
      EXPECT_LT(msg.size(), 300u) << msg;
      ++refused;
      ++reasons[msg.substr(0, msg.find(':'))];
      std::cout << "  refused " << p.filename().string() << ": " << msg << "\n";
    }
  }
  std::cout << opened << " of " << files.size() << " files open; " << refused << " refused\n";
  for (const auto& [reason, n] : reasons) std::cout << "  " << n << " x " << reason << "\n";
  EXPECT_EQ(opened + refused, static_cast<int>(files.size()));
}

}  // namespace
}  // namespace ll
