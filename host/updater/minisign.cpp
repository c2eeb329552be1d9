/*
 * Parses minisign public keys and signature files and checks a downloaded file against them with
 * libsodium's Ed25519. Input text may be the file itself or its Base64; fileText, lines and
 * decodeBase64 turn it into fixed-size arrays. verifyFile runs three checks in order: the key id,
 * then the file signature, then the global signature. The file signature covers the file's
 * BLAKE2b-512 hash when prehashed, or the raw bytes otherwise. The global signature covers the
 * signature bytes and the trusted comment. Every public function calls sodiumReady first, so
 * libsodium is initialised once before any use.
 */
#include "host/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace ll::host::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The function-local static runs sodium_init only on the first call; later calls reuse the stored
// result, so a failed start stays failed.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::vector<uint8_t> decodeBase64(std::string_view text, bool& ok) {
  // Every 4 Base64 characters decode to at most 3 bytes, plus 3 spare bytes; for example, 56
  // characters allow 45 bytes, which is enough for a 42-byte key.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // No ignore set is passed, so any whitespace stops decoding. The end-pointer check turns a stop
  // before the last character into failure, so text such as "RWQ=*" is refused rather than partly
  // decoded.
  ok = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                         sodium_base64_VARIANT_ORIGINAL) == 0 &&
       end == text.data() + text.size();
  // On failure the bytes are dropped, so callers never see a partial decode.
  out.resize(ok ? length : 0);
  return out;
}

// Splits on '\n' and strips one trailing '\r' per line, so CRLF files read the same. Empty lines
// inside the text are kept and count toward line totals. Trailing empty lines are dropped, so
// "a\nb\n\n" gives two lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text itself when it reads as a minisign file, else the text its Base64
// decodes to.
std::string fileText(std::string_view text) {
  // Trimming first lets a leading newline or space still match the label. When Base64 decoding
  // fails, the empty result has zero lines, and the callers' line-count checks then reject it.
  text = trim(text);
  if (startsWith(text, kUntrusted)) return std::string(text);
  bool ok = false;
  auto decoded = decodeBase64(text, ok);
  if (!ok) return {};
  return std::string(decoded.begin(), decoded.end());
}

}  // namespace

// A bare key line is 56 characters after trimming, because 42 raw bytes encode to exactly 56
// Base64 characters with no padding. Any other length is read as a whole key file, or its Base64,
// which must have exactly two lines: the untrusted comment, then the key line.
Outcome<PublicKey> parsePublicKey(std::string_view text) {
  using R = Outcome<PublicKey>;
  if (!sodiumReady()) return R::failure("the cryptography library could not start");
  std::string_view keyLine = trim(text);
  std::string file;
  if (keyLine.size() != 56) {
    file = fileText(text);
    auto all = lines(file);
    if (all.size() != 2 || !startsWith(all[0], kUntrusted)) return R::failure("the public key is malformed");
    keyLine = all[1];
  }
  bool ok = false;
  auto raw = decodeBase64(keyLine, ok);
  // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, copied in that
  // order below.
  if (!ok || raw.size() != 42) return R::failure("the public key is malformed");
  // Keys accept only "Ed"; the prehashed "ED" tag is valid for signatures alone.
  if (raw[0] != 'E' || raw[1] != 'd') return R::failure("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.keyId.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return R::success(key);
}

// The file must have exactly four lines: untrusted comment, signature, trusted comment, global
// signature. One extra line fails it.
Outcome<Signature> parseSignature(std::string_view text) {
  using R = Outcome<Signature>;
  if (!sodiumReady()) return R::failure("the cryptography library could not start");
  std::string file = fileText(text);
  auto all = lines(file);
  if (all.size() != 4 || !startsWith(all[0], kUntrusted) || !startsWith(all[2], kTrusted)) {
    return R::failure("the signature file is malformed");
  }
  bool ok = false;
  auto raw = decodeBase64(all[1], ok);
  // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte Ed25519 signature.
  if (!ok || raw.size() != 74) return R::failure("the signature is malformed");
  Signature sig;
  if (raw[0] == 'E' && raw[1] == 'd') sig.prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D') sig.prehashed = true;
  else return R::failure("the signature uses an unknown algorithm");
  std::copy(raw.begin() + 2, raw.begin() + 10, sig.keyId.begin());
  std::copy(raw.begin() + 10, raw.end(), sig.signature.begin());
  // The label is cut off and the rest is kept byte for byte, because the global signature is
  // checked over exactly this text.
  sig.trustedComment = std::string(all[2].substr(kTrusted.size()));
  // ok is reused; decodeBase64 overwrites it.
  auto global = decodeBase64(all[3], ok);
  if (!ok || global.size() != 64) return R::failure("the global signature is malformed");
  std::copy(global.begin(), global.end(), sig.globalSignature.begin());
  return R::success(std::move(sig));
}

// Checks run from cheapest to most costly, and each failure returns its own message, which the
// tests match exactly.
Outcome<Unit> verifyFile(const PublicKey& key, const Signature& sig, const std::string& path) {
  using R = Outcome<Unit>;
  if (!sodiumReady()) return R::failure("the cryptography library could not start");
  // The key id is only a label compared before reading anything. A relabelled signature still has
  // to pass the Ed25519 checks below.
  if (key.keyId != sig.keyId) return R::failure("the signature was made with another key");

  // The unique_ptr with fclose closes the file on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return R::failure("the downloaded file cannot be read");
  std::vector<uint8_t> buffer(1 << 16);
  bool valid = false;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with the maximum 64-byte output, the hash a prehashed signature covers.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    size_t n;
    // fread returns 0 both at end of file and on error, so ferror afterwards tells a read error
    // from a clean end.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
      crypto_generichash_update(&state, buffer.data(), n);
    }
    if (std::ferror(file.get())) return R::failure("the downloaded file cannot be read");
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    valid = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data()) == 0;
  } else {
    // The legacy form signs the bytes themselves, so they are read whole.
    std::vector<uint8_t> contents;
    size_t n;
    // Memory grows to the whole file size here.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
      contents.insert(contents.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (std::ferror(file.get())) return R::failure("the downloaded file cannot be read");
    valid = crypto_sign_verify_detached(sig.signature.data(), contents.data(), contents.size(), key.key.data()) == 0;
  }
  if (!valid) return R::failure("the signature does not match the file");

  // The global signature's message is the 64 signature bytes followed directly by the comment
  // text, with no separator.
  std::vector<uint8_t> signed_(sig.signature.begin(), sig.signature.end());
  signed_.insert(signed_.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), signed_.data(), signed_.size(), key.key.data()) != 0) {
    return R::failure("the trusted comment's signature does not match");
  }
  return R::success({});
}

}  // namespace ll::host::updater
