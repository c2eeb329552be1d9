/*
 * Checks how the folder is chosen from fake environments, and, inside a temporary folder, that
 * appDataFile creates the folder, joins names verbatim, makes the path valid UTF-8 and reports
 * operating-system errors.
 */
#include "host/commands/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/commands/test_support.h"

namespace ll::host {
namespace {

namespace fs = std::filesystem;
using testing::fakeEnvironment;
using testing::TempFolder;

TEST(ApplicationDataFolder, FollowsTheXdgConfigHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string folder;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/ann"}}, "/cfg/com.tallyvane.desktop"},
      {{{"HOME", "/home/ann"}}, "/home/ann/.config/com.tallyvane.desktop"},
      {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/ann"}}, "/home/ann/.config/com.tallyvane.desktop"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ann"}}, "/home/ann/.config/com.tallyvane.desktop"},
  };
  // The expected strings are compared against the returned optional, so a missing result would
  // also fail.
  for (auto& c : cases) EXPECT_EQ(applicationDataFolder(fakeEnvironment(c.env)), c.folder);
}

TEST(AppDataFile, JoinsTheNameAndCreatesTheFolder) {
  TempFolder tmp;
  auto env = fakeEnvironment({{"XDG_CONFIG_HOME", tmp / "cfg"}});
  // "../" is kept literally in the result; only the folder is created, not the file.
  auto r = appDataFile(env, "../notes.txt");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, tmp / "cfg/com.tallyvane.desktop/../notes.txt");
  EXPECT_TRUE(fs::is_directory(tmp / "cfg/com.tallyvane.desktop"));

  // An invalid byte in XDG_CONFIG_HOME still yields a usable path, but the returned text has that
  // byte replaced.
  auto lossy = appDataFile(fakeEnvironment({{"XDG_CONFIG_HOME", tmp / "bad\xff"}}), "x");
  ASSERT_TRUE(lossy.ok()) << lossy.error;
  EXPECT_EQ(lossy.value, tmp / "bad\xEF\xBF\xBD/com.tallyvane.desktop/x");
}

TEST(AppDataFile, FolderFailureIsTheSystemsText) {
  TempFolder tmp;
  // A regular file where the folder should go makes directory creation fail, and the error carries
  // the operating system's text.
  testing::spit(tmp / "cfg", "file");
  auto r = appDataFile(fakeEnvironment({{"XDG_CONFIG_HOME", tmp / "cfg"}}), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error.find(" (os error "), std::string::npos) << r.error;
}

}  // namespace
}  // namespace ll::host
