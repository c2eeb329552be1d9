/*
 * Fetches HTTPS resources with libcurl into memory or into a file, under a byte limit.
 * httpsGetText and httpsDownload each fill a Transfer with their sink and hand it to transfer.
 * transfer configures one easy handle, runs it synchronously, and turns curl's result, the
 * callback's flags and the HTTP status into an Outcome. The write callback onBody enforces the
 * limit, writes to the sink and reports progress. announce sends the single start notification on
 * the first body bytes or, for an empty body, after success.
 */
#include "host/updater/https_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ll::host::updater {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 20;
// A transfer slower than one byte a second for a minute has stalled.
constexpr long kStallSeconds = 60;

// call_once runs the global init once even under concurrent first calls; a failed init is
// remembered, so later transfers fail too without retrying.
bool curlReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// Shared between transfer and onBody through CURLOPT_WRITEDATA. The callers set either text or
// file, and onBody writes to text when it is set.
struct Transfer {
  uint64_t maxBytes = 0;
  uint64_t received = 0;
  bool tooLarge = false;
  std::string* text = nullptr;
  FILE* file = nullptr;
  bool writeFailed = false;
  const DownloadProgress* progress = nullptr;
  bool started = false;
  CURL* curl = nullptr;
};

// The first call sets started even when there is no progress callback, so later calls return at
// once. The length is curl's Content-Length, -1 when unknown, and that becomes an empty optional.
void announce(Transfer& t) {
  if (t.started) return;
  t.started = true;
  if (!t.progress || !*t.progress) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<uint64_t> announced;
  if (length >= 0) announced = static_cast<uint64_t>(length);
  (*t.progress)(announced, 0, true);
}

// Each call brings size times count bytes; returning anything else makes curl abort, and transfer
// reads tooLarge or writeFailed before curl's code. The check uses the running total: with
// maxBytes 1000, received 900 and a 200-byte chunk, nothing of that chunk is kept.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t.received + n > t.maxBytes) {
    t.tooLarge = true;
    return 0;  // aborts the transfer
  }
  announce(t);
  t.received += n;
  if (t.text) {
    t.text->append(data, n);
  } else if (std::fwrite(data, 1, n, t.file) != n) {
    t.writeFailed = true;
    return 0;
  }
  // After the announcement, progress carries only the chunk size, never a total.
  if (t.progress && *t.progress) (*t.progress)(std::nullopt, n, false);
  return n;
}

// Sizes of 1 MiB or more are rounded down to whole MiB: 1572864 reads "1 MiB", while 1048575 reads
// "1048575 bytes".
std::string sizeText(uint64_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The scheme is checked before library setup. The options restrict both the first request and any
// redirect to https, require peer and host-name verification and TLS 1.2 or newer, and bound
// connect time and stalls.
Outcome<Unit> transfer(const std::string& url, const HttpsOptions& options, Transfer& t) {
  using R = Outcome<Unit>;
  if (!isHttpsUrl(url)) return R::failure("Only https addresses are allowed: " + url);
  if (!curlReady()) return R::failure("The network library could not start.");
  // The unique_ptr cleans up the handle on every return path.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return R::failure("The network library could not start.");
  CURL* c = curl.get();
  t.curl = c;
  t.maxBytes = options.maxBytes;
  // curl writes its detailed message here, so the buffer must outlive curl_easy_perform, which it
  // does as a local of this function.
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // This rejects a body whose declared length is too large before any of it arrives; onBody's
  // check catches bodies without a declared length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  // Compressed answers could inflate past the limit unseen; take them as they are.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  if (!options.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode result = curl_easy_perform(c);
  // The size check comes first because an abort in onBody also makes curl return an error code,
  // and the limit is the cause worth reporting.
  if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return R::failure("The answer from " + url + " is larger than " + sizeText(options.maxBytes) + ".");
  }
  if (t.writeFailed) return R::failure("Could not write the download to disk.");
  if (result != CURLE_OK) {
    // curl's own message is preferred over the generic curl_easy_strerror text when the buffer was
    // filled.
    std::string why = error[0] ? error : curl_easy_strerror(result);
    return R::failure("Could not reach " + url + ": " + why);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only status 200 counts, after any redirects. On other statuses the body that arrived has
  // already reached the sink.
  if (status != 200) return R::failure("The server answered " + std::to_string(status) + " for " + url + ".");
  // For an empty body this is the first and only announcement; otherwise started is already set
  // and it does nothing.
  announce(t);
  return R::success({});
}

}  // namespace

bool isHttpsUrl(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char ch = url[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != scheme[i]) return false;
  }
  return true;
}

// An unset variable yields an empty string, which transfer treats as leaving curl's default CA
// store in place.
std::string caFileFromEnvironment() {
  const char* file = std::getenv("SSL_CERT_FILE");
  return file ? file : "";
}

// onBody fills the body string; on failure any partial text is discarded.
Outcome<std::string> httpsGetText(const std::string& url, const HttpsOptions& options) {
  std::string body;
  Transfer t;
  t.text = &body;
  auto r = transfer(url, options, t);
  if (!r.ok()) return Outcome<std::string>::failure(r.error);
  return Outcome<std::string>::success(std::move(body));
}

Outcome<Unit> httpsDownload(const std::string& url, const std::string& path, const HttpsOptions& options,
                            const DownloadProgress& progress) {
  // The file is created or truncated before any network activity, and the unique_ptr closes it on
  // every path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return Outcome<Unit>::failure("Could not create " + path + ".");
  Transfer t;
  t.file = file.get();
  t.progress = &progress;
  auto r = transfer(url, options, t);
  // The flush is checked only after a successful transfer, so a buffered write error still fails
  // the download. A network failure returns its own error and leaves any partial file in place.
  if (r.ok() && std::fflush(file.get()) != 0) return Outcome<Unit>::failure("Could not write the download to disk.");
  return r;
}

}  // namespace ll::host::updater
