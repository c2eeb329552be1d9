/*
 * Table-driven tests of parsing, precedence and the newer-version check. The first test checks
 * only whether parsing succeeds or fails. The second test compares every ordered pair of a
 * strictly ascending list. The third test confirms that a leading "v", build metadata or a
 * pre-release of the current version never counts as newer.
 */
#include "host/updater/version.h"

#include <gtest/gtest.h>

namespace ll::host::updater {
namespace {

TEST(SemVer, ParsesValidAndRefusesMalformedText) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.5.6", true},         {"v0.5.7", true},          {"10.20.30", true},      {"1.0.0-rc.1", true},
      {"1.0.0-alpha-a.b-c", true}, {"1.0.0+build.5", true}, {"1.0.0-beta+exp.sha.5114f85", true},
      {"", false},             {"1.0", false},            {"1.0.0.0", false},      {"01.0.0", false},
      {"1.0.0-", false},       {"1.0.0-01", false},       {"1.0.0-a..b", false},   {"1.0.0+", false},
      {" 1.0.0", false},       {"1.0.0 ", false},         {"1.x.0", false},        {"-1.0.0", false},
      {"1.0.0-ü", false},      {"99999999999999999999.0.0", false},
  };
  // The text is streamed into the failure message, so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(parseSemVer(c.text).has_value(), c.valid) << c.text;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version ranks strictly below the next (the semver.org example list and more).
  const char* ordered[] = {"0.5.5",           "0.5.6",      "0.5.7-rc.1", "0.5.7",       "0.5.10",
                           "0.6.0",           "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                           "2.0.0",           "10.0.0"};
  const size_t n = sizeof ordered / sizeof ordered[0];
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // The expected sign follows list position, including 0 when i equals j, so each pair is
      // checked both ways and against itself.
      int expected = i < j ? -1 : i > j ? 1 : 0;
      // Every listed text must parse, since both optionals are dereferenced without a check.
      int got = compareSemVer(*parseSemVer(ordered[i]), *parseSemVer(ordered[j]));
      // The result is reduced to -1, 0 or 1 because the header promises only the sign.
      EXPECT_EQ((got > 0) - (got < 0), expected) << ordered[i] << " vs " << ordered[j];
    }
  }
}

TEST(SemVer, NewerOnlyWhenStrictlyAboveAndBothValid) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.5.7", "0.5.6", true},  {"0.5.6", "0.5.6", false},      {"0.5.5", "0.5.6", false},
      {"v0.5.6", "0.5.6", false}, {"0.5.6+other", "0.5.6", false}, {"0.5.7-rc.1", "0.5.6", true},
      {"0.5.6-rc.1", "0.5.6", false}, {"1.0", "0.5.6", false},    {"garbage", "0.5.6", false},
      {"0.10.0", "0.9.9", true},
  };
  // "0.5.6+other" ties with "0.5.6" because build metadata is ignored, while "0.5.7-rc.1" is newer
  // because the patch number decides before the pre-release.
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.offered, c.current), c.newer) << c.offered;
}

}  // namespace
}  // namespace ll::host::updater
