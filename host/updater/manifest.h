#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/commands/outcome.h"

namespace ll::host::updater {

// The platform key of this build's downloads in the manifest.
inline constexpr const char* kPlatformKey = "linux-x86_64";

// What the update manifest says about one platform's release.
struct ManifestRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string url;        // https address of the signed archive
  std::string signature;  // text of its minisign signature file
};

// Reads the manifest JSON: `version`, `notes`, `pub_date` and
// `platforms.<platform>.url` / `.signature`. Fails with a short reason when
// the text is not JSON, a field has the wrong type, the version is not a
// semantic version, the platform has no entry, or its address is not https.
Outcome<ManifestRelease> parseManifest(std::string_view text, std::string_view platform = kPlatformKey);

}  // namespace ll::host::updater
