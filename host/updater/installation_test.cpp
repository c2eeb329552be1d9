/*
 * Tests archive extraction and the whole install cycle on real temporary folders. makeArchive
 * writes archives with a Python script, so it can produce entries the C++ side refuses, such as
 * symlinks and escaping names; the system tar supplies the ustar, GNU and pax variants. Layout
 * builds a minimal installed tree with one version and a current link. The installation tests then
 * search that tree, update it, clean it up or try to damage it, and check the links and folders
 * afterwards.
 */
#include "host/updater/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/updater/tar_gz.h"
#include "host/updater/test_support.h"

namespace ll::host::updater {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::slurp;
using testing::spit;

// Builds a .tar.gz with Python's tarfile from `entries`: lines of
// "file NAME TEXT", "exe NAME TEXT", "dir NAME", "link NAME TARGET".
std::string makeArchive(const testing::TempFolder& dir, const std::string& name, const std::string& entries) {
  std::string archive = dir / name;
  std::string script = dir / (name + ".py");
  // Each line is split at its first two spaces into kind, name and an optional rest, so TEXT may
  // itself hold spaces; file and exe differ only in mode, 0644 against 0755.
  spit(script,
       "import io, sys, tarfile\n"
       "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.USTAR_FORMAT) as t:\n"
       "    for line in sys.argv[2].splitlines():\n"
       "        kind, name, *rest = line.split(' ', 2)\n"
       "        info = tarfile.TarInfo(name)\n"
       "        data = (rest[0] if rest else '').encode()\n"
       "        if kind == 'dir': info.type = tarfile.DIRTYPE; info.mode = 0o755; t.addfile(info)\n"
       "        elif kind == 'link': info.type = tarfile.SYMTYPE; info.linkname = rest[0]; t.addfile(info)\n"
       "        else:\n"
       "            info.size = len(data); info.mode = 0o755 if kind == 'exe' else 0o644\n"
       "            t.addfile(info, io.BytesIO(data))\n");
  // The entry list is wrapped in single quotes for the shell, so the entries must contain no
  // single quote.
  EXPECT_TRUE(run("python3 " + script + " " + archive + " '" + entries + "'"));
  return archive;
}

TEST(TarGz, UnpacksFilesAndFoldersWithTheirExecuteBit) {
  testing::TempFolder dir;
  std::string archive = makeArchive(dir, "a.tar.gz", "dir 0.5.7\nexe 0.5.7/ledgerloft #!binary\nfile 0.5.7/share/readme.txt hello");
  fs::create_directory(dir / "out");
  auto r = extractTarGz(archive, dir / "out");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(slurp(dir / "out/0.5.7/ledgerloft"), "#!binary");
  EXPECT_EQ(slurp(dir / "out/0.5.7/share/readme.txt"), "hello");
  // The exe entry must come out executable, and the plain file with no execute bit for anyone
  // (mask 0111).
  EXPECT_EQ(access((dir / "out/0.5.7/ledgerloft").c_str(), X_OK), 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "out/0.5.7/share/readme.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & 0111);
}

TEST(TarGz, UnpacksWhatTheSystemTarWrites) {
  testing::TempFolder dir;
  // Past 100 characters: ustar splits the name, GNU and pax tar add entries of their own.
  fs::create_directories(dir / "src/1.2.3/deep/er");
  // Example: "1.2.3/deep/er/" is 14 characters, and 90 more give 104, past the 100 of the plain
  // name field, so each format has to take its own long-name route.
  spit(dir / "src/1.2.3/deep/er/" + std::string(90, 'n'), "long name");
  ASSERT_TRUE(run("tar -C " + dir / "src" + " --format=ustar -czf " + dir / "ustar.tgz" + " 1.2.3"));
  ASSERT_TRUE(run("tar -C " + dir / "src" + " --format=gnu -czf " + dir / "gnu.tgz" + " 1.2.3"));
  ASSERT_TRUE(run("tar -C " + dir / "src" + " --format=pax -czf " + dir / "pax.tgz" + " 1.2.3"));
  for (const char* name : {"ustar.tgz", "gnu.tgz", "pax.tgz"}) {
    std::string out = dir / (std::string("out-") + name);
    fs::create_directory(out);
    auto r = extractTarGz(dir / name, out);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    EXPECT_EQ(slurp(out + "/1.2.3/deep/er/" + std::string(90, 'n')), "long name") << name;
  }
}

// Each bad archive unpacks into its own folder inside dir, so checking dir/escape after every case
// shows that nothing was written one level up.
TEST(TarGz, RefusesUnsafeOrDamagedArchives) {
  testing::TempFolder dir;
  struct Case {
    const char* entries;
    const char* reason;
  } cases[] = {
      {"file ../escape x", "unsafe name"},
      {"file 0.5.7/../../escape x", "unsafe name"},
      {"file /etc/escape x", "unsafe name"},
      {"link 0.5.7/ledgerloft /bin/sh", "other than files and folders"},
      {"link evil /tmp\nfile evil/x y", "other than files and folders"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string archive = makeArchive(dir, "bad" + std::to_string(n) + ".tar.gz", c.entries);
    std::string out = dir / ("out" + std::to_string(n++));
    fs::create_directory(out);
    auto r = extractTarGz(archive, out);
    EXPECT_FALSE(r.ok()) << c.entries;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.entries << " -> " << r.error;
    EXPECT_FALSE(fs::exists(dir / "escape"));
  }
  // Cut short, and not gzip at all.
  std::string good = slurp(makeArchive(dir, "good.tar.gz", "file a/b " + std::string(5000, 'x')));
  // Half of a valid archive is a cut-off gzip stream; the plain text that follows is not gzip at
  // all.
  spit(dir / "short.tar.gz", good.substr(0, good.size() / 2));
  spit(dir / "plain.tar.gz", "this is not an archive at all, just text that is long enough to read a block");
  for (const char* name : {"short.tar.gz", "plain.tar.gz"}) {
    fs::create_directory(dir / (std::string("o-") + name));
    EXPECT_FALSE(extractTarGz(dir / name, dir / (std::string("o-") + name)).ok()) << name;
  }
  // Over the size limit.
  fs::create_directory(dir / "o-big");
  // Limits of 1000 and 100 are below the 5000 bytes of content in good.tar.gz, so an archive that
  // is otherwise valid must fail here.
  EXPECT_FALSE(extractTarGz(dir / "good.tar.gz", dir / "o-big", ExtractLimits{1000, 100}).ok());
}

// An installed layout: root/0.5.6/ledgerloft, current -> 0.5.6.
struct Layout {
  // TempFolder is declared first so that it exists before root is computed from it.
  testing::TempFolder dir;
  std::string root = dir / "lib/ledgerloft";
  Layout() {
    fs::create_directories(root + "/0.5.6");
    spit(root + "/0.5.6/ledgerloft", "old");
    fs::permissions(root + "/0.5.6/ledgerloft", fs::perms::owner_all);
    // A relative target, like the one installArchive writes, so this tree matches a real install.
    fs::create_directory_symlink("0.5.6", root + "/current");
  }
  // Returns the link's target text, which the tests compare with a bare version name.
  std::string link(const char* name) const { return fs::read_symlink(root + "/" + name).string(); }
};

TEST(Installation, IsFoundOnlyInTheVersionedLayout) {
  Layout l;
  auto found = findInstallation(l.root + "/0.5.6/ledgerloft");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->root, l.root);
  EXPECT_EQ(found->runningVersion, "0.5.6");
  EXPECT_EQ(currentVersion(*found), "0.5.6");
  EXPECT_EQ(launcherPath(*found), l.root + "/current/ledgerloft");
  EXPECT_TRUE(canUpdate(*found));

  fs::create_directories(l.dir / "build/bin");
  fs::create_directories(l.root + "/notaversion");
  // Each path breaks one rule: no version folder, a folder that is not a version, a different file
  // name, and a path outside any install tree.
  for (const std::string& exe : {l.dir / "build/bin/ledgerloft", l.root + "/notaversion/ledgerloft",
                                 l.root + "/0.5.6/ledgerloft-cli", std::string("/usr/bin/ledgerloft")}) {
    EXPECT_FALSE(findInstallation(exe).has_value()) << exe;
  }
  // Without the current link, the same valid path is no longer an installation.
  fs::remove(l.root + "/current");
  EXPECT_FALSE(findInstallation(l.root + "/0.5.6/ledgerloft").has_value());
}

TEST(Installation, InstallsBesideTheRunningVersionAndSwitchesCurrent) {
  Layout l;
  Installation running{l.root, "0.5.6"};
  std::string archive = makeArchive(l.dir, "u.tar.gz", "dir 0.5.7\nexe 0.5.7/ledgerloft new");
  auto r = installArchive(running, archive, "0.5.7");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(l.link("current"), "0.5.7");
  EXPECT_EQ(l.link("previous"), "0.5.6");
  EXPECT_EQ(slurp(l.root + "/current/ledgerloft"), "new");
  EXPECT_EQ(slurp(l.root + "/0.5.6/ledgerloft"), "old");  // kept until the next start succeeds

  // Installing again (an earlier attempt left the folder) keeps the older fallback.
  ASSERT_TRUE(installArchive(running, archive, "0.5.7").ok());
  EXPECT_EQ(l.link("previous"), "0.5.6");

  // The old version starting again changes nothing.
  finishUpdate(running);
  // finishUpdate with the running version 0.5.6, while current names 0.5.7, must leave the old
  // folder in place.
  EXPECT_TRUE(fs::exists(l.root + "/0.5.6/ledgerloft"));
  // The new version's first start removes the old one.
  finishUpdate(Installation{l.root, "0.5.7"});
  EXPECT_FALSE(fs::exists(l.root + "/0.5.6"));
  EXPECT_FALSE(fs::is_symlink(l.root + "/previous"));
  EXPECT_EQ(slurp(l.root + "/current/ledgerloft"), "new");
  // Afterwards only the new version and current remain: no staging folder and no previous link.
  for (auto& entry : fs::directory_iterator(l.root)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "0.5.7" || name == "current") << name;
  }
}

// Every case must leave current at 0.5.6, with no 0.5.7 folder and no previous link.
TEST(Installation, LeavesEverythingAsItWasWhenTheArchiveIsWrong) {
  Layout l;
  Installation running{l.root, "0.5.6"};
  struct Case {
    const char* entries;
    const char* reason;
  } cases[] = {
      {"exe 0.5.8/ledgerloft x", "does not hold Ledgerloft 0.5.7"},
      {"file 0.5.7/ledgerloft not-executable", "does not hold Ledgerloft 0.5.7"},
      {"exe 0.5.7/ledgerloft x\nfile extra y", "does not hold Ledgerloft 0.5.7"},
      {"link 0.5.7 /tmp", "other than files and folders"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own archive name, so one case's file cannot feed the next.
    std::string archive = makeArchive(l.dir, "w" + std::to_string(n++) + ".tar.gz", c.entries);
    auto r = installArchive(running, archive, "0.5.7");
    EXPECT_FALSE(r.ok()) << c.entries;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_EQ(l.link("current"), "0.5.6");
    EXPECT_FALSE(fs::exists(l.root + "/0.5.7"));
    EXPECT_FALSE(fs::is_symlink(l.root + "/previous"));
  }
  int entries = 0;
  // Every directory entry has a non-empty file name, so this counts all of them.
  for (auto& e : fs::directory_iterator(l.root)) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 2);  // 0.5.6 and current: no staging folder left behind
}

}  // namespace
}  // namespace ll::host::updater
