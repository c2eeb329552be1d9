#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/commands/outcome.h"

namespace ll::host::updater {

// A minisign Ed25519 public key.
struct PublicKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> key{};
};

// One minisign signature file.
struct Signature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 hash
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;  // text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};  // over signature || trustedComment
};

// Reads a public key given as the text of a minisign public-key file, as the
// Base64 of that text (the form the build configuration uses), or as the bare
// key line.
Outcome<PublicKey> parsePublicKey(std::string_view text);

// Reads the text of a minisign signature file, or the Base64 of that text.
Outcome<Signature> parseSignature(std::string_view text);

// Checks that `signature` was made by `key` over the file at `path`: the key
// ids match, the signature covers the file's bytes (or their hash, for a
// prehashed signature), and the global signature covers the signature and the
// trusted comment. Fails with the reason.
Outcome<Unit> verifyFile(const PublicKey& key, const Signature& signature, const std::string& path);

}  // namespace ll::host::updater
