#pragma once

#include "host/updater/updater.h"

namespace ll::host::updater {

// The manifest address, the release public key and the version this host
// was built with (CMake: LEDGERLOFT_UPDATE_ENDPOINT, LEDGERLOFT_UPDATE_PUBKEY,
// LEDGERLOFT_VERSION), plus the trusted authorities of SSL_CERT_FILE.
UpdaterConfig builtInUpdaterConfig();

}  // namespace ll::host::updater
