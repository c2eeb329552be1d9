/*
 * Tests documentsFolder and kivoAppsDefaultRoots against real folders in a temporary tree, with
 * each case's environment given as a map through fakeEnvironment.
 */
#include "host/commands/kivo_apps_roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "host/commands/test_support.h"

namespace ll::host {
namespace {

namespace fs = std::filesystem;
using testing::fakeEnvironment;
using testing::spit;
using testing::TempFolder;

TEST(DocumentsFolder, FollowsUserDirsAndItsFallbacks) {
  TempFolder tmp;
  std::string home = tmp / "home";
  fs::create_directories(tmp / "cfg");
  // This .config holds no user-dirs.dirs, so cases without XDG_CONFIG_HOME find no recorded folder
  // and fall back to <home>/Documents.
  fs::create_directories(tmp / "home/.config");
  struct Case {
    const char* what;
    std::string dirsFile;  // written to <cfg>/user-dirs.dirs when not empty
    std::map<std::string, std::string> env;
    // nullopt means documentsFolder must report no documents folder: the value is switched off,
    // malformed, or there is no usable HOME.
    std::optional<std::string> folder;
  } cases[] = {
      {"no user-dirs.dirs", "", {{"HOME", home}}, home + "/Documents"},
      {"a folder below home",
       "# written by "
       "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       home + "/Dokumente"},
      {"an absolute folder with escapes",
       "XDG_DOCUMENTS_DIR=\"/srv/My \\\"Docs\\\"\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       "/srv/My \"Docs\""},
      {"the last of two lines",
       "XDG_DOCUMENTS_DIR=\"$HOME/a\"\n  XDG_DOCUMENTS_DIR=\"$HOME/b\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       home + "/b"},
      {"switched off by naming home",
       "XDG_DOCUMENTS_DIR=\"$HOME/\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       std::nullopt},
      {"a relative value",
       "XDG_DOCUMENTS_DIR=\"Documents\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       std::nullopt},
      {"$HOME glued to a name",
       "XDG_DOCUMENTS_DIR=\"$HOMEdocs\"\n",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}},
       std::nullopt},
      {"no HOME", "", {}, std::nullopt},
      {"a relative HOME", "", {{"HOME", "home"}}, std::nullopt},
  };
  // Each case removes the file first, so a case with an empty dirsFile never reads text left by an
  // earlier case.
  for (auto& c : cases) {
    fs::remove(tmp / "cfg/user-dirs.dirs");
    if (!c.dirsFile.empty()) spit(tmp / "cfg/user-dirs.dirs", c.dirsFile);
    EXPECT_EQ(documentsFolder(fakeEnvironment(c.env)), c.folder) << c.what;
  }
}

// Without XDG_CONFIG_HOME the file is read from <home>/.config, and $HOME/Papers expands to the
// Papers folder under tmp/home.
TEST(DocumentsFolder, ReadsUserDirsBelowHomeWithoutXdgConfigHome) {
  TempFolder tmp;
  fs::create_directories(tmp / "home/.config");
  spit(tmp / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  EXPECT_EQ(documentsFolder(fakeEnvironment({{"HOME", tmp / "home"}})), tmp / "home/Papers");
}

TEST(KivoAppsDefaultRoots, ListsTheExistingCandidatesInOrder) {
  TempFolder tmp;
  std::string home = tmp / "home";
  auto env = fakeEnvironment({{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}});
  fs::create_directories(tmp / "cfg");
  spit(tmp / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  // Docs is recorded but no candidate exists yet, so the list is empty rather than a failure.
  EXPECT_EQ(kivoAppsDefaultRoots(env), std::vector<std::string>{});

  fs::create_directories(home + "/Docs/Kivo Apps");
  EXPECT_EQ(kivoAppsDefaultRoots(env), std::vector<std::string>{home + "/Docs/Kivo Apps"});

  fs::create_directories(home + "/Kivo Apps");
  fs::create_directories(home + "/pCloudDrive/Kivo Apps");
  fs::create_directories(home + "/pCloud Drive/Kivo Apps");
  // With all four present, the result follows the fixed candidate order, not the order in which
  // the folders were created.
  EXPECT_EQ(kivoAppsDefaultRoots(env),
            (std::vector<std::string>{home + "/pCloud Drive/Kivo Apps", home + "/pCloudDrive/Kivo Apps",
                                      home + "/Kivo Apps", home + "/Docs/Kivo Apps"}));
}

TEST(KivoAppsDefaultRoots, SkipsFilesAndFollowsLinks) {
  TempFolder tmp;
  std::string home = tmp / "home";
  fs::create_directories(home + "/pCloud Drive");
  // A plain file where the first candidate would be is not a folder, so it is left out.
  spit(home + "/pCloud Drive/Kivo Apps", "a file, not a folder");
  fs::create_directories(tmp / "elsewhere/Kivo Apps");
  // The link points at a real folder elsewhere; stat follows it, so the home candidate counts.
  fs::create_directory_symlink(tmp / "elsewhere/Kivo Apps", home + "/Kivo Apps");
  auto env = fakeEnvironment({{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "cfg"}});
  // cfg holds no user-dirs.dirs, so documents falls back to <home>/Documents, which does not exist
  // and adds nothing.
  EXPECT_EQ(kivoAppsDefaultRoots(env), std::vector<std::string>{home + "/Kivo Apps"});
}

TEST(KivoAppsDefaultRoots, NeedsAnAbsoluteHome) {
  TempFolder tmp;
  fs::create_directories(tmp / "profile/pCloud Drive/Kivo Apps");
  struct Case {
    std::map<std::string, std::string> env;
  } cases[] = {
      {{}},
      {{{"USERPROFILE", tmp / "profile"}}},
      {{{"HOME", ""}, {"USERPROFILE", tmp / "profile"}}},
      {{{"HOME", "\xff/home"}}},
  };
  // USERPROFILE is never read, so a folder reachable only through it is not found; an empty HOME,
  // and one whose first byte is not a slash, are refused the same way.
  for (auto& c : cases) EXPECT_EQ(kivoAppsDefaultRoots(fakeEnvironment(c.env)), std::vector<std::string>{});
}

}  // namespace
}  // namespace ll::host
