/*
 * Tests the recent-files helpers on their own, then the two commands against a data folder under a
 * fake XDG_CONFIG_HOME. Each store test builds its own TempFolder, so each one starts without a
 * list file.
 */
#include "host/commands/recent_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/commands/test_support.h"

namespace ll::host {
namespace {

namespace fs = std::filesystem;
using testing::fakeEnvironment;
using testing::slurp;
using testing::spit;
using testing::TempFolder;

// True when `text` ends with " at line <n> column <n>".
bool endsWithPosition(const std::string& text) {
  auto at = text.rfind(" at line ");
  if (at == std::string::npos) return false;
  // 9 is the length of " at line ", so the stream starts at the line number; any text after the
  // column makes the check fail.
  std::istringstream rest(text.substr(at + 9));
  size_t line = 0, column = 0;
  std::string word, tail;
  return bool(rest >> line >> word >> column) && word == "column" && !(rest >> tail);
}

std::vector<std::string> pathsOf(const std::vector<RecentFile>& files) {
  std::vector<std::string> paths;
  for (auto& f : files) paths.push_back(f.path);
  return paths;
}

TEST(RecentFileName, IsTheLastComponentOrTheWholePath) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"/home/ann/Book.xlsx", "Book.xlsx"},
      {"Book.xlsx", "Book.xlsx"},
      {"/home/ann/reports/", "reports"},
      {"/home/ann/reports/.", "reports"},
      {"/", "/"},
      {"..", ".."},
      {"/home/ann/..", "/home/ann/.."},
      {".", "."},
      {"", ""},
      {"C:\\", "C:\\"},  // no separator on this platform: one component
      {"/data/\xff\xfe.xlsx", "/data/\xff\xfe.xlsx"},
  };
  // A trailing "/." and trailing slashes are stripped, a path with no '/' such as "C:\\" is its
  // own name, and a last component that fails the UTF-8 check gives back the whole path.
  for (auto& c : cases) EXPECT_EQ(recentFileName(c.path), c.name) << c.path;
}

TEST(RecentFilesFormat, IsPrettyPrintedWithoutTrailingNewline) {
  EXPECT_EQ(formatRecentFiles({}), "[]");
  // Quotes are escaped and é is written as is, because formatRecentFiles turns ensure_ascii off.
  std::vector<RecentFile> files = {{"/a/B \"q\".xlsx", "B \"q\".xlsx"}, {"/é/c.xlsx", "c.xlsx"}};
  EXPECT_EQ(formatRecentFiles(files),
            "[\n"
            "  {\n"
            "    \"path\": \"/a/B \\\"q\\\".xlsx\",\n"
            "    \"name\": \"B \\\"q\\\".xlsx\"\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"/é/c.xlsx\",\n"
            "    \"name\": \"c.xlsx\"\n"
            "  }\n"
            "]");
  // The formatted text must parse back to an equal list.
  auto back = parseRecentFiles(formatRecentFiles(files));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value, files);
}

TEST(RecentFilesParse, AcceptsObjectsAndPairsIgnoringOtherMembers) {
  // extra holds nested brackets that takeValue must skip whole; members may come in any order.
  auto r = parseRecentFiles(R"([{"name":"b","extra":{"x":[1,[2]]},"path":"/a/b"}, ["/c/d", "d"], {"path":"p","name":"n","z":null}])");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, (std::vector<RecentFile>{{"/a/b", "b"}, {"/c/d", "d"}, {"p", "n"}}));
  EXPECT_TRUE(parseRecentFiles(" [ ] ").value.empty());
}

TEST(RecentFilesParse, RejectsWithTheFaultsPosition) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 1"},
      {"[\n  {\"path\": \"a\"}\n]", "missing field `name` at line 2 column 15"},
      {"[{\"name\": \"a\"}]", "missing field `path` at line 1 column 14"},
      {"[{\"path\": \"a\", \"path\": \"b\", \"name\": \"c\"}]", "duplicate field `path` at line 1 column 24"},
      {"[{\"path\": 5, \"name\": \"c\"}]", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {"[[\"a\"]]", "invalid length 1, expected struct RecentFile with 2 elements at line 1 column 6"},
      {"[[\"a\", \"b\", \"c\"]]", "invalid length 3, expected fewer elements in array at line 1 column 13"},
      {"[true]", "invalid type: boolean `true`, expected struct RecentFile at line 1 column 2"},
  };
  // Positions are one-based at the token at fault: in [{"path": 5, ...}] the 5 is at byte 10 and
  // is reported as column 11.
  for (auto& c : cases) {
    auto r = parseRecentFiles(c.text);
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error, c.message) << c.text;
  }
}

