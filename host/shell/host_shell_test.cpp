#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/commands/test_support.h"
#include "host/shell/app_menu.h"
#include "host/shell/assets.h"
#include "host/shell/exit_guard.h"
#include "host/shell/startup_paths.h"

namespace ll::host {
namespace {

TEST(ExitGuard, HoldsOnlyADirtyUnpermittedExit) {
  struct Case {
    bool dirty, permitted;
    int code;
    bool proceed, notify;
  } cases[] = {
      {false, false, 0, true, false},
      {true, true, 0, true, false},
      {true, false, 0, false, true},
      {true, false, 3, false, true},
      {true, false, kRestartExitCode, true, true},
      {false, false, kRestartExitCode, true, false},
  };
  for (auto& c : cases) {
    auto d = decideExit(HostFlags{c.dirty, c.permitted}, c.code);
    EXPECT_EQ(d.proceed, c.proceed) << c.dirty << c.permitted << " " << c.code;
    EXPECT_EQ(d.notifyInterface, c.notify) << c.dirty << c.permitted << " " << c.code;
  }
}

TEST(StartupPaths, KeepsExistingPathsInOrderAndDropsOptions) {
  testing::TempFolder tmp;
  testing::spit(tmp / "a.xlsx", "a");
  testing::spit(tmp / "-x", "a file named like an option");
  std::filesystem::create_directories(tmp / "folder");
  std::vector<std::string> args = {tmp / "folder", "-x", tmp / "missing.xlsx", tmp / "a.xlsx", "--flag", ""};
  EXPECT_EQ(startupPaths(args), (std::vector<std::string>{tmp / "folder", tmp / "a.xlsx"}));
  EXPECT_TRUE(startupPaths({tmp / "missing.xlsx"}).empty());
  // Relative names are looked up from the current folder; "-x" is dropped even there.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path);
  auto relative = startupPaths({"-x", "a.xlsx"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative, std::vector<std::string>{"a.xlsx"});
}

TEST(ApplicationMenu, HasEightMenusWithUniqueIdsAndKnownAccelerators) {
  auto menus = applicationMenu("Ledgerloft");
  std::vector<std::string> titles;
  std::set<std::string> ids;
  size_t withId = 0;
  for (auto& menu : menus) {
    titles.push_back(menu.title);
    for (auto& entry : menu.entries) {
      if (entry.id.empty()) continue;
      ++withId;
      ids.insert(entry.id);
      EXPECT_EQ(entry.platform, PlatformItem::None);
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Format", "Data", "Insert", "Window", "Help"}));
  EXPECT_EQ(ids.size(), withId);
  EXPECT_EQ(menus[7].entries[2].label, "About Ledgerloft");
  EXPECT_EQ(menus[0].entries[6].id, "file-save-as");
  EXPECT_EQ(menus[0].entries[6].accelerator, "CmdOrCtrl+Shift+S");
  EXPECT_EQ(menus[1].entries[3].label, "Cu&t");
}

TEST(EmbeddedAssets, ServesDecompressedBytesWithTheirType) {
  std::string page = "<!doctype html><title>x</title>" + std::string(100000, 'y');
  std::string packed(BrotliEncoderMaxCompressedSize(page.size()), '\0');
  size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                                    reinterpret_cast<const uint8_t*>(page.data()), &size,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  const unsigned char garbage[] = {1, 2, 3, 4};
  EmbeddedAsset table[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(packed.data()), size},
      {"/assets/broken.js", garbage, sizeof garbage},
  };
  auto index = loadAsset(table, "/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->bytes, page);
  EXPECT_EQ(index->mimeType, "text/html");
  EXPECT_EQ(loadAsset(table, "/")->bytes, page);
  EXPECT_FALSE(loadAsset(table, "/missing.png"));
  EXPECT_FALSE(loadAsset(table, "/assets/broken.js"));
  EXPECT_EQ(mimeTypeFor("/engine.wasm"), "application/wasm");
  EXPECT_EQ(mimeTypeFor("/assets/index-3f.js"), "text/javascript");
}

}  // namespace
}  // namespace ll::host
