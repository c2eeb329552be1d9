#include "host/commands/callback_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>
#include <thread>

namespace ll::host {

namespace {

// A complete response with an empty body and Connection: close, matching the socket being closed
// right after it is sent.
constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

constexpr const char* kSuccessPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kivo Works</title>
<style>
  body { margin: 0; padding: 64px 24px; background: #f4f6f8; color: #1c2430;
         font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
  .card { max-width: 520px; margin: 0 auto; padding: 32px; background: #ffffff; border-radius: 22px; }
  .eyebrow { font-size: 12px; font-weight: 700; letter-spacing: .12em; text-transform: uppercase; color: #0f7b6c; }
  h1 { color: #0b1f3a; }
  p { color: #5c6b7e; line-height: 1.6; }
</style>
</head>
<body>
<div class="card">
  <div class="eyebrow">Kivo Works</div>
  <h1>You can go back to the app.</h1>
  <p>This window can be closed.</p>
</div>
</body>
</html>
)HTML";

// Returns -1 for a non-hex character so formDecode can keep a malformed escape as literal text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first `limit` code points of valid UTF-8 text.
std::string firstChars(const std::string& text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Counts only lead bytes and cuts at the lead byte of character limit+1. Example: 600 's' with
    // a limit of 512 returns 512 bytes, while 511 ASCII bytes followed by two two-byte characters
    // returns 513 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == limit) return text.substr(0, i);
  }
  return text;
}

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a peer that has gone away produce an error instead of SIGPIPE; partial
    // sends are resumed from the offset.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Any other error, or a zero-byte send, abandons the reply silently; the caller closes the
    // socket either way.
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reads until the end of the head, the size cap, the peer's close or 5 s.
std::string readHead(int fd) {
  std::string data;
  char buffer[1024];
  // Stops at the blank line ending the head or at the cap. A 9000-byte request line stops at 8192
  // bytes with no blank line, fails to parse and is answered with a 404.
  while (data.size() < kCallbackRequestLimit && data.find("\r\n\r\n") == std::string::npos) {
    // want never exceeds what is left under the cap, so data never grows past
    // kCallbackRequestLimit.
    size_t want = std::min(sizeof buffer, kCallbackRequestLimit - data.size());
    ssize_t n = recv(fd, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed; a negative value also covers the 5 s SO_RCVTIMEO expiring.
    // Either way the partial head is parsed.
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

void listen(int server, int port, CallbackSink sink, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd = accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (fd < 0) {
      // The server socket is non-blocking, so accept returns EAGAIN when nothing is pending;
      // polling for at most 100 ms keeps the deadline check at that granularity.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // Nothing pending: wait up to 100 ms for the next connection.
        pollfd waiting{server, POLLIN, 0};
        poll(&waiting, 1, 100);
      } else {
        // Other accept errors back off for 200 ms before trying again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      continue;
    }
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) {
      close(fd);
      continue;
    }
    // Clears O_NONBLOCK so recv in readHead waits for data, with each wait bounded by the 5 s
    // receive timeout set next.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval receiveTimeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    std::optional<nlohmann::ordered_json> payload = parseCallbackRequest(readHead(fd));
    if (!payload) {
      sendAll(fd, kNotFound);
      close(fd);
      continue;
    }
    (*payload)["port"] = port;
    // Stop listening before anything else can connect: one callback only.
    close(server);
    // The sink runs before the success page is sent, so the event is delivered even if the browser
    // has already left.
    sink(*payload);
    sendAll(fd, callbackSuccessResponse());
    close(fd);
    return;
  }
  close(server);
  // A timeout payload holds only the port and error "timeout", in that order.
  sink(nlohmann::ordered_json{{"port", port}, {"error", "timeout"}});
}

}  // namespace

std::string formDecode(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Decoded escapes can form invalid UTF-8, such as a lone "%FF", which utf8Lossy replaces.
  return utf8Lossy(bytes);
}

std::optional<nlohmann::ordered_json> parseCallbackRequest(const std::string& head) {
  std::string text = utf8Lossy(head);
  // Only the request line matters; a bare LF also ends it and a trailing CR is dropped.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Words separated by white space.
  std::vector<std::string> words;
  size_t i = 0;
  // Only the method and target are needed, so splitting stops after two words; tabs count as
  // separators.
  while (words.size() < 2 && i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  // The method match is case-sensitive, so "get" and "POST" are rejected.
  if (words.size() < 2 || words[0] != "GET") return std::nullopt;
  const std::string& target = words[1];
  size_t question = target.find('?');
  // The path before any "?" must be exactly "/callback"; "/callback/" and "/callbackx" are
  // rejected, and with no "?" the whole target is compared.
  if (target.substr(0, question) != "/callback") return std::nullopt;

  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  std::string code, state, error;
  bool hasCode = false, hasState = false, hasError = false;
  if (question != std::string::npos) {
    std::string query = target.substr(question + 1);
    size_t start = 0;
    // Using <= processes the last pair even when it is empty; pairs whose key is not code, state
    // or error are ignored.
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      std::string pair = query.substr(start, end - start);
      size_t equals = pair.find('=');
      std::string key = formDecode(pair.substr(0, equals));
      std::string value = equals == std::string::npos ? "" : formDecode(pair.substr(equals + 1));
      // The cap applies after decoding and counts characters, not bytes.
      value = firstChars(value, kCallbackValueLimit);
      // A repeated key keeps its last value, and a key with no "=" is recorded with an empty
      // value.
      if (key == "code") code = value, hasCode = true;
      if (key == "state") state = value, hasState = true;
      if (key == "error") error = value, hasError = true;
      start = end + 1;
    }
  }
  // Members are inserted as code, state, error, whatever their order in the query.
  if (hasCode) payload["code"] = code;
  if (hasState) payload["state"] = state;
  if (hasError) payload["error"] = error;
  return payload;
}

std::string callbackSuccessResponse() {
  std::string page = kSuccessPage;
  // Content-Length is the page's byte count, matching the body that follows the blank line
  // exactly.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

Outcome<int> startCallbackListener(CallbackSink sink, std::chrono::milliseconds timeout) {
  // Non-blocking so the listener thread's accept loop can keep checking its deadline;
  // close-on-exec so child processes do not inherit the socket.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (server < 0) return Outcome<int>::failure(osErrorText(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 128) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is saved before close, which could overwrite it.
    int err = errno;
    close(server);
    return Outcome<int>::failure(osErrorText(err));
  }
  int port = ntohs(address.sin_port);
  try {
    // The thread takes over the server socket and the moved sink; detaching lets the port be
    // returned at once while the thread runs until the callback or the deadline.
    std::thread(listen, server, port, std::move(sink), timeout).detach();
  } catch (const std::system_error& e) {
    close(server);
    return Outcome<int>::failure(e.what());
  }
  return Outcome<int>::success(port);
}

}  // namespace ll::host
