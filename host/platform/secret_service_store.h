#pragma once

#include <memory>

#include "host/commands/secret_store.h"

namespace ll::host {

// The credential store on Linux: the freedesktop Secret Service (GNOME
// Keyring, KWallet) through libsecret, in the default collection.
std::shared_ptr<SecretStore> createSecretServiceStore();

}  // namespace ll::host
