#include "host/updater/https_client.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/updater/test_support.h"

namespace ll::host::updater {
namespace {

using testing::run;
using testing::slurp;
using testing::spit;

// A TLS server on 127.0.0.1 with a certificate from a CA made for this test:
//   /ok        a short text         /big       2 MiB
//   /to-https  302 to /ok           /to-http   302 to a plain http address
//   anything else 404
class HttpsClient : public ::testing::Test {
 protected:
  // Static so that SetUpTestSuite, which runs before any test object exists, can fill them; the
  // server and the certificate files outlive each single test.
  static inline testing::TempFolder* dir = nullptr;
  static inline pid_t server = 0;
  static inline int port = 0;

  static void SetUpTestSuite() {
    dir = new testing::TempFolder;
    auto& d = *dir;
    // The CA needs basicConstraints CA:TRUE and keyCertSign to be accepted as an issuer; -days 1
    // is enough because the files only live for this run.
    ASSERT_TRUE(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -addext "
                    "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " +
                    d / "ca.key" + " -out " + d / "ca.pem"));
    ASSERT_TRUE(run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d / "server.key" +
                    " -out " + d / "server.csr"));
    spit(d / "ext", "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(run("openssl x509 -req -in " + d / "server.csr" + " -CA " + d / "ca.pem" + " -CAkey " +
                    d / "ca.key" + " -CAcreateserial -days 1 -extfile " + d / "ext" + " -out " + d / "server.pem"));
    // Binding port 0 lets the system pick a free port; the script writes the number it got to the
    // file named by its third argument, which is how the parent learns it. handle_error is
    // silenced because the size-limit case hangs up in the middle of a body.
    spit(d / "server.py",
         "import http.server, ssl, sys\n"
         "class H(http.server.BaseHTTPRequestHandler):\n"
         "    def do_GET(self):\n"
         "        port = self.server.server_address[1]\n"
         "        if self.path == '/ok': body = b'hello over tls'\n"
         "        elif self.path == '/big': body = b'x' * (2 << 20)\n"
         "        elif self.path in ('/to-https', '/to-http'):\n"
         "            scheme = 'https' if self.path == '/to-https' else 'http'\n"
         "            self.send_response(302); self.send_header('Location', f'{scheme}://127.0.0.1:{port}/ok')\n"
         "            self.send_header('Content-Length', '0'); self.end_headers(); return\n"
         "        else: self.send_error(404); return\n"
         "        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()\n"
         "        self.wfile.write(body)\n"
         "    def log_message(self, *a): pass\n"
         "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
         "s.handle_error = lambda request, address: None  # clients that hang up on purpose\n"
         "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
         "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
         "open(sys.argv[3], 'w').write(str(s.server_address[1]))\n"
         "s.serve_forever()\n");
    // In the child, exec replaces the process; if python3 cannot be started it exits with 127, and
    // the parent then only sees the port file stay empty.
    server = fork();
    if (server == 0) {
      execlp("python3", "python3", (d / "server.py").c_str(), (d / "server.pem").c_str(), (d / "server.key").c_str(),
             (d / "port").c_str(), nullptr);
      _exit(127);
    }
    // Polls up to 300 times at 50 ms, about 15 seconds, until the server has written its port; a
    // file that is still empty leaves port at 0, and the assertion below stops the suite.
    for (int i = 0; i < 300 && slurp(d / "port").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port = std::atoi(slurp(d / "port").c_str());
    ASSERT_GT(port, 0) << "the test server did not start";
  }

  static void TearDownTestSuite() {
    // Only signals when fork gave a child; SIGTERM ends serve_forever. Deleting the folder removes
    // the keys and certificates.
    if (server > 0) kill(server, SIGTERM);
    delete dir;
  }

  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
  // The default limit 1 << 20 (1 MiB) is below the 2 MiB of /big, so a caller that wants the big
  // body passes a larger limit.
  HttpsOptions trusting(uint64_t maxBytes = 1 << 20) const { return {maxBytes, *dir / "ca.pem", "test"}; }
};

// /to-https checks that a redirect from one https address to another is followed and still ends
// with the same body.
TEST_F(HttpsClient, FetchesFromAServerWithATrustedCertificate) {
  auto r = httpsGetText(url("127.0.0.1", "/ok"), trusting());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, "hello over tls");
  r = httpsGetText(url("127.0.0.1", "/to-https"), trusting());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, "hello over tls");
}

// Each case must fail, and its error must contain the given phrase; several different failures
// share "Could not reach", so the phrase only tells which class of failure it was.
TEST_F(HttpsClient, RefusesWhatIsNotVerifiedHttps) {
  struct Case {
    std::string url;
    HttpsOptions options;
    const char* reason;
  } cases[] = {
      // The system's trust store does not know the test CA.
      {url("127.0.0.1", "/ok"), HttpsOptions{1 << 20, "", "test"}, "Could not reach"},
      // The certificate names 127.0.0.1, not localhost.
      {url("localhost", "/ok"), trusting(), "Could not reach"},
      {url("127.0.0.1", "/to-http"), trusting(), "Could not reach"},
      {"http://127.0.0.1:" + std::to_string(port) + "/ok", trusting(), "Only https addresses are allowed"},
      {"file:///etc/hostname", trusting(), "Only https addresses are allowed"},
      {url("127.0.0.1", "/big"), trusting(1 << 20), "larger than 1 MiB"},
      {url("127.0.0.1", "/missing"), trusting(), "The server answered 404"},
  };
  for (const auto& c : cases) {
    auto r = httpsGetText(c.url, c.options);
    EXPECT_FALSE(r.ok()) << c.url;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.url << " -> " << r.error;
  }
}

// The limit 4 << 20 leaves room for the 2 MiB body. The callback counts calls marked first, which
// must happen exactly once, and sums the chunk lengths. That sum must equal both the announced
// Content-Length and the size of the written file, 2 << 20 = 2097152 bytes.
TEST_F(HttpsClient, DownloadsToAFileReportingProgress) {
  std::string path = *dir / "download";
  std::optional<uint64_t> announced;
  uint64_t received = 0;
  int starts = 0;
  auto r = httpsDownload(url("127.0.0.1", "/big"), path, trusting(4 << 20),
                         [&](std::optional<uint64_t> length, uint64_t chunk, bool first) {
                           if (first) {
                             ++starts;
                             announced = length;
                           }
                           received += chunk;
                         });
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(announced, std::optional<uint64_t>(2 << 20));
  EXPECT_EQ(received, 2u << 20);
  EXPECT_EQ(slurp(path).size(), 2u << 20);
}

}  // namespace
}  // namespace ll::host::updater
