/*
 * Exercises the file commands against real files in a TempFolder, with spit and slurp writing and
 * reading whole files. The cases check exact error texts, that atomic writes leave no temporary
 * file and keep permissions and symbolic links, and that a write failing part-way under a lowered
 * file-size limit keeps the old contents. They also cover the size-and-time guard of transferFile,
 * the millisecond arithmetic of fileStat, and the size limit and quiet failures of
 * readFileIfExists and removeFileQuiet.
 */
#include "host/commands/file_commands.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/commands/test_support.h"

namespace ll::host {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempFolder;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ReadFileBytes, ReturnsTheWholeFile) {
  TempFolder tmp;
  // The length argument keeps the embedded NUL, which a plain literal would stop at, so zero and
  // high bytes are both covered.
  std::string data("a\0b\xff", 4);
  spit(tmp / "f.bin", data);
  auto r = readFileBytes(tmp / "f.bin");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, bytesOf(data));
}

TEST(ReadFileBytes, FailuresNameThePathAndTheSystemsError) {
  TempFolder tmp;
  struct Case {
    std::string path, message;
  } cases[] = {
      {tmp / "missing.xlsx", "Could not read " + (tmp / "missing.xlsx") + ": No such file or directory (os error 2)"},
      {tmp.path.string(), "Could not read " + tmp.path.string() + ": Is a directory (os error 21)"},
  };
  for (auto& c : cases) EXPECT_EQ(readFileBytes(c.path).error, c.message);
}

TEST(WriteFileBytes, CreatesMissingFoldersAndReplacesContents) {
  TempFolder tmp;
  std::string path = tmp / "new/deeper/book.xlsx";
  ASSERT_TRUE(writeFileBytes(path, bytesOf("first version")).ok());
  ASSERT_TRUE(writeFileBytes(path, bytesOf("v2")).ok());
  EXPECT_EQ(slurp(path), "v2");
  // Exactly one entry in the folder means the replaced file remains and neither write left a
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "new/deeper"), fs::directory_iterator()), 1);
}

TEST(WriteFileBytes, KeepsThePermissionsOfTheFileItReplaces) {
  TempFolder tmp;
  std::string path = tmp / "shared.xlsx";
  spit(path, "old");
  // A mode other than the default, so the check can see it carried over to the file that replaces
  // this one.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(writeFileBytes(path, bytesOf("new")).ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteFileBytes, WritesThroughASymbolicLink) {
  TempFolder tmp;
  spit(tmp / "real.xlsx", "old");
  fs::create_symlink(tmp / "real.xlsx", tmp / "link.xlsx");
  ASSERT_TRUE(writeFileBytes(tmp / "link.xlsx", bytesOf("new")).ok());
  // The link itself must survive as a link while its target receives the new bytes.
  EXPECT_TRUE(fs::is_symlink(tmp / "link.xlsx"));
  EXPECT_EQ(slurp(tmp / "real.xlsx"), "new");
}

TEST(WriteFileBytes, FolderFailureIsTheBareSystemError) {
  TempFolder tmp;
  spit(tmp / "plain", "not a folder");
  // plain is a regular file, so creating plain/sub fails before any write is tried.
  auto r = writeFileBytes(tmp / "plain/sub/book.xlsx", bytesOf("x"));
  ASSERT_FALSE(r.ok());
  // rfind at position 0 tests for a prefix: a folder failure must not carry the "Could not write"
  // prefix used for write failures.
  EXPECT_EQ(r.error.rfind("Could not write", 0), std::string::npos) << r.error;
  EXPECT_TRUE(r.error.find("(os error ") != std::string::npos) << r.error;
}

