/*
 * Unit tests for the shell's pure helpers: the exit decision, the filtering of command-line paths,
 * the menu data, the embedded-asset loader and the content-security-policy builders. Each test
 * builds its input in memory or in a temporary folder and checks return values only, so none needs
 * a window system. Table-driven cases list input and expected output side by side, and a failing
 * case prints its input through the streamed message.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/commands/test_support.h"
#include "host/shell/app_menu.h"
#include "host/shell/assets.h"
#include "host/shell/content_policy.h"
#include "host/shell/exit_guard.h"
#include "host/shell/startup_paths.h"

namespace ll::host {
namespace {

// The rows cover each branch. A clean or permitted exit proceeds silently. A dirty exit is held
// and announced whatever its ordinary code. Only kRestartExitCode lets a dirty exit proceed, and
// the interface is still notified.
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
    // The aggregate initializer assumes HostFlags declares documentDirty before exitPermitted; the
    // expected columns only line up in that order.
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
  // Besides the existing paths, the arguments include an existing file named "-x" to show that the
  // dash rule beats existence, a missing file, a double-dash option and an empty string. Only the
  // folder and a.xlsx survive, in their original order.
  std::vector<std::string> args = {tmp / "folder", "-x", tmp / "missing.xlsx", tmp / "a.xlsx", "--flag", ""};
  EXPECT_EQ(startupPaths(args), (std::vector<std::string>{tmp / "folder", tmp / "a.xlsx"}));
  EXPECT_TRUE(startupPaths({tmp / "missing.xlsx"}).empty());
  // Relative names are looked up from the current folder; "-x" is dropped even there.
  auto previous = std::filesystem::current_path();
  // The current folder is process-wide, so it is restored before the result is checked and later
  // tests run from the original folder.
  std::filesystem::current_path(tmp.path);
  auto relative = startupPaths({"-x", "a.xlsx"});
  std::filesystem::current_path(previous);
  // The relative name comes back exactly as given, not made absolute.
  EXPECT_EQ(relative, std::vector<std::string>{"a.xlsx"});
}

// Entries without an id are skipped. Every entry with an id must be PlatformItem::None, and equal
// counts of distinct ids and entries with ids mean no id repeats.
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
  // These index checks pin positions: the third Help entry carries the product name, and the
  // seventh File entry is Save As with its shortcut.
  EXPECT_EQ(menus[7].entries[2].label, "About Ledgerloft");
  EXPECT_EQ(menus[0].entries[6].id, "file-save-as");
  EXPECT_EQ(menus[0].entries[6].accelerator, "CmdOrCtrl+Shift+S");
  EXPECT_EQ(menus[1].entries[3].label, "Cu&t");
}

// The 100000-byte page is larger than the loader's 64 KiB output buffer, so decompression must
// loop more than once.
TEST(EmbeddedAssets, ServesDecompressedBytesWithTheirType) {
  std::string page = "<!doctype html><title>x</title>" + std::string(100000, 'y');
  // The buffer is sized to Brotli's upper bound. size then shrinks to the bytes actually written,
  // and only that many go into the table.
  std::string packed(BrotliEncoderMaxCompressedSize(page.size()), '\0');
  size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                                    reinterpret_cast<const uint8_t*>(page.data()), &size,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  // The second entry's bytes are expected not to decompress, so its lookup must fail even though
  // the path exists.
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

// The cases cover upper-case tags and a space before the end tag's '>', several scripts in page
// order, and external scripts with src, with and without a body. They also cover a quoted '>'
// inside an attribute value, a longer tag name, a page with no scripts, and a script without an
// end tag.
TEST(ContentPolicy, HashesEveryInlineScriptAndNoOther) {
  const std::string hello = "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='";  // alert('Hello, world.');
  const std::string x = "'sha256-UoxDNeXxgJoSSCjRIy/WNvJmQWf3RQlIVX3gyp7RBFo='";      // "\n  x = 1;\n"
  struct Case {
    std::string html;
    std::vector<std::string> hashes;
  } cases[] = {
      {"<script>alert('Hello, world.');</script>", {hello}},
      {"<head><SCRIPT type=\"text/javascript\">alert('Hello, world.');</Script >", {hello}},
      {"<script>\n  x = 1;\n</script><script>alert('Hello, world.');</script>", {x, hello}},
      {"<script type=\"module\" crossorigin src=\"./assets/index.js\"></script>", {}},
      {"<script src=a.js>alert('Hello, world.');</script>", {}},
      {"<script data-x='a>b' >alert('Hello, world.');</script>", {hello}},
      {"<scripts>alert('Hello, world.');</scripts>", {}},
      {"<p>no scripts</p>", {}},
      {"<script>alert('Hello, world.');", {hello}},  // unterminated: to the end
  };
  for (auto& c : cases) EXPECT_EQ(inlineScriptHashes(c.html), c.hashes) << c.html;
}

// The first check pins the whole policy string, so any change to directive order or spacing must
// update it. The loop feeds values that try to end the connect-src directive or add sources, and
// each must leave connect-src as 'self' alone.
TEST(ContentPolicy, AllowsOnlyTheOwnOriginTheHashesAndTheAccountService) {
  std::string policy = contentSecurityPolicy("'sha256-abc=' 'sha256-def='", "https://account.example.com");
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-abc=' 'sha256-def='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self'; font-src 'self'; connect-src 'self' https://account.example.com; worker-src 'self'; "
            "frame-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // An http origin with an IP address and port passes, since digits, ':', '.' and '/' are all
  // allowed characters.
  EXPECT_NE(contentSecurityPolicy("", "http://127.0.0.1:8123").find("connect-src 'self' http://127.0.0.1:8123;"),
            std::string::npos);
  // Nothing but an origin gets into the policy.
  for (const char* origin : {"", "https://a.example.com; script-src *", "https://a.example.com *", "'unsafe-eval'"}) {
    std::string p = contentSecurityPolicy("", origin);
    EXPECT_NE(p.find("connect-src 'self'; "), std::string::npos) << origin;
    EXPECT_EQ(p.find(" 'unsafe-eval'"), std::string::npos) << origin;
    EXPECT_EQ(p.find(" * "), std::string::npos) << origin;
  }
}

// Hashes come from the table entry, not from the served bytes, so an empty page still carries
// them, and an entry left at the member default yields "".
TEST(EmbeddedAssets, CarryTheirScriptHashes) {
  const unsigned char empty[] = {0x3f};  // Brotli for ""
  EmbeddedAsset table[] = {{"/index.html", empty, sizeof empty, "'sha256-abc='"}, {"/a.js", empty, sizeof empty}};
  ASSERT_TRUE(loadAsset(table, "/index.html"));
  EXPECT_EQ(loadAsset(table, "/index.html")->scriptHashes, "'sha256-abc='");
  EXPECT_EQ(loadAsset(table, "/a.js")->scriptHashes, "");
}

}  // namespace
}  // namespace ll::host
