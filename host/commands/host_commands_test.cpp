/*
 * Drives callHostCommand through a fixture whose HostContext points XDG_CONFIG_HOME and HOME into
 * a TempFolder and records exit requests instead of exiting. The tests check exact refusal
 * messages for missing and mistyped arguments, the not-found answer for unknown names, and bytes
 * travelling as integer arrays. Others cover the size-and-time guard on write_file_bytes, the
 * member order of results, the dirty and exit flags, and the folder commands.
 */
#include "host/commands/host_commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/commands/test_support.h"

namespace ll::host {
namespace {

using testing::fakeEnvironment;
using testing::slurp;
using testing::TempFolder;

class HostCommands : public ::testing::Test {
 protected:
  TempFolder tmp;
  std::vector<int> exitRequests;
  // Initialized by a lambda run at construction; tmp and exitRequests are declared earlier, so
  // they already exist when it reads tmp and captures this.
  HostContext context = [this] {
    HostContext c;
    c.env = fakeEnvironment({{"XDG_CONFIG_HOME", tmp / "cfg"}, {"HOME", tmp / "home"}});
    c.requestExit = [this](int code) { exitRequests.push_back(code); };
    return c;
  }();

  // Arguments default to an empty object, so commands that take none can be called by name alone.
  Reply call(const std::string& name, const Json& args = Json::object()) {
    return callHostCommand(context, name, args);
  }
};

// Each case pairs one command and argument object with the exact full message; a null argument
// object and a key differing only in case are both reported as the missing key.
TEST_F(HostCommands, RefusesMissingOrMistypedArguments) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"read_file_bytes", Json::object(),
       "invalid args `path` for command `read_file_bytes`: command read_file_bytes missing required key path"},
      {"read_file_bytes", nullptr,
       "invalid args `path` for command `read_file_bytes`: command read_file_bytes missing required key path"},
      {"read_file_bytes", {{"Path", "/x"}},
       "invalid args `path` for command `read_file_bytes`: command read_file_bytes missing required key path"},
      {"file_stat", {{"path", nullptr}},
       "invalid args `path` for command `file_stat`: invalid type: null, expected a string"},
      {"file_stat", {{"path", 5}},
       "invalid args `path` for command `file_stat`: invalid type: integer `5`, expected a string"},
      {"write_file_bytes", {{"path", "/tmp/x"}, {"contents", "abc"}},
       "invalid args `contents` for command `write_file_bytes`: invalid type: string \"abc\", expected a sequence"},
      {"write_file_bytes", {{"path", "/tmp/x"}, {"contents", {1, 256}}},
       "invalid args `contents` for command `write_file_bytes`: invalid value: integer `256`, expected u8"},
      {"write_file_bytes", {{"path", "/tmp/x"}, {"contents", {1, -1}}},
       "invalid args `contents` for command `write_file_bytes`: invalid value: integer `-1`, expected u8"},
      {"write_file_bytes", {{"path", "/tmp/x"}, {"contents", {1.5}}},
       "invalid args `contents` for command `write_file_bytes`: invalid type: floating point `1.5`, expected u8"},
      {"set_document_dirty", {{"dirty", "yes"}},
       "invalid args `dirty` for command `set_document_dirty`: invalid type: string \"yes\", expected a boolean"},
      {"app_data_file", {{"name", false}},
       "invalid args `name` for command `app_data_file`: invalid type: boolean `false`, expected a string"},
  };
  for (auto& c : cases) {
    Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(HostCommands, UnknownNamesAreNotHandled) {
  // Only table names count; the call below still answers a failure reply rather than throwing.
  EXPECT_FALSE(isHostCommand("delete_everything"));
  EXPECT_TRUE(isHostCommand("read_file_bytes"));
  Reply r = call("delete_everything");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command delete_everything not found");
}

TEST_F(HostCommands, BytesTravelAsArraysOfIntegers) {
  std::string path = tmp / "dir/book.xlsx";
  // The folder dir does not exist yet and is created by the write; the four integers land as raw
  // bytes, including zero and 255.
  Reply w = call("write_file_bytes", {{"path", path}, {"contents", {0, 80, 75, 255}}});
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_TRUE(w.value.is_null());
  EXPECT_EQ(slurp(path), std::string("\0PK\xff", 4));

  Reply r = call("read_file_bytes", {{"path", path}});
  ASSERT_TRUE(r.ok) << r.error;
  // Reading answers the same integers in the same order.
  EXPECT_EQ(r.value.dump(), "[0,80,75,255]");
  EXPECT_EQ(call("read_file_if_exists", {{"path", path}}).value.dump(), "[0,80,75,255]");
  // A missing file is null from read_file_if_exists but an error naming the path from
  // read_file_bytes.
  EXPECT_TRUE(call("read_file_if_exists", {{"path", tmp / "nothing"}}).value.is_null());
  EXPECT_EQ(call("read_file_bytes", {{"path", tmp / "nothing"}}).error,
            "Could not read " + (tmp / "nothing") + ": No such file or directory (os error 2)");
}

TEST_F(HostCommands, WritingOverAFileChangedSinceItWasReadIsRefusedUntilTheCallerInsists) {
  const std::string path = tmp / "book.xlsx";
  testing::spit(path, "as opened");
  // The state as opened, an object of mtime_ms and size, is what the first guarded save compares
  // against.
  const Json opened = call("file_stat", {{"path", path}}).value;
  ASSERT_TRUE(opened.is_object());

  // Unchanged: written, and the new state is what the next save compares with.
  Reply first = call("write_file_bytes", {{"path", path}, {"contents", {49}}, {"unchangedSince", opened}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(first.value.is_null());
  EXPECT_EQ(slurp(path), "1");
  // The save changed the file, so the next guarded save must compare with this new state rather
  // than with opened.
  const Json saved = call("file_stat", {{"path", path}}).value;

  // Another program writes the file: same size, a later time; then another
  // size with the time put back. Both are refused and nothing is written.
  testing::spit(path, "2");
  // Same one-byte size as the saved file, but the modification time is moved later, so only the
  // time differs.
  timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  const Json theirs = call("file_stat", {{"path", path}}).value;
  Reply refused = call("write_file_bytes", {{"path", path}, {"contents", {51}}, {"unchangedSince", saved}});
  ASSERT_TRUE(refused.ok) << refused.error;
  // The refusal is a successful reply carrying the file's present state, equal to what file_stat
  // reports.
  EXPECT_EQ(refused.value, Json({{"changed", theirs}}));
  EXPECT_EQ(slurp(path), "2");

  testing::spit(path, "longer");
  // The time goes back to the saved value's whole seconds, but the size is now 6 against 1, so the
  // size alone causes the refusal.
  timespec back[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(saved["mtime_ms"].get<double>() / 1000), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), back, 0), 0);
  refused = call("write_file_bytes", {{"path", path}, {"contents", {51}}, {"unchangedSince", saved}});
  ASSERT_TRUE(refused.value.is_object());
  EXPECT_EQ(refused.value["changed"]["size"], 6);
  EXPECT_EQ(slurp(path), "longer");

  // Without the check (the user chose to overwrite) the write goes through;
  // a file that has gone is written anew.
  ASSERT_TRUE(call("write_file_bytes", {{"path", path}, {"contents", {51}}}).ok);
  EXPECT_EQ(slurp(path), "3");
  std::filesystem::remove(path);
  // With the file removed there is nothing to compare, so even the guarded write goes through and
  // answers null.
  Reply gone = call("write_file_bytes", {{"path", path}, {"contents", {52}}, {"unchangedSince", saved}});
  EXPECT_TRUE(gone.ok && gone.value.is_null());
  EXPECT_EQ(slurp(path), "4");

  // A state that is not an object is refused with the expected struct type named.
  EXPECT_EQ(call("write_file_bytes", {{"path", path}, {"contents", {1}}, {"unchangedSince", 5}}).error,
            "invalid args `unchangedSince` for command `write_file_bytes`: invalid type: integer `5`, expected "
            "struct FileStat");
}

TEST_F(HostCommands, ResultsKeepTheirMemberOrder) {
  Reply added = call("add_recent_file", {{"path", "/w/Book.xlsx"}});
  ASSERT_TRUE(added.ok) << added.error;
  // The dump shows path before name, the order the UI relies on.
  EXPECT_EQ(added.value.dump(), R"([{"path":"/w/Book.xlsx","name":"Book.xlsx"}])");
  // get_recent_files answers the same list that add_recent_file returned.
  EXPECT_EQ(call("get_recent_files").value, added.value);

  testing::spit(tmp / "f", "abc");
  Reply stat = call("file_stat", {{"path", tmp / "f"}});
  ASSERT_TRUE(stat.value.is_object());
  // The first key is mtime_ms and its value a float, while size stays an integer.
  EXPECT_EQ(stat.value.begin().key(), "mtime_ms");
  EXPECT_TRUE(stat.value["mtime_ms"].is_number_float());
  EXPECT_EQ(stat.value["size"], 3);
  EXPECT_TRUE(call("file_stat", {{"path", tmp / "none"}}).value.is_null());
}

TEST_F(HostCommands, FlagsFollowTheLastReport) {
  EXPECT_FALSE(context.flags.documentDirty);
  // Each report overwrites the flag, in both directions.
  call("set_document_dirty", {{"dirty", true}});
  EXPECT_TRUE(context.flags.documentDirty);
  call("set_document_dirty", {{"dirty", false}});
  EXPECT_FALSE(context.flags.documentDirty);

  EXPECT_TRUE(call("permit_exit").value.is_null());
  EXPECT_TRUE(context.flags.exitPermitted);
  // permit_exit sets the flag without requesting any exit.
  EXPECT_TRUE(exitRequests.empty()) << "permit_exit only permits";
}

TEST_F(HostCommands, AllowAppExitPermitsThenRequestsExitZero) {
  bool permittedWhenAsked = false;
  // The replacement callback records whether the flag was already set at the moment of the
  // request.
  context.requestExit = [&](int code) {
    permittedWhenAsked = context.flags.exitPermitted;
    exitRequests.push_back(code);
  };
  Reply r = call("allow_app_exit");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(exitRequests, std::vector<int>{0});
  EXPECT_TRUE(permittedWhenAsked);
}

TEST_F(HostCommands, FolderCommandsAnswerPaths) {
  Reply file = call("app_data_file", {{"name", "state.json"}});
  ASSERT_TRUE(file.ok) << file.error;
  // The app data file lies in an application folder under the fake XDG_CONFIG_HOME.
  EXPECT_EQ(file.value, tmp / "cfg/com.tallyvane.desktop/state.json");
  std::filesystem::create_directories(tmp / "home/pCloud Drive/Kivo Apps");
  // Once that folder exists under the fake HOME, it is the single default root answered.
  EXPECT_EQ(call("kivo_apps_default_roots").value, Json::array({tmp / "home/pCloud Drive/Kivo Apps"}));
  // Removing a missing file still answers null.
  EXPECT_TRUE(call("remove_file_quiet", {{"path", tmp / "none"}}).value.is_null());
}

}  // namespace
}  // namespace ll::host
