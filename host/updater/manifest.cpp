/*
 * Turns the update manifest JSON into a ManifestRelease for one platform. It checks each field's
 * type and shape and fails with a short reason at the first problem it finds. Parsing runs without
 * exceptions. The checks then go from the top-level version and optional texts down to the
 * platform entry and its url and signature.
 */
#include "host/updater/manifest.h"

#include <nlohmann/json.hpp>

#include "host/updater/https_client.h"
#include "host/updater/version.h"

namespace ll::host::updater {

namespace {

using json = nlohmann::json;

// A member that must be a string when present; null counts as absent.
bool optionalText(const json& object, const char* key, std::optional<std::string>& out) {
  // Absent and null both leave out untouched and succeed; any other value that is not a string
  // fails.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Outcome<ManifestRelease> parseManifest(std::string_view text, std::string_view platform) {
  using R = Outcome<ManifestRelease>;
  // With allow_exceptions set to false, empty or malformed text yields a discarded value instead
  // of throwing.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return R::failure("the manifest is not a JSON object");

  ManifestRelease release;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return R::failure("the manifest has no version");
  release.version = version->get<std::string>();
  if (!parseSemVer(release.version)) return R::failure("the manifest's version is not a semantic version");
  if (!optionalText(doc, "notes", release.notes)) return R::failure("the manifest's notes are not text");
  if (!optionalText(doc, "pub_date", release.pubDate)) return R::failure("the manifest's pub_date is not text");

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return R::failure("the manifest has no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return R::failure("the manifest has no entry for " + std::string(platform));
  }
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string()) return R::failure("the manifest's entry has no url");
  // An empty signature is refused just like a missing one.
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty()) {
    return R::failure("the manifest's entry has no signature");
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  // Checked last, so a manifest that has both a missing signature and an http address reports the
  // signature.
  if (!isHttpsUrl(release.url)) return R::failure("the download address is not an https address");
  return R::success(std::move(release));
}

}  // namespace ll::host::updater