TEST(WriteFileBytes, WriteFailureNamesThePath) {
  TempFolder tmp;
  // A nonempty folder at the target path cannot be replaced by a file, so the write step fails
  // after folder creation succeeded.
  fs::create_directories(tmp / "folder.xlsx/inside");
  auto r = writeFileBytes(tmp / "folder.xlsx", bytesOf("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.rfind("Could not write " + (tmp / "folder.xlsx") + ": ", 0), 0u) << r.error;
  // The folder and its content are left as they were.
  EXPECT_TRUE(fs::is_directory(tmp / "folder.xlsx/inside"));
}

// A write that fails part-way (here: the file-size limit) must leave the
// previous file exactly as it was and no temporary file behind.
TEST(WriteFileBytes, FailedWriteLeavesTheOldFileIntact) {
  TempFolder tmp;
  std::string path = tmp / "book.xlsx";
  spit(path, "the saved workbook");

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the process.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 4096 bytes is far below the 100000 written, so the write must hit the limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = writeFileBytes(path, Bytes(100000, 'x'));
  // Limit and handler are restored before any assertion, since a failed ASSERT returns early and
  // would leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error, "Could not write " + path + ": File too large (os error 27)");
  EXPECT_EQ(slurp(path), "the saved workbook");
  // Only book.xlsx remains, so the temporary file was removed after the failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

// The page's raw transfers: a write that names the state the document last
// saw goes through only while the file still has it.
TEST(TransferFile, WritesUnlessAnotherProgramChangedTheFile) {
  TempFolder tmp;
  std::string path = tmp / "book.xlsx";
  spit(path, "old");
  auto st = fileStat(path);
  ASSERT_TRUE(st);
  char mtime[64];
  // %.17g gives enough digits for strtod in transferFile to recover the identical double, which
  // the exact comparison needs.
  std::snprintf(mtime, sizeof mtime, "%.17g", st->mtime_ms);
  std::map<std::string, std::string> since = {{"size", std::to_string(st->size)}, {"mtime_ms", mtime}};

  // Size and time both match, so the write happens and answers empty bytes.
  auto same = transferFile("write", path, since, bytesOf("mine"));
  ASSERT_TRUE(same.ok()) << same.error;
  EXPECT_TRUE(same.value.empty());
  EXPECT_EQ(slurp(path), "mine");

  // Now the file no longer has the size and time named: nothing is written.
  auto changed = transferFile("write", path, since, bytesOf("again"));
  ASSERT_TRUE(changed.ok()) << changed.error;
  auto answer = nlohmann::json::parse(std::string(changed.value.begin(), changed.value.end()));
  // The answer reports the present size, 4, not the one the caller sent.
  EXPECT_EQ(answer["changed"]["size"], 4);
  EXPECT_EQ(slurp(path), "mine");

  // Without a state the write goes through; a read answers the contents.
  ASSERT_TRUE(transferFile("write", path, {}, bytesOf("forced")).ok());
  EXPECT_EQ(transferFile("read", path, {}, {}).value, bytesOf("forced"));
  // Refused parameter sets: size without mtime_ms, a negative size, and a non-numeric time; none
  // of them writes, as the next check confirms.
  for (const auto& bad : std::vector<std::map<std::string, std::string>>{
           {{"size", "4"}}, {{"size", "-1"}, {"mtime_ms", "1"}}, {{"size", "4"}, {"mtime_ms", "x"}}})
    EXPECT_EQ(transferFile("write", path, bad, bytesOf("no")).error, "invalid args `unchangedSince` for file transfer");
  EXPECT_EQ(slurp(path), "forced");
  EXPECT_EQ(transferFile("delete", path, {}, {}).error, "unknown file transfer");
}

TEST(FileStat, ReportsSizeAndModificationTime) {
  TempFolder tmp;
  spit(tmp / "s.txt", "12345");
  // UTIME_OMIT leaves the access time alone; the second entry sets the modification time to
  // 1700000000 seconds plus 250000000 nanoseconds.
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "s.txt").c_str(), times, 0), 0);
  auto st = fileStat(tmp / "s.txt");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 5u);
  EXPECT_DOUBLE_EQ(st->mtime_ms, 1700000000250.0);

  EXPECT_FALSE(fileStat(tmp / "missing"));
  // A modification time 100 seconds before the epoch makes fileStat answer none.
  times[1] = {-100, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "s.txt").c_str(), times, 0), 0);
  EXPECT_FALSE(fileStat(tmp / "s.txt")) << "times before 1970 are unavailable";
}

TEST(ReadFileIfExists, RefusesLargeFilesAndNeverFails) {
  TempFolder tmp;
  // One file exactly at the limit and one a byte over pin the boundary as inclusive.
  spit(tmp / "limit", std::string(kReadIfExistsLimit, 'a'));
  spit(tmp / "over", std::string(kReadIfExistsLimit + 1, 'a'));
  spit(tmp / "empty", "");
  auto atLimit = readFileIfExists(tmp / "limit");
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(atLimit->size(), kReadIfExistsLimit);
  EXPECT_FALSE(readFileIfExists(tmp / "over"));
  EXPECT_FALSE(readFileIfExists(tmp / "missing"));
  // stat succeeds on the folder but reading it fails, which readFileIfExists turns into none.
  EXPECT_FALSE(readFileIfExists(tmp.path.string())) << "a folder cannot be read";
  auto empty = readFileIfExists(tmp / "empty");
  ASSERT_TRUE(empty);
  // An empty file answers present with no bytes, which differs from none.
  EXPECT_TRUE(empty->empty());
}

TEST(RemoveFileQuiet, RemovesAndIgnoresProblems) {
  TempFolder tmp;
  spit(tmp / "marker", "x");
  removeFileQuiet(tmp / "marker");
  EXPECT_FALSE(fs::exists(tmp / "marker"));
  // Removing the already missing file and removing the folder both return without error, and the
  // folder stays.
  removeFileQuiet(tmp / "marker");
  removeFileQuiet(tmp.path.string());
  EXPECT_TRUE(fs::is_directory(tmp.path));
}

}  // namespace
}  // namespace ll::host
