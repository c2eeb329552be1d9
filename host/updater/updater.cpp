/*
 * Offers a newer release found in the update manifest and later downloads, verifies and installs
 * it. check fetches and parses the manifest, then stores each newer release under a fresh integer
 * handle. downloadAndInstall needs a handle from check. It parses the key and signature, downloads
 * into a staging folder, verifies the archive and installs it. offered_, nextHandle_ and
 * installing_ are shared between calls and guarded by mutex_; installing_ allows one install at a
 * time.
 */
#include "host/updater/updater.h"

#include "host/updater/minisign.h"
#include "host/updater/version.h"

namespace ll::host::updater {

Updater::Updater(UpdaterConfig config, std::optional<Installation> installation)
    : config_(std::move(config)), installation_(std::move(installation)) {}

Outcome<std::optional<UpdateOffer>> Updater::check() {
  using R = Outcome<std::optional<UpdateOffer>>;
  // A build folder or a read-only (system) installation cannot update itself.
  if (!installation_ || !canUpdate(*installation_)) return R::success(std::nullopt);
  // The manifest download is capped by maxManifestBytes.
  HttpsOptions options{config_.maxManifestBytes, config_.caFile, "Ledgerloft/" + config_.currentVersion};
  auto text = httpsGetText(config_.endpoint, options);
  if (!text.ok()) return R::failure(text.error);
  auto release = parseManifest(text.value, config_.platform);
  if (!release.ok()) return R::failure("The update manifest cannot be read: " + release.error + ".");
  // A release that is not newer gets no handle and is not stored.
  if (!isNewerVersion(release.value.version, config_.currentVersion)) return R::success(std::nullopt);

  // The lock covers only the handle counter and the map; the network fetch above runs unlocked.
  std::lock_guard<std::mutex> lock(mutex_);
  UpdateOffer offer;
  offer.version = release.value.version;
  offer.currentVersion = config_.currentVersion;
  offer.date = release.value.pubDate;
  offer.body = release.value.notes;
  offer.handle = nextHandle_++;
  // Each offer stays in the map, so a handle from an earlier check is still accepted later.
  offered_[offer.handle] = std::move(release.value);
  return R::success(std::move(offer));
}

Outcome<Unit> Updater::downloadAndInstall(int handle, const ProgressFn& progress) {
  using R = Outcome<Unit>;
  ManifestRelease release;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = offered_.find(handle);
    if (it == offered_.end() || !installation_) return R::failure("This update is no longer available.");
    if (installing_) return R::failure("An update is already being installed.");
    // installing_ is tested and set under one lock, so two concurrent calls cannot both pass.
    installing_ = true;
    // The release is copied so the lock can be released before the long download.
    release = it->second;
  }
  // The destructor clears installing_ on every return path, failures included.
  struct Done {
    Updater* self;
    ~Done() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->installing_ = false;
    }
  } done{this};

  // The key and the signature are read before anything is fetched: a
  // signature that cannot verify needs no download.
  auto key = parsePublicKey(config_.publicKey);
  // Key and signature parse failures both return kSignatureFailed, the same message as a failed
  // verification.
  if (!key.ok()) return R::failure(kSignatureFailed);
  auto signature = parseSignature(release.signature);
  if (!signature.ok()) return R::failure(kSignatureFailed);

  auto staging = makeStagingFolder(*installation_);
  if (!staging.ok()) return R::failure(staging.error);
  // Declared after done, so it is destroyed first: the staging folder is removed, after
  // installArchive has returned, before installing_ is cleared.
  struct Cleanup {
    std::string path;
    ~Cleanup() { removeTree(path); }
  } cleanup{staging.value};

  std::string archive = staging.value + "/download.tar.gz";
  HttpsOptions options{config_.maxArchiveBytes, config_.caFile, "Ledgerloft/" + config_.currentVersion};
  auto downloaded = httpsDownload(release.url, archive, options,
                                  [&](std::optional<uint64_t> length, uint64_t chunk, bool first) {
                                    // The first callback becomes "Started" with the content
                                    // length; later ones become "Progress" with their chunk size.
                                    if (!progress) return;
                                    if (first) progress(ProgressEvent::Started, length, 0);
                                    else progress(ProgressEvent::Progress, std::nullopt, chunk);
                                  });
  if (!downloaded.ok()) return R::failure(downloaded.error);
  // "Finished" marks the end of the download, before verification and installation, so an install
  // can still fail after it.
  if (progress) progress(ProgressEvent::Finished, std::nullopt, 0);

  // Verifying before installArchive keeps an unverified archive from ever being installed.
  if (!verifyFile(key.value, signature.value, archive).ok()) return R::failure(kSignatureFailed);
  return installArchive(*installation_, archive, release.version);
}

}  // namespace ll::host::updater