TEST(RecentFilesParse, SyntaxErrorsEndWithLineAndColumn) {
  // Empty input, an unclosed array, a trailing comma and a bare word all fail the syntax check,
  // and none may keep the library's exception prefix.
  for (std::string text : {"", "[", "[{\"path\": \"a\",}]", "[\n\n  x]"}) {
    auto r = parseRecentFiles(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(endsWithPosition(r.error)) << r.error;
    EXPECT_EQ(r.error.find("json.exception"), std::string::npos) << r.error;
  }
  // The bare x is on the third line, so locate must count both newlines.
  EXPECT_NE(parseRecentFiles("[\n\n  x]").error.find("at line 3 column"), std::string::npos);
}

class RecentFilesStore : public ::testing::Test {
 protected:
  TempFolder tmp;
  EnvLookup env = fakeEnvironment({{"XDG_CONFIG_HOME", tmp / "config"}, {"HOME", tmp / "home"}});
  // The data folder is expected under XDG_CONFIG_HOME, even though HOME is set too.
  std::string folder = tmp / "config/com.tallyvane.desktop";
  std::string file = folder + "/recent-files.json";
};

TEST_F(RecentFilesStore, FreshMachineGivesEmptyListAndCreatesTheFolder) {
  auto r = getRecentFiles(env);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  // Reading creates the folder but never the list file.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(RecentFilesStore, AddPutsNewestFirstAndMovesRepeats) {
  addRecentFile(env, "/w/a.xlsx");
  addRecentFile(env, "/w/b.xlsx");
  auto r = addRecentFile(env, "/w/c.xlsx");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(pathsOf(r.value), (std::vector<std::string>{"/w/c.xlsx", "/w/b.xlsx", "/w/a.xlsx"}));

  // Adding a path already in the list moves it to the front instead of repeating it.
  r = addRecentFile(env, "/w/a.xlsx");
  EXPECT_EQ(pathsOf(r.value), (std::vector<std::string>{"/w/a.xlsx", "/w/c.xlsx", "/w/b.xlsx"}));
  EXPECT_EQ(r.value[0].name, "a.xlsx");
  // The file on disk equals formatRecentFiles of the returned list, and a later read returns the
  // same list.
  EXPECT_EQ(slurp(file), formatRecentFiles(r.value));
  EXPECT_EQ(getRecentFiles(env).value, r.value);
}

TEST_F(RecentFilesStore, PathsDifferingOnlyInCaseAreDistinct) {
  addRecentFile(env, "C:\\Data\\a.xlsx");
  auto r = addRecentFile(env, "c:\\data\\A.xlsx");
  // Matching is by exact bytes, so two case variants of a path are kept as two entries.
  EXPECT_EQ(pathsOf(r.value), (std::vector<std::string>{"c:\\data\\A.xlsx", "C:\\Data\\a.xlsx"}));
}

TEST_F(RecentFilesStore, KeepsTwelveEntries) {
  for (int i = 1; i <= 13; ++i) addRecentFile(env, "/w/" + std::to_string(i) + ".xlsx");
  auto r = getRecentFiles(env);
  ASSERT_EQ(r.value.size(), 12u);
  EXPECT_EQ(r.value.front().path, "/w/13.xlsx");
  // After thirteen adds, 13 down to 2 remain; the first path added is the one cut.
  EXPECT_EQ(r.value.back().path, "/w/2.xlsx");
}

TEST_F(RecentFilesStore, HandWrittenLongListIsReturnedWholeThenCut) {
  std::vector<RecentFile> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({"/h/" + std::to_string(i), std::to_string(i)});
  fs::create_directories(folder);
  spit(file, formatRecentFiles(twenty));
  // All twenty entries are read back; only the next add cuts the list to twelve, with the new path
  // first and the old first entry second.
  EXPECT_EQ(getRecentFiles(env).value.size(), 20u);
  auto r = addRecentFile(env, "/h/new");
  ASSERT_EQ(r.value.size(), 12u);
  EXPECT_EQ(r.value[1].path, "/h/0");
  EXPECT_EQ(parseRecentFiles(slurp(file)).value, r.value);
}

TEST_F(RecentFilesStore, InvalidFileFailsBothCommandsAndIsLeftAlone) {
  fs::create_directories(folder);
  spit(file, "{}");
  auto got = getRecentFiles(env);
  auto added = addRecentFile(env, "/w/a.xlsx");
  EXPECT_EQ(got.error, "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(added.error, got.error);
  // Both commands fail with the parse message, and the bad file keeps its text.
  EXPECT_EQ(slurp(file), "{}");
}

TEST_F(RecentFilesStore, NonUtf8FileFails) {
  fs::create_directories(folder);
  spit(file, "[\xff]");
  EXPECT_EQ(getRecentFiles(env).error, "stream did not contain valid UTF-8");
}

TEST_F(RecentFilesStore, UnreadableFileFailsWithTheBareSystemError) {
  // A directory at the file's path opens read-only, but the read fails with EISDIR, whose text
  // comes back bare.
  fs::create_directories(file);  // opens, but cannot be read
  EXPECT_EQ(getRecentFiles(env).error, "Is a directory (os error 21)");
  EXPECT_EQ(addRecentFile(env, "/w/a.xlsx").error, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(RecentFilesStore, UncreatableFolderFailsWithTheSystemsText) {
  // A plain file where the config folder should be makes folder creation fail; the test checks
  // only the os error form of the text, not its wording.
  spit(tmp / "config", "a file where the folder should be");
  auto r = getRecentFiles(env);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error.find(" (os error "), std::string::npos) << r.error;
  EXPECT_EQ(r.error.back(), ')') << r.error;
  EXPECT_FALSE(addRecentFile(env, "/w/a.xlsx").ok());
}

}  // namespace
}  // namespace ll::host
