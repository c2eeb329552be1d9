/*
 * Manages the versioned install folder on disk. It finds the installation from the running
 * executable's path, unpacks a release archive into a private staging folder, moves the new
 * version folder into place, repoints the current and previous symlinks, and later cleans up.
 * installArchive does all its unpacking below a staging folder that a scope guard removes on every
 * return, so a failed install leaves only what was there before. finishUpdate runs once the new
 * version has started: it deletes the version that previous names and any staging folders older
 * than a day. Links are replaced by renaming a fresh link over the old one, so the name never goes
 * missing.
 */
#include "host/updater/installation.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "host/updater/tar_gz.h"
#include "host/updater/version.h"

namespace ll::host::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCurrent = "current";
constexpr const char* kPrevious = "previous";
constexpr const char* kStagingPrefix = ".staging-";
// One day; a staging folder younger than this may belong to an install still running in another
// process.
constexpr time_t kStaleStagingSeconds = 24 * 60 * 60;

// readlink does not terminate its result, so the length it returns builds the string; an error or
// an empty target gives empty, which callers treat as no link.
std::string readLink(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return std::string(target, static_cast<size_t>(n));
}

// Points the link `name` in `root` at `target` by renaming a new link over
// it: readers see either the old or the new target, never none.
bool switchLink(const std::string& root, const char* name, const std::string& target) {
  // The pid in the temporary name keeps two processes from sharing it. A leftover from an earlier
  // run with the same pid is unlinked first, because symlink fails on an existing name.
  std::string temporary = root + "/." + name + "-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
  // rename replaces the destination atomically within one filesystem; on failure the temporary
  // link is removed so it does not linger.
  if (rename(temporary.c_str(), (root + "/" + name).c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so a symlink carrying the executable's name does not count; only the
  // owner's execute bit is checked.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

// Expects <root>/<version>/<executable>: the file name must be the executable name, its folder
// must parse as a version, and <root>/current must be a symlink. Example:
// <root>/0.5.6/<executable> gives that root and version 0.5.6, while a build folder such as
// build/bin fails the version check.
std::optional<Installation> findInstallation(const std::string& executable) {
  fs::path exe(executable);
  if (exe.filename() != kExecutableName) return std::nullopt;
  fs::path versionDir = exe.parent_path();
  fs::path root = versionDir.parent_path();
  std::string version = versionDir.filename().string();
  if (!parseSemVer(version)) return std::nullopt;
  struct stat st;
  if (lstat((root / kCurrent).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return Installation{root.string(), version};
}

std::optional<Installation> findRunningInstallation() {
  std::error_code ec;
  // /proc/self/exe resolves every symlink, so a start through the bin link or through current
  // still yields the real versioned folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return findInstallation(exe.string());
}

// Write and search permission on the root are what creating staging folders, renaming version
// folders and replacing links there need.
bool canUpdate(const Installation& installation) {
  return access(installation.root.c_str(), W_OK | X_OK) == 0;
}

// Only the last component of the link target is kept, so an absolute and a relative target both
// yield the bare version name; no link gives empty.
std::string currentVersion(const Installation& installation) {
  std::string target = readLink(installation.root + "/" + kCurrent);
  return fs::path(target).filename().string();
}

// Goes through current rather than the running version, so a relaunch after an install starts the
// new one.
std::string launcherPath(const Installation& installation) {
  return installation.root + "/" + kCurrent + "/" + kExecutableName;
}

// mkdtemp replaces the XXXXXX and creates the folder with owner-only permissions. It writes into
// its argument, hence the terminated vector copy. Creating it under the root keeps the later
// renames within one filesystem.
Outcome<std::string> makeStagingFolder(const Installation& installation) {
  std::string pattern = installation.root + "/" + kStagingPrefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    return Outcome<std::string>::failure("Could not prepare the update in " + installation.root + ": " +
                                         std::strerror(errno));
  }
  return Outcome<std::string>::success(std::string(buffer.data()));
}

// Errors are swallowed: cleanup is best effort and callers never learn that it failed.
void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

Outcome<Unit> installArchive(const Installation& installation, const std::string& archive, const std::string& version) {
  using R = Outcome<Unit>;
  // Checked before anything on disk changes, because the version becomes a folder name and a link
  // target below.
  if (!parseSemVer(version)) return R::failure("Could not install the update: " + version + " is not a version.");
  auto staging = makeStagingFolder(installation);
  if (!staging.ok()) return R::failure(staging.error);
  // Runs on every return from here on, success included, and takes the unpacked tree and any
  // replaced older folder with it; by the time it runs on success, the installed folder has
  // already been renamed out of staging.
  struct Cleanup {
    std::string path;
    ~Cleanup() { removeTree(path); }
  } cleanup{staging.value};

  std::string unpacked = staging.value + "/unpacked";
  if (mkdir(unpacked.c_str(), 0755) != 0) return R::failure("Could not install the update: cannot unpack it.");
  auto extracted = extractTarGz(archive, unpacked);
  if (!extracted.ok()) return R::failure("Could not install the update: " + extracted.error + ".");

  // Exactly one folder, named after the version, holding the executable.
  std::error_code ec;
  int entries = 0;
  // Uses the error_code overloads, so an unreadable folder sets ec instead of throwing.
  for (auto it = fs::directory_iterator(unpacked, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++entries;
  }
  std::string fresh = unpacked + "/" + version;
  // Example: an archive holding 0.5.7/ plus a stray top-level file gives 2 entries and fails; so
  // does one holding 0.5.8/ when 0.5.7 was asked for, because the executable path is then missing.
  if (ec || entries != 1 || !isExecutableFile(fresh + "/" + kExecutableName)) {
    return R::failure("Could not install the update: the archive does not hold Ledgerloft " + version + ".");
  }

  std::string target = installation.root + "/" + version;
  // Read before the switch, since afterwards current already names the new version.
  std::string wasCurrent = currentVersion(installation);
  // A folder of this version from an earlier attempt is replaced whole.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    if (rename(target.c_str(), (staging.value + "/replaced").c_str()) != 0) {
      return R::failure("Could not install the update: " + target + " cannot be replaced: " + std::strerror(errno));
    }
  }
  // Both paths lie below the root, so this is a rename within one filesystem, not a copy.
  if (rename(fresh.c_str(), target.c_str()) != 0) {
    return R::failure("Could not install the update: " + std::string(std::strerror(errno)) + ".");
  }
  // Once current has switched, the new version is the one that starts; previous is set only after
  // that, and its failure is ignored.
  if (!switchLink(installation.root, kCurrent, version)) {
    return R::failure("Could not install the update: the current version cannot be switched: " +
                      std::string(std::strerror(errno)) + ".");
  }
  // Reinstalling the current version keeps the older fallback.
  if (!wasCurrent.empty() && wasCurrent != version) switchLink(installation.root, kPrevious, wasCurrent);
  // Flushes the renames and the unpacked files to disk before reporting success.
  sync();
  return R::success({});
}

void finishUpdate(const Installation& installation) {
  // Does nothing unless the running executable is the version current points at, so an older
  // version that starts again keeps the fallback.
  if (currentVersion(installation) != installation.runningVersion) return;
  std::string previousLink = installation.root + "/" + kPrevious;
  std::string previous = fs::path(readLink(previousLink)).filename().string();
  if (!previous.empty()) {
    // The link goes first: it never names a half-removed folder.
    unlink(previousLink.c_str());
    // Only a name that parses as a version is removed, and never the running version's folder.
    if (previous != installation.runningVersion && parseSemVer(previous)) removeTree(installation.root + "/" + previous);
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(installation.root, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Another instance may be installing right now: only old leftovers go.
    struct stat st;
    // rfind at position 0 tests for the prefix. Example: a staging folder last modified 25 hours
    // ago is removed, while one from an hour ago is left alone.
    if (name.rfind(kStagingPrefix, 0) == 0 && lstat(it->path().c_str(), &st) == 0 &&
        st.st_mtime + kStaleStagingSeconds < time(nullptr)) {
      removeTree(it->path().string());
    }
  }
}

}  // namespace ll::host::updater
