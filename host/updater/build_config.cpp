/*
 * Fills an UpdaterConfig from compile-time macros for endpoint, public key and version, and reads
 * the CA file from the environment on each call.
 */
#include "host/updater/build_config.h"

namespace ll::host::updater {

UpdaterConfig builtInUpdaterConfig() {
  UpdaterConfig config;
  config.endpoint = LL_UPDATE_ENDPOINT;
  config.publicKey = LL_UPDATE_PUBKEY;
  config.currentVersion = LL_VERSION;
  config.caFile = caFileFromEnvironment();
  return config;
}

}  // namespace ll::host::updater
