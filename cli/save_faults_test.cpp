// Saves that fail part-way: ledgerloft-cli killed with SIGKILL at random
// points while it saves a workbook of a million cells over an existing file,
// a full disk and a read-only folder. The file saved over is always either
// the old one or the complete new one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

#include "cli/test_support.h"
#include "engine/session/session.h"

namespace ll {
namespace {

using test::RawZip;
using test::TempDir;
namespace fs = std::filesystem;

using test::kRels;
using test::kWorkbook;

// A one-sheet package of `rows` rows of 20 numbers.
std::string numbersPackage(int rows) {
  std::string xml =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  xml.reserve(static_cast<size_t>(rows) * 20 * 30);
  for (int r = 1; r <= rows; ++r) {
    const std::string row = std::to_string(r);
    xml += "<row r=\"" + row + "\">";
    for (int c = 0; c < 20; ++c) {
      xml += "<c r=\"";
      xml += static_cast<char>('A' + c);
      xml += row + "\"><v>" + std::to_string(r * 31 + c) + "</v></c>";
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  RawZip zip;
  zip.add("xl/workbook.xml", kWorkbook);
  zip.add("xl/_rels/workbook.xml.rels", kRels);
  zip.add("xl/worksheets/sheet1.xml", xml);
  return zip.bytes();
}

// Files in `dir` other than the CLI's captured output.
std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "child.out" && n != "child.err") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- kill -9 during a save ----------------------------------------------

class KillDuringSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new TempDir;
    // The new content: a million cells; the old one: a small workbook.
    million_ = suite_->path / "million.xlsx";
    test::writeFile(million_, numbersPackage(50'000));
    old_ = numbersPackage(3);
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  static TempDir* suite_;
  static fs::path million_;
  static std::string old_;
};

TempDir* KillDuringSave::suite_ = nullptr;
fs::path KillDuringSave::million_;
std::string KillDuringSave::old_;

// Watches a folder for files being created.
struct CreateWatch {
  int fd = -1;
  explicit CreateWatch(const fs::path& dir) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) inotify_add_watch(fd, dir.c_str(), IN_CREATE);
  }
  ~CreateWatch() {
    if (fd >= 0) ::close(fd);
  }
  // Waits up to `timeoutMs` for a file whose name starts with `prefix`.
  bool waitFor(const std::string& prefix, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count());
      if (::poll(&p, 1, std::max(left, 1)) <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        if (ev->len > 0 && std::string(ev->name).rfind(prefix, 0) == 0) return true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return false;
  }
};

TEST_F(KillDuringSave, LeavesTheOldFileOrTheNewOneFiftyTimes) {
  TempDir dir;
  const fs::path target = dir.path / "target.xlsx";
  const std::string tmpPrefix = ".target.xlsx.tmp-";
  const std::vector<std::string> args{"convert", million_.string(), target.string()};

  // One save to the end: the new file, how long the run takes, and how long
  // the file is being written (from the temporary file's creation on).
  test::writeFile(target, old_);
  double start = test::monotonicSeconds(), created = 0;
  {
    CreateWatch watch(dir.path);
    ASSERT_GE(watch.fd, 0) << "inotify is not available: " << std::strerror(errno);
    pid_t pid = test::startCli(LL_CLI_PATH, args, dir.path);
    ASSERT_TRUE(watch.waitFor(tmpPrefix, 60'000)) << "the save made no temporary file beside the target";
    created = test::monotonicSeconds();
    test::ChildRun full = test::waitCli(pid, dir.path, start);
    ASSERT_EQ(full.exitStatus, 0) << full.err;
  }
  const double total = test::monotonicSeconds() - start, writing = test::monotonicSeconds() - created;
  const std::string saved = test::readFile(target);
  ASSERT_NE(saved, old_);
  {
    Session check;
    check.openFile(target.string());
    ASSERT_EQ(check.workbook().sheets.at(0).cell(50'000, 20)->value, Value::number(50'000 * 31 + 19));
  }

  std::mt19937 rng(std::random_device{}());
  int keptOld = 0, becameNew = 0, leftTemporary = 0;
  for (int i = 0; i < 50; ++i) {
    // What earlier kills left stays: each save clears it first.
    test::writeFile(target, old_);
    CreateWatch watch(dir.path);
    double began = test::monotonicSeconds();
    pid_t pid = test::startCli(LL_CLI_PATH, args, dir.path);
    // Most kills land while the file is being written, where a fault could
    // tear it; every fifth anywhere in the run.
    if (i % 5 == 0) {
      std::this_thread::sleep_for(
          std::chrono::duration<double>(std::uniform_real_distribution<double>(0, total)(rng)));
    } else {
      watch.waitFor(tmpPrefix, static_cast<int>(total * 3000) + 1000);
      std::this_thread::sleep_for(
          std::chrono::duration<double>(std::uniform_real_distribution<double>(0, writing * 1.2)(rng)));
    }
    ::kill(pid, SIGKILL);
    test::ChildRun run = test::waitCli(pid, dir.path, began);

    const std::string now = test::readFile(target);
    if (now == old_) {
      ++keptOld;
    } else if (now == saved) {
      ++becameNew;
    } else {
      FAIL() << "kill " << i << " left " << now.size() << " bytes that are neither the old file ("
             << old_.size() << ") nor the new one (" << saved.size() << ")";
    }
    int leftNow = 0;
    for (const std::string& n : entriesOf(dir.path))
      if (n.rfind(tmpPrefix, 0) == 0) ++leftNow;
    EXPECT_LE(leftNow, 1) << "kill " << i << ": temporary files of earlier kills were not cleared";
    leftTemporary += leftNow;
  }
  // A save that runs to the end leaves nothing behind.
  {
    double began = test::monotonicSeconds();
    test::ChildRun last = test::waitCli(test::startCli(LL_CLI_PATH, args, dir.path), dir.path, began);
    ASSERT_EQ(last.exitStatus, 0) << last.err;
    EXPECT_EQ(entriesOf(dir.path), std::vector<std::string>{"target.xlsx"});
    EXPECT_EQ(test::readFile(target), saved);
  }
  std::cout << "[ kill -9  ] 50 kills during a save of 1,000,000 cells (" << saved.size() << " bytes, run "
            << total << " s, writing " << writing << " s): old file " << keptOld << ", new file " << becameNew
            << ", killed while writing (temporary file left) " << leftTemporary << std::endl;
  EXPECT_EQ(keptOld + becameNew, 50);
}

// ---- saving over a file another program changed ---------------------------

TEST(SaveOverAChangedFile, IsRefusedUntilOverwritingIsAskedFor) {
  TempDir dir;
  const fs::path path = dir.path / "book.xlsx";
  test::writeFile(path, numbersPackage(3));
  Session session;
  session.openFile(path.string());
  session.run(json{{"op", "setCellFromText"}, {"sheet", 0}, {"ref", "A1"}, {"text", "mine"}});
  // Unchanged on disk: saved, and the saved state is what counts next.
  session.saveAs(path.string());
  session.run(json{{"op", "setCellFromText"}, {"sheet", 0}, {"ref", "A1"}, {"text", "mine again"}});
  session.saveAs(path.string());

  // Another program writes the file (same size, a new time).
  std::string theirs = test::readFile(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  test::writeFile(path, theirs);
  session.run(json{{"op", "setCellFromText"}, {"sheet", 0}, {"ref", "A1"}, {"text", "third"}});
  try {
    session.saveAs(path.string());
    FAIL() << "saved over a file changed by another program";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(),
                 "book.xlsx was changed by another program since it was opened; it was not overwritten");
  }
  EXPECT_EQ(test::readFile(path), theirs);
  EXPECT_TRUE(session.workbook().dirty);

  // Saving elsewhere is not affected; overwriting when asked for is done.
  session.saveAs((dir.path / "copy.xlsx").string());
  session.saveAs(path.string(), true);
  EXPECT_NE(test::readFile(path), theirs);
  Session reread;
  reread.openFile(path.string());
  EXPECT_EQ(reread.workbook().sheets[0].cell(1, 1)->value, Value::text("third"));
}

// ---- a full disk and a read-only folder ----------------------------------

// A small tmpfs mounted over a fresh folder for the test, unmounted after.
struct SmallFileSystem {
  TempDir dir;
  bool mounted = false;
  std::string error;
  explicit SmallFileSystem(const std::string& options) {
    if (::mount("tmpfs", dir.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted = true;
    else
      error = std::strerror(errno);
  }
  bool remountReadOnly() {
    return ::mount("tmpfs", dir.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
  }
  ~SmallFileSystem() {
    if (mounted) ::umount2(dir.path.c_str(), MNT_DETACH);
  }
};

// Fills the file system holding `dir` until writing fails for lack of space.
void fillUp(const fs::path& dir) {
  int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(64 * 1024, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  std::string byte(1, 'x');
  while (::write(fd, byte.data(), 1) > 0) {
  }
  ::close(fd);
}

// How a fault is made. With mount rights: a small tmpfs mounted for the
// test, filled up or remounted read-only. Without: a file-size limit
// (RLIMIT_FSIZE) stands in for the full disk, and a folder the saving
// process may not write for the read-only one (as root, the CLI then runs
// as the unprivileged user "nobody", since permissions do not stop root).
struct SaveFault {
  const char* name;
  bool fullDisk;
};

class SaveFaultTest : public ::testing::TestWithParam<SaveFault> {};

// The document in this process through the session, then the same save
// through the CLI as its own process; both must fail with one clear line,
// keep the old file and leave nothing behind.
TEST_P(SaveFaultTest, GivesAClearErrorAndKeepsTheOldFile) {
  const bool fullDisk = GetParam().fullDisk;
  SmallFileSystem fsys("size=2m,mode=0755");
  TempDir plain;
  const fs::path folder = fsys.mounted ? fsys.dir.path : plain.path;
  const fs::path target = folder / "book.xlsx";
  const std::string old = numbersPackage(3);
  test::writeFile(target, old);

  std::string reason;
  bool inProcess = true;  // whether this process can meet the fault too
  std::function<void()> childSetup;
  rlimit savedLimit{};
  ::getrlimit(RLIMIT_FSIZE, &savedLimit);
  std::cout << "[ fault    ] " << GetParam().name << ": "
            << (fsys.mounted ? "tmpfs" : "no mount rights (" + fsys.error + "), falling back to ")
            << std::flush;
  if (fsys.mounted && fullDisk) {
    fillUp(folder);
    reason = "No space left on device";
  } else if (fsys.mounted) {
    ASSERT_TRUE(fsys.remountReadOnly()) << "remounting the tmpfs read-only failed: " << std::strerror(errno);
    reason = "Read-only file system";
  } else if (fullDisk) {
    std::cout << "RLIMIT_FSIZE";
    reason = "File too large";
    childSetup = [] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit small{512, 512};
      ::setrlimit(RLIMIT_FSIZE, &small);
    };
  } else {
    reason = "Permission denied";
    if (::geteuid() == 0) {
      std::cout << "a CLI run as nobody";
      inProcess = false;
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      childSetup = [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(125);
      };
    } else {
      std::cout << "a folder without write permission";
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
  }
  std::cout << std::endl;
  const std::vector<std::string> before = entriesOf(folder);

  if (inProcess) {
    Session session;
    session.openFile(target.string());
    session.run(json{{"op", "setCellFromText"}, {"sheet", 0}, {"ref", "A1"}, {"text", "changed"}});
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (childSetup) childSetup();  // the file-size limit, for this process for a moment
    std::string message;
    try {
      session.saveAs(target.string());
    } catch (const std::exception& e) {
      message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, "Could not write " + target.string() + ": " + reason);
    EXPECT_TRUE(session.workbook().dirty) << "a failed save left the document marked saved";
    EXPECT_EQ(test::readFile(target), old);
    EXPECT_EQ(entriesOf(folder), before) << "a temporary file was left behind";
  }

  TempDir out;
  ::chmod(out.path.c_str(), 0777);  // for a CLI run as another user
  test::ChildRun run = test::runCli(
      LL_CLI_PATH, {"edit", target.string(), target.string(), "--set", "S!A1=changed"}, out.path, childSetup);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "ledgerloft-cli: Could not write " + target.string() + ": " + reason + "\n");
  EXPECT_EQ(test::readFile(target), old);
  EXPECT_EQ(entriesOf(folder), before);
  ::chmod(folder.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTest,
                         ::testing::Values(SaveFault{"FullDisk", true}, SaveFault{"ReadOnlyFolder", false}),
                         [](const ::testing::TestParamInfo<SaveFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ll
