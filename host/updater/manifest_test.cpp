/*
 * Checks parseManifest on a complete manifest, on one whose optional fields are absent or null,
 * and on a table of broken manifests that must each fail with a phrase of their reason.
 */
#include "host/updater/manifest.h"

#include <gtest/gtest.h>

namespace ll::host::updater {
namespace {

// Holds two platforms, so the test shows that only the linux-x86_64 entry, the default key, is
// picked.
constexpr const char* kGood = R"({
  "version": "0.5.7",
  "notes": "Faster opening of large workbooks.",
  "pub_date": "2026-12-01T10:00:00Z",
  "platforms": {
    "windows-x86_64": {"url": "https://example.com/ledgerloft.msi", "signature": "win"},
    "linux-x86_64": {"url": "https://example.com/ledgerloft-0.5.7-linux-x86_64.tar.gz", "signature": "sig text"}
  }
})";

TEST(Manifest, ReadsTheEntryOfThisPlatform) {
  auto r = parseManifest(kGood);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.version, "0.5.7");
  EXPECT_EQ(r.value.notes, "Faster opening of large workbooks.");
  EXPECT_EQ(r.value.pubDate, "2026-12-01T10:00:00Z");
  EXPECT_EQ(r.value.url, "https://example.com/ledgerloft-0.5.7-linux-x86_64.tar.gz");
  EXPECT_EQ(r.value.signature, "sig text");
}

// notes is an explicit null and pub_date is missing; both must come out empty.
TEST(Manifest, NotesAndDateMayBeAbsentOrNull) {
  auto r = parseManifest(R"({"version":"1.0.0","notes":null,
    "platforms":{"linux-x86_64":{"url":"https://h/a.tar.gz","signature":"s"}}})");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.value.notes.has_value());
  EXPECT_FALSE(r.value.pubDate.has_value());
}

// Each case breaks one rule. Most carry an empty or missing platforms object, because the parser
// fails on the broken field before it reads platforms.
TEST(Manifest, RefusesWhatCannotBeUsed) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {"{\"version\":", "not a JSON object"},
      {R"({"platforms":{}})", "no version"},
      {R"({"version":5,"platforms":{}})", "no version"},
      {R"({"version":"five","platforms":{}})", "not a semantic version"},
      {R"({"version":"1.0.0","notes":3,"platforms":{}})", "notes are not text"},
      {R"({"version":"1.0.0","pub_date":[],"platforms":{}})", "pub_date is not text"},
      {R"({"version":"1.0.0"})", "no platforms"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://h/a","signature":"s"}}})",
       "no entry for linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "no url"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})", "no signature"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":""}}})", "no signature"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"s"}}})", "not an https"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"s"}}})",
       "not an https"},
  };
  // The phrase is searched for inside the error, so the full wording may say more.
  for (const auto& c : cases) {
    auto r = parseManifest(c.text);
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.text << " -> " << r.error;
  }
}

}  // namespace
}  // namespace ll::host::updater
