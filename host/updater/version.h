#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ll::host::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-"
// and optional build metadata after "+" (which never affects ordering).
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers
  std::string build;
};

// Parses "1.2.3", "1.2.3-rc.1+build.5"; a leading "v" is accepted, as release
// tags often carry one. Anything else (missing parts, leading zeros, empty
// identifiers, surrounding text) gives nothing.
std::optional<SemVer> parseSemVer(std::string_view text);

// Semantic-version precedence: negative when a < b, 0 when equal, positive
// when a > b. A pre-release comes before its release.
int compareSemVer(const SemVer& a, const SemVer& b);

// True when `offered` is a valid version strictly newer than `current`.
bool isNewerVersion(std::string_view offered, std::string_view current);

}  // namespace ll::host::updater
