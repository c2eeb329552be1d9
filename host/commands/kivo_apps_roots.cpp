/*
 * Finds the candidate folders for the shared apps folder and keeps only those that exist. Both
 * public functions start from homeFolder, which accepts HOME only when it is absolute and valid
 * UTF-8, so without it both give nothing. The documents folder comes from the last closed
 * XDG_DOCUMENTS_DIR line in user-dirs.dirs under the config folder, or is <home>/Documents when
 * there is no such line.
 */
#include "host/commands/kivo_apps_roots.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/commands/outcome.h"

namespace ll::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSharedFolderName = "Kivo Apps";

std::optional<std::string> homeFolder(const EnvLookup& env) {
  auto home = env("HOME");
  // A relative HOME would make the roots depend on the current folder.
  if (!home || home->empty() || (*home)[0] != '/' || !isValidUtf8(*home)) return std::nullopt;
  return home;
}

std::optional<std::string> configFolder(const EnvLookup& env, const std::string& home) {
  // An empty or relative XDG_CONFIG_HOME is ignored, and the config folder falls back to
  // <home>/.config.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return xdg;
  return (fs::path(home) / ".config").string();
}

// The value of XDG_DOCUMENTS_DIR="..." in user-dirs.dirs, with the shell
// escapes \" \\ \$ \` undone; none when the file has no such line.
std::optional<std::string> recordedDocumentsDir(const std::string& dirsFile) {
  std::ifstream in(dirsFile);
  std::optional<std::string> found;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value;
    // A line whose quote never closes is skipped and does not replace an earlier value.
    bool closed = false;
    for (size_t i = start + key.size(); i < line.size(); ++i) {
      char c = line[i];
      // A backslash copies the next character as is, so \" does not end the value; a backslash
      // that is the last character on the line is kept.
      if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    if (closed) found = value;  // the last assignment wins, as in the shell
  }
  return found;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> documentsFolder(const EnvLookup& env) {
  auto home = homeFolder(env);
  if (!home) return std::nullopt;
  auto config = configFolder(env, *home);
  auto recorded = recordedDocumentsDir((fs::path(*config) / "user-dirs.dirs").string());
  if (!recorded) return (fs::path(*home) / "Documents").string();
  std::string path;
  // Example: with HOME=/h, "$HOME/Docs" leaves rest "/Docs" and gives /h/Docs, while "$HOMEdocs"
  // is refused because rest does not start with a slash.
  if (recorded->rfind("$HOME", 0) == 0) {
    std::string rest = recorded->substr(5);
    if (!rest.empty() && rest[0] != '/') return std::nullopt;
    path = *home + rest;
  } else if (!recorded->empty() && (*recorded)[0] == '/') {
    path = *recorded;
  } else {
    return std::nullopt;  // neither form the format allows
  }
  // Pointing a special folder at the home folder itself switches it off.
  if (fs::path(path).lexically_normal() == fs::path(*home + "/").lexically_normal()) return std::nullopt;
  return path;
}

std::vector<std::string> kivoAppsDefaultRoots(const EnvLookup& env) {
  std::vector<std::string> candidates;
  if (auto home = homeFolder(env)) {
    fs::path h(*home);
    candidates.push_back((h / "pCloud Drive" / kSharedFolderName).string());
    candidates.push_back((h / "pCloudDrive" / kSharedFolderName).string());
    candidates.push_back((h / kSharedFolderName).string());
  }
  if (auto documents = documentsFolder(env))
    candidates.push_back((fs::path(*documents) / kSharedFolderName).string());

  std::vector<std::string> roots;
  for (auto& candidate : candidates) {
    // stat follows symbolic links, so a link to a folder counts and a plain file does not; the
    // survivors keep the candidates' order.
    if (isFolder(candidate)) roots.push_back(candidate);
  }
  return roots;
}

}  // namespace ll::host
