#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/commands/app_paths.h"
#include "host/commands/outcome.h"

namespace ll::host {

struct RecentFile {
  std::string path;
  std::string name;
  bool operator==(const RecentFile&) const = default;
};

constexpr size_t kRecentFilesLimit = 12;
constexpr const char* kRecentFilesFileName = "recent-files.json";

// The last component of `path`, or the whole path when it has none
// ("/", "..", "a/..") or the component is not valid UTF-8.
std::string recentFileName(const std::string& path);

// The file's pretty-printed form: two-space indented objects, "path" before
// "name", no newline after the closing bracket; "[]" for an empty list.
std::string formatRecentFiles(const std::vector<RecentFile>& files);

// Reads the file's text. Entries are objects with "path" and "name" (other
// members ignored) or two-element arrays; the error names the fault's line
// and column.
Outcome<std::vector<RecentFile>> parseRecentFiles(std::string_view text);

// get_recent_files and add_recent_file over "recent-files.json" in the
// application data folder, which is created if missing.
Outcome<std::vector<RecentFile>> getRecentFiles(const EnvLookup& env);
Outcome<std::vector<RecentFile>> addRecentFile(const EnvLookup& env, const std::string& path);

}  // namespace ll::host
