#include "host/shell/content_policy.h"

#include <sodium.h>

#include <cctype>

namespace ll::host {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of `needle` (lower case) in `text` at or after `from`, ignoring case.
size_t findNoCase(std::string_view text, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Reads the attributes of a start tag from `pos` (just after the tag name) to
// its closing '>'. Returns the position after '>' (npos when unterminated)
// and whether a `src` attribute is among them.
size_t readAttributes(std::string_view html, size_t pos, bool& hasSrc) {
  hasSrc = false;
  while (pos < html.size()) {
    while (pos < html.size() && (isSpace(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') return pos + 1;
    size_t nameStart = pos;
    while (pos < html.size() && !isSpace(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') {
      ++pos;
    }
    std::string name;
    for (size_t i = nameStart; i < pos; ++i) name += lower(html[i]);
    if (name == "src") hasSrc = true;
    while (pos < html.size() && isSpace(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && isSpace(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        size_t close = html.find(html[pos], pos + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        pos = close + 1;
      } else {
        while (pos < html.size() && !isSpace(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return std::string_view::npos;
}

std::string sha256Source(std::string_view text) {
  if (sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

}  // namespace

std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::vector<std::string> hashes;
  size_t pos = 0;
  while ((pos = findNoCase(html, "<script", pos)) != std::string_view::npos) {
    size_t afterName = pos + 7;
    if (afterName < html.size() && !isSpace(html[afterName]) && html[afterName] != '>' && html[afterName] != '/') {
      pos = afterName;  // <scripts>, <script-x>: another element
      continue;
    }
    bool hasSrc = false;
    size_t bodyStart = readAttributes(html, afterName, hasSrc);
    if (bodyStart == std::string_view::npos) break;
    // A script's text runs to the first end tag, whatever it holds.
    size_t bodyEnd = findNoCase(html, "</script", bodyStart);
    if (bodyEnd == std::string_view::npos) bodyEnd = html.size();
    if (!hasSrc) {
      std::string hash = sha256Source(html.substr(bodyStart, bodyEnd - bodyStart));
      if (!hash.empty()) hashes.push_back(std::move(hash));
    }
    pos = bodyEnd;
  }
  return hashes;
}

std::string contentSecurityPolicy(std::string_view scriptHashes, std::string_view accountOrigin) {
  std::string scripts = "'self' 'wasm-unsafe-eval'";
  if (!scriptHashes.empty()) scripts += " " + std::string(scriptHashes);
  // The origin is checked where it is configured; anything that could end
  // the directive or add a source is left out all the same.
  bool plainOrigin = !accountOrigin.empty();
  for (char c : accountOrigin) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view(":/.-[]").find(c) == std::string_view::npos) {
      plainOrigin = false;
    }
  }
  std::string connect = "'self'";
  if (plainOrigin) connect += " " + std::string(accountOrigin);
  // Styles may be inline: the theme's variables are a <style> in the page's
  // head, in place before the first paint. Scripts stay hashed.
  return "default-src 'self'; script-src " + scripts + "; style-src 'self' 'unsafe-inline'; img-src 'self'; font-src 'self'; "
         "connect-src " + connect + "; worker-src 'self'; frame-src 'self'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

}  // namespace ll::host
