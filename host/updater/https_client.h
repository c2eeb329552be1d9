#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/commands/outcome.h"

namespace ll::host::updater {

// True for an absolute "https://" address (scheme in any case).
bool isHttpsUrl(std::string_view url);

struct HttpsOptions {
  uint64_t maxBytes = 0;  // a larger body fails the request
  // Trusted certificate authorities; empty uses the system's trust store.
  // The process's SSL_CERT_FILE, when set, is passed here (see caFileFromEnvironment).
  std::string caFile;
  std::string userAgent;
};

// The certificate bundle named by SSL_CERT_FILE, or empty. libcurl itself
// ignores that variable; the updater honours it like other TLS clients do.
std::string caFileFromEnvironment();

// Called as the body arrives: first with the announced length (or nothing)
// and a zero chunk, then with each chunk's length.
using DownloadProgress = std::function<void(std::optional<uint64_t> contentLength, uint64_t chunkLength, bool first)>;

// GET over https only: the certificate and the host name are verified, a
// redirect may only lead to another https address, and the answer must be
// 200. Failures come back as one line of text.
Outcome<std::string> httpsGetText(const std::string& url, const HttpsOptions& options);
Outcome<Unit> httpsDownload(const std::string& url, const std::string& path, const HttpsOptions& options,
                            const DownloadProgress& progress);

}  // namespace ll::host::updater
