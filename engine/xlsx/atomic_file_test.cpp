#include "engine/xlsx/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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

}  // namespace
}  // namespace ll
