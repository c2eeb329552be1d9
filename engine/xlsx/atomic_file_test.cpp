#include "engine/xlsx/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ll {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct TempDir {
  fs::path dir = fs::temp_directory_path() / ("atomic-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(dir); }
  ~TempDir() { fs::remove_all(dir); }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

TEST(WriteFileAtomic, ReplacesTheContentAndKeepsThePermissions) {
  TempDir t;
  fs::path p = t.dir / "book.xlsx";
  std::string old = "old content that is longer than the new one";
  writeFileAtomic(p.string(), bytesOf(old));
  ::chmod(p.c_str(), 0640);
  writeFileAtomic(p.string(), bytesOf("new"));
  EXPECT_EQ(slurp(p), "new");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(t.entries(), 1u);  // no temporary file left
}

TEST(WriteFileAtomic, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir t;
  fs::path p = t.dir / "book.xlsx";
  writeFileAtomic(p.string(), bytesOf("kept"));
  // A directory cannot be renamed over by a file: the rename fails after the
  // temporary file was written.
  fs::path target = t.dir / "folder";
  fs::create_directories(target / "inside");
  EXPECT_THROW(writeFileAtomic(target.string(), bytesOf("lost")), FileWriteError);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(slurp(p), "kept");
  EXPECT_EQ(t.entries(), 2u);
  // A folder that does not exist.
  try {
    writeFileAtomic((t.dir / "missing" / "x.xlsx").string(), bytesOf("x"));
    FAIL() << "no error";
  } catch (const FileWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not write "), std::string::npos);
  }
}

TEST(WriteFileAtomic, RemovesWhatKilledSavesLeftButNotASaveInProgress) {
  TempDir t;
  fs::path p = t.dir / "book.xlsx";
  auto place = [&](const std::string& name) {
    std::ofstream(t.dir / name) << "partial";
    return t.dir / name;
  };
  // Left by killed saves of this workbook: nobody holds their lock.
  fs::path dead1 = place(".book.xlsx.tmp-a1B2c3"), dead2 = place(".book.xlsx.tmp-ZZZZZZ");
  // A save of this workbook still writing: it holds the lock.
  fs::path live = place(".book.xlsx.tmp-live00");
  int liveFd = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  // Not ours: another workbook's leftover, a name that only looks alike, and
  // a folder with our pattern's name.
  fs::path other = place(".other.xlsx.tmp-a1B2c3"), longer = place(".book.xlsx.tmp-a1B2c3d");
  fs::create_directories(t.dir / ".book.xlsx.tmp-folder");

  writeFileAtomic(p.string(), bytesOf("new"));
  EXPECT_EQ(slurp(p), "new");
  EXPECT_FALSE(fs::exists(dead1));
  EXPECT_FALSE(fs::exists(dead2));
#ifdef __EMSCRIPTEN__
  // The emulated file system of WebAssembly grants every lock; one process
  // there never has two saves under way, and only the leftovers are checked.
  constexpr bool locksHold = false;
#else
  constexpr bool locksHold = true;
#endif
  if (locksHold) EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(longer));
  EXPECT_TRUE(fs::is_directory(t.dir / ".book.xlsx.tmp-folder"));
  ::close(liveFd);
  // Once its writer is gone, the next save removes it too.
  writeFileAtomic(p.string(), bytesOf("newer"));
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(slurp(p), "newer");
}

}  // namespace
}  // namespace ll
