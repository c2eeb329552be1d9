/*
 * Tests request parsing and the success response as plain functions, then starts real listeners on
 * loopback and talks to them over TCP. Events gathers payloads that arrive on the listener's
 * thread under a mutex, so the test thread can wait for a given count with a time limit and also
 * assert that nothing more arrives.
 */
#include "host/commands/callback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ll::host {
namespace {

using Json = nlohmann::ordered_json;

TEST(CallbackRequest, TakesCodeStateAndErrorFromAGetOfTheCallbackPath) {
  // Cases cover "%2B" and "+" decoding, an unknown key dropped, a repeated key and one without
  // "=", malformed escapes kept, an invalid byte replaced, tabs and bare LF as separators, and
  // rejected methods, paths and empty input.
  struct Case {
    std::string head;
    std::optional<Json> payload;
  } cases[] = {
      {"GET /callback?code=a%2Bb+c&state=xyz&foo=1 HTTP/1.1\r\nHost: x\r\n\r\n",
       Json{{"code", "a+b c"}, {"state", "xyz"}}},
      {"GET /callback?error=access_denied HTTP/1.1\r\n\r\n", Json{{"error", "access_denied"}}},
      {"GET /callback HTTP/1.1\r\n\r\n", Json::object()},
      {"GET /callback?code=1&code=2&state HTTP/1.1\r\n\r\n", Json{{"code", "2"}, {"state", ""}}},
      {"GET /callback?code=%zz%4&state=%E2%9C%93%FF HTTP/1.1\r\n\r\n",
       Json{{"code", "%zz%4"}, {"state", "\xE2\x9C\x93\xEF\xBF\xBD"}}},
      {"GET\t/callback?code=x\tHTTP/1.1\n\n", Json{{"code", "x"}}},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback/ HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callbackx?code=1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"POST /callback?code=1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"get /callback?code=1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"", std::nullopt},
      {"GET\r\n\r\n", std::nullopt},
  };
  for (auto& c : cases) {
    auto payload = parseCallbackRequest(c.head);
    EXPECT_EQ(payload.has_value(), c.payload.has_value()) << c.head;
    if (payload && c.payload) {
      // Comparing dump() output also checks member order, not just the members themselves.
      EXPECT_EQ(payload->dump(), c.payload->dump()) << c.head;
    }
  }
}

TEST(CallbackRequest, CutsValuesTo512Characters) {
  // state is 600 bytes and is cut to 512; code is 511 ASCII bytes plus two two-byte characters and
  // keeps one of them, giving 512 characters in 513 bytes.
  auto payload = parseCallbackRequest("GET /callback?state=" + std::string(600, 's') + "&code=" +
                                      std::string(511, 'c') + "%C3%A9%C3%A9 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(payload);
  EXPECT_EQ((*payload)["state"], std::string(512, 's'));
  EXPECT_EQ((*payload)["code"], std::string(511, 'c') + "\xC3\xA9");
}

TEST(CallbackResponse, DeclaresTheExactLengthOfTheSuccessPage) {
  std::string response = callbackSuccessResponse();
  size_t end = response.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  std::string head = response.substr(0, end);
  std::string body = response.substr(end + 4);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                       "Connection: close\r\nContent-Length: ",
                       0),
            0u);
  // The last word of the head is the Content-Length value, which must equal the body's byte count.
  EXPECT_EQ(head.substr(head.rfind(' ') + 1), std::to_string(body.size()));
  for (const char* text : {"<title>Kivo Works</title>", "You can go back to the app.", "This window can be closed.",
                           "#f4f6f8", "#0f7b6c", "520px", "22px"}) {
    EXPECT_NE(body.find(text), std::string::npos) << text;
  }
}

// Collects the events a listener sends.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Json> received;

  // The sink captures this, so the Events object must still exist whenever the listener thread
  // calls it.
  CallbackSink sink() {
    return [this](const Json& payload) {
      std::lock_guard lock(mutex);
      received.push_back(payload);
      changed.notify_all();
    };
  }
  // Returns false when the time limit passes first, which the tests use to assert that no further
  // event arrived.
  bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return received.size() >= n; });
  }
};

// One request over a real TCP connection; returns the whole answer.
std::string request(int port, const std::string& text) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    // A fixed string marks a failed connect, so tests can expect it once the listener has closed.
    return "(connection refused)";
  }
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  return answer;
}

TEST(CallbackListener, AnswersOneCallbackOnLoopbackAndRefusesEverythingElse) {
  Events events;
  auto started = startCallbackListener(events.sink());
  ASSERT_TRUE(started.ok()) << started.error;
  int port = started.value;
  EXPECT_GT(port, 0);

  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(request(port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), notFound);
  EXPECT_EQ(request(port, "POST /callback?code=1 HTTP/1.1\r\n\r\n"), notFound);
  // A head larger than the buffer is cut at 8192 bytes and is not a callback
  // (the unread rest may turn the 404 into a reset, depending on timing).
  std::string oversized = request(port, "GET /x" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n");
  // Either outcome counts as long as no success page and no event follow.
  EXPECT_TRUE(oversized == notFound || oversized.empty()) << oversized.substr(0, 80);
  EXPECT_FALSE(events.waitFor(1, std::chrono::milliseconds(50)));

  std::string answer = request(port, "GET /callback?code=a%2Bb+c&state=xyz&foo=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(answer, callbackSuccessResponse());
  ASSERT_TRUE(events.waitFor(1));
  // The event holds the decoded code and state, with the listener's port added last.
  EXPECT_EQ(events.received[0].dump(), Json({{"code", "a+b c"}, {"state", "xyz"}, {"port", port}}).dump());

  // Exactly one callback: the listener is gone now.
  EXPECT_EQ(request(port, "GET /callback?code=again HTTP/1.1\r\n\r\n"), "(connection refused)");
  EXPECT_FALSE(events.waitFor(2, std::chrono::milliseconds(100)));
}

TEST(CallbackListener, ListensOnLoopbackOnly) {
  Events events;
  // A 300 ms deadline lets the test end on the listener's own timeout event, waited for below.
  auto started = startCallbackListener(events.sink(), std::chrono::milliseconds(300));
  ASSERT_TRUE(started.ok());
  // Bound to 127.0.0.1 alone: another loopback address (which a wildcard
  // bind would answer) is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(static_cast<uint16_t>(started.value));
  other.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  close(fd);
  ASSERT_TRUE(events.waitFor(1));
}

TEST(CallbackListener, ReportsATimeoutAtItsDeadline) {
  Events events;
  auto before = std::chrono::steady_clock::now();
  auto started = startCallbackListener(events.sink(), std::chrono::milliseconds(300));
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(events.waitFor(1));
  // The timeout event must not arrive before the deadline passes.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_EQ(events.received[0].dump(), Json({{"port", started.value}, {"error", "timeout"}}).dump());
}

TEST(CallbackListener, SeveralListenersReportOnlyTheirOwnPort) {
  Events first, second;
  auto a = startCallbackListener(first.sink());
  auto b = startCallbackListener(second.sink());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value, b.value);
  // Calling the second listener first shows that each listener reports only its own port, whatever
  // the order of requests.
  request(b.value, "GET /callback?error=access_denied HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(second.waitFor(1));
  EXPECT_EQ(second.received[0]["port"], b.value);
  request(a.value, "GET /callback?code=z HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(first.waitFor(1));
  EXPECT_EQ(first.received[0]["port"], a.value);
}

}  // namespace
}  // namespace ll::host
