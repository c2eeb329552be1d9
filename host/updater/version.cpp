/*
 * Parses semantic-version text into SemVer and ranks two versions by precedence, so the updater
 * can tell whether an offered version is newer than the running one. parseSemVer removes the build
 * metadata first, then the pre-release, then checks the three core numbers. compareSemVer reads
 * only the numbers and the pre-release identifiers. isNewerVersion chains the two and treats
 * unparsable text as not newer.
 */
#include "host/updater/version.h"

#include <charconv>

namespace ll::host::updater {

namespace {

// An empty part fails here rather than reading as zero.
bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only ASCII letters, digits and '-' pass, so each byte of a multibyte UTF-8 character fails.
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<uint64_t> numericPart(std::string_view s) {
  // A lone "0" is allowed, but "01" is refused.
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports an error when the digits exceed 64 bits, so "99999999999999999999" gives
  // nothing instead of wrapping.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "a..b" gives "a", "", "b" and "" gives one empty piece, which the
// identifier checks then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  SemVer v;
  // Build metadata is cut off first because it may contain '-', which would otherwise be taken for
  // the start of a pre-release.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (!isIdentifier(id)) return std::nullopt;
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first '-' ends the core, since core parts are digits only, so "1.0.0-alpha-a" has the
  // single identifier "alpha-a".
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(id)) return std::nullopt;
      if (isDigits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.preRelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  // "-1.0.0" leaves an empty core here, which splits into one piece and fails this count.
  if (core.size() != 3) return std::nullopt;
  auto major = numericPart(core[0]), minor = numericPart(core[1]), patch = numericPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    // If both lists are empty the result is 0; otherwise the side without a pre-release wins, so
    // 0.5.7 > 0.5.7-rc.1.
    return a.preRelease.empty() == b.preRelease.empty() ? 0 : a.preRelease.empty() ? 1 : -1;
  }
  size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = a.preRelease[i];
    const std::string& y = b.preRelease[i];
    bool xNum = isDigits(x), yNum = isDigits(y);
    if (xNum && yNum) {
      // Identifiers may exceed 64 bits; without leading zeros, longer is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // Numeric identifiers of equal length compare correctly as text, for example "12" > "11".
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xNum != yNum) {
      return xNum ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // If all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return cmp(a.preRelease.size(), b.preRelease.size());
}

bool isNewerVersion(std::string_view offered, std::string_view current) {
  auto o = parseSemVer(offered);
  auto c = parseSemVer(current);
  return o && c && compareSemVer(*o, *c) > 0;
}

}  // namespace ll::host::updater
