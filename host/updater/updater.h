#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "host/commands/outcome.h"
#include "host/updater/https_client.h"
#include "host/updater/installation.h"
#include "host/updater/manifest.h"

namespace ll::host::updater {

// Fixed when the host is built.
struct UpdaterConfig {
  std::string endpoint;   // https address of the manifest
  std::string publicKey;  // Base64 of the minisign public-key file
  std::string currentVersion;
  std::string platform = kPlatformKey;
  std::string caFile;  // SSL_CERT_FILE of the process, when set
  uint64_t maxManifestBytes = 1 << 20;
  uint64_t maxArchiveBytes = 512ull << 20;
};

// What a check offers the user interface.
struct UpdateOffer {
  std::string version;
  std::string currentVersion;
  std::optional<std::string> date;
  std::optional<std::string> body;
  int handle = 0;  // names the release for downloadAndInstall
};

// The text shown when a download does not verify against the built-in key.
inline constexpr const char* kSignatureFailed = "The signature verification failed";

enum class ProgressEvent { Started, Progress, Finished };
using ProgressFn = std::function<void(ProgressEvent, std::optional<uint64_t> contentLength, uint64_t chunkLength)>;

// Checks the manifest and installs releases into the installation the host
// runs from. Both operations block; callers run them off the main thread.
// Thread-safe.
class Updater {
 public:
  Updater(UpdaterConfig config, std::optional<Installation> installation);

  // An offer when the manifest names a newer version for this platform and
  // the installation can be updated; nothing otherwise. Fails with a reason
  // when the manifest cannot be fetched or read.
  Outcome<std::optional<UpdateOffer>> check();

  // Downloads the offered release to a private folder, verifies its
  // signature, unpacks it beside the running version and makes it current.
  // Nothing is installed unless the signature verifies.
  Outcome<Unit> downloadAndInstall(int handle, const ProgressFn& progress);

  const std::optional<Installation>& installation() const { return installation_; }

 private:
  UpdaterConfig config_;
  std::optional<Installation> installation_;
  std::mutex mutex_;
  std::map<int, ManifestRelease> offered_;
  int nextHandle_ = 1;
  bool installing_ = false;
};

}  // namespace ll::host::updater
