/*
 * Drives UpdateService against a loopback httplib server whose status and body each test sets, and
 * checks how each answer turns into UpdateInfo JSON, a plain error or a coded ERR_NETWORK_ERROR
 * with a cause, and which line lands in the log. Endpoint runs the server on its own thread and
 * records the last request target, so the query the checker sent can be matched afterwards. The
 * fixture opens the logger on a temp file in SetUp and shuts it in TearDown, so log() reads all
 * that one test wrote. Further tests cover the AppService bridge, the device-id and URL helpers,
 * and certificate checks in HTTPClient.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <regex>
#include <thread>

#include "backend/services/AppService.h"
#include "backend/services/UpdateService.h"
#include "backend/utils/DeviceID.h"
#include "backend/utils/Logger.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;

// A loopback server answering the update path with whatever the test sets.
template <typename Server>
class Endpoint {
 public:
  // Arguments go straight to the server, so the TLS test can pass a certificate and key. The
  // handler copies the body under mu_, so answer() can change it from the test thread between
  // requests; the stall sleep runs outside the lock.
  template <typename... Args>
  explicit Endpoint(Args&&... args) : server_(std::forward<Args>(args)...) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mu_);
        last_target_ = req.target;
        body = body_;
      }
      // 1500 ms is longer than the 500 ms time-out of the impatient client below, which is what
      // makes that client time out.
      if (stall_) std::this_thread::sleep_for(1500ms);
      res.status = status_;
      res.set_content(body, "application/json");
    });
    // The system picks a free loopback port, which is kept for base() to build URLs from.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // bind_to_any_port already listens, so early connections wait in the backlog.
  }
  // stop() must come first: listen_after_bind returns only once the server is stopped, so joining
  // without it would hang.
  ~Endpoint() {
    server_.stop();
    thread_.join();
  }
  // The scheme is a parameter so the TLS test gets an https URL with the same path.
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) +
           "/wp-json/marbleforge/v1";
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string lastTarget() {
    std::lock_guard lock(mu_);
    return last_target_;
  }
  // Public and atomic because the test flips it while the server thread reads it.
  std::atomic<bool> stall_{false};

 private:
  Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> status_{200};
  std::string body_;
  std::mutex mu_;
  std::string last_target_;
};

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::IsOk(logger::InitLogger(dir_.File("app.log")))); }
  void TearDown() override { logger::ShutdownLogger(); }
  std::string log() { return testing::ReadFile(dir_.File("app.log")); }

  testing::TempDir dir_;
  // Declared after dir_, so the server stops before the temporary directory goes.
  Endpoint<httplib::Server> endpoint_;
};

// The cases show that keys match whatever their case and unknown ones are ignored, that a zero
// version_code and a false is_forced are left out of the JSON while 200 and true appear, that
// success false means no update even when has_update is true, and that a wrong type (a numeric
// file_size, a string success, a top-level array) is a parse error.
TEST_F(UpdateServiceTest, AnswersMapToUpdateInfo) {
  static const struct {
    int status;
    const char* body;
    const char* want;  // UpdateInfo JSON, or the error prefix when `error`.
    bool error;
    const char* log_line;  // Expected in the log, or "".
  } cases[] = {
      {200, R"({"success":true,"has_update":false,"message":"latest"})", R"({"hasUpdate":false})",
       false, "INFO: .*No updates available"},
      {200,
       R"({"success":true,"has_update":true,"data":{"version":"1.1.0","version_code":0,"is_forced":false,"download_url":"https://x/y.exe","file_size":"12 MB"}})",
       R"({"hasUpdate":true,"version":"1.1.0","downloadUrl":"https://x/y.exe","fileSize":"12 MB"})",
       false, "INFO: .*Update available: 1.1.0"},
      {200,
       R"({"SUCCESS":true,"Has_Update":true,"Data":{"VERSION":"2.0","Version_Code":200,"Is_Forced":true,"Min_Supported_Version":"1.0","extra":[1]}})",
       R"({"hasUpdate":true,"version":"2.0","versionCode":200,"isForced":true,"minSupportedVersion":"1.0"})",
       false, ""},
      {200, R"({"success":true,"has_update":true})", R"({"hasUpdate":true})", false, ""},
      {200, R"({"success":false,"has_update":true,"data":{"version":"9"}})",
       R"({"hasUpdate":false})", false, ""},
      // A refusal of the server is a failed check, never "no update".
      {404, "not here", "ERR_NETWORK_ERROR", true,
       "ERROR: .*Failed to check for updates: unexpected status code: 404, body: not here"},
      {204, "", "ERR_NETWORK_ERROR", true, "unexpected status code: 204"},
      {200, "<html>oops</html>", "failed to parse response: ", true, ""},
      {200, R"({"success":true,"has_update":true,"data":{"file_size":12}})",
       "failed to parse response: ", true, ""},
      {200, R"({"success":"yes"})", "failed to parse response: ", true, ""},
      {200, R"([1,2])", "failed to parse response: ", true, ""},
  };
  // A fresh service for each case, made after the answer is set, so each check reads the answer
  // just given.
  for (const auto& c : cases) {
    endpoint_.answer(c.status, c.body);
    UpdateService service(endpoint_.base());
    auto info = service.CheckForUpdates();
    if (c.error) {
      ASSERT_FALSE(info.ok()) << c.body;
      // rfind(want, 0) == 0 is a prefix test: only the start of the error text is fixed.
      EXPECT_EQ(info.error().text().rfind(c.want, 0), 0u) << info.error().text();
    } else {
      ASSERT_TRUE(info.ok()) << c.body << ": " << info.error().text();
      EXPECT_EQ(info->ToJson().dump(), c.want) << c.body;
    }
    // An empty log_line skips the check; log() returns the whole file, lines of earlier cases
    // included.
    if (*c.log_line) {
      EXPECT_TRUE(std::regex_search(log(), std::regex(c.log_line))) << c.log_line;
    }
  }
  // Only the last request is kept, the one from the final case: client_id is 64 lowercase hex
  // characters, and the parameters come in alphabetical order, with version 1.0.0 and code 100.
  EXPECT_TRUE(std::regex_match(
      endpoint_.lastTarget(),
      std::regex(
          R"(/wp-json/marbleforge/v1/check-update\?client_id=[0-9a-f]{64}&current_version=1\.0\.0&product_id=1&version_code=100)")))
      << endpoint_.lastTarget();
}

TEST_F(UpdateServiceTest, UnreachableAndStalledEndpointFailWithTheirCause) {
  // A check that could not ask must not read as "up to date".
  UpdateService unreachable("http://127.0.0.1:1/wp-json/marbleforge/v1");
  // Port 1 on loopback normally has no listener, so the connection is refused, the cause is
  // "unreachable" and the reason keeps the client's own prefix.
  auto info = unreachable.CheckForUpdates();
  ASSERT_FALSE(info.ok());
  const AppError* app = info.error().AsAppError();
  ASSERT_NE(app, nullptr) << info.error().text();
  EXPECT_EQ(app->code, "ERR_NETWORK_ERROR");
  EXPECT_EQ(app->params["cause"], "unreachable");
  EXPECT_EQ(app->params["reason"].get<std::string>().rfind("failed to execute request: ", 0), 0u);
  EXPECT_NE(log().find("Failed to check for updates: failed to execute request: "),
            std::string::npos);

  endpoint_.stall_ = true;
  // A 500 ms time-out, 4 << 20 = 4,194,304 as the second option and no certificate file; the 1500
  // ms stall overruns the time-out and gives the cause "timeout".
  UpdateService impatient(endpoint_.base(), HTTPClientOptions{500ms, 4 << 20, ""});
  info = impatient.CheckForUpdates();
  ASSERT_FALSE(info.ok());
  ASSERT_NE(info.error().AsAppError(), nullptr);
  EXPECT_EQ(info.error().AsAppError()->params["cause"], "timeout");
  EXPECT_NE(log().find("timed out"), std::string::npos) << log();
  // Reset so that the later requests are answered at once.
  endpoint_.stall_ = false;

  // A status other than 200 gives the cause "badStatus", not "unreachable".
  endpoint_.answer(503, "busy");
  UpdateService refused(endpoint_.base());
  info = refused.CheckForUpdates();
  ASSERT_FALSE(info.ok());
  ASSERT_NE(info.error().AsAppError(), nullptr);
  EXPECT_EQ(info.error().AsAppError()->params["cause"], "badStatus");

  // 5 << 20 = 5,242,880 spaces come before the JSON; the default client fails while reading a body
  // that large, before any parsing.
  endpoint_.answer(200, std::string(5 << 20, ' ') + "{}");
  auto body = HTTPClient().Get(endpoint_.base() + "/check-update");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().text().rfind("failed to read response: ", 0), 0u) << body.error().text();
  // A space in the host means the request cannot be built, so it fails before any connection is
  // tried.
  EXPECT_EQ(
      HTTPClient().Get("http://exa mple/").error().text().rfind("failed to create request: ", 0),
      0u);
}

// The bridge puts every failure in the {success, error: {code, params}} shape: a parse failure
// that UpdateService reports as plain text becomes ERR_NETWORK_ERROR with the cause "badAnswer"
// and that text as its reason.
TEST_F(UpdateServiceTest, BridgeReportsUnreadableAnswerAsNetworkError) {
  Database db;
  ASSERT_TRUE(testing::IsOk(db.Open(dir_.File("data.db"))));
  Registry registry;
  // An empty registry and default limits; only the update URL matters here.
  AppService app(db, registry, ConversionLimits{}, endpoint_.base());
  endpoint_.answer(200, "<html></html>");
  auto r = app.CheckForUpdates().ToJson();
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["error"]["code"], "ERR_NETWORK_ERROR");
  EXPECT_EQ(
      r["error"]["params"]["reason"].get<std::string>().rfind("failed to parse response: ", 0), 0u);
  EXPECT_EQ(r["error"]["params"]["cause"], "badAnswer");
  // Through the bridge an unreachable endpoint is the same coded failure.
  AppService offline(db, registry, ConversionLimits{}, "http://127.0.0.1:1/v1");
  auto unreachable = offline.CheckForUpdates().ToJson();
  EXPECT_EQ(unreachable["success"], false);
  EXPECT_EQ(unreachable["error"]["code"], "ERR_NETWORK_ERROR");
  EXPECT_EQ(unreachable["error"]["params"]["cause"], "unreachable");
  // A good answer is wrapped as data, with success set to true.
  endpoint_.answer(200, R"({"success":true,"has_update":false})");
  EXPECT_EQ(app.CheckForUpdates().ToJson().dump(),
            R"({"success":true,"data":{"hasUpdate":false}})");
}

// MachineIdentifier takes the first file that yields a non-blank line and trims it, so "missing"
// is skipped and "abc123" is read; a file of blanks gives a fallback-mac- id. The client id is the
// SHA-256 hex of the machine, host and "windows" joined by dashes, e.g. "m-host-windows", so
// another host gives another id.
TEST(DeviceID, StableAndDependsOnHostAndMachine) {
  testing::TempDir dir;
  const auto id_file = dir.Write("machine-id", "\n  abc123  \nsecond\n");
  EXPECT_EQ(MachineIdentifier({dir.File("missing"), id_file}), "abc123");
  const auto blank = dir.Write("blank", "\n \n");
  EXPECT_EQ(MachineIdentifier({blank}).rfind("fallback-mac-", 0), 0u);
  EXPECT_EQ(*Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*ComputeClientID("m", "host"), *Sha256Hex("m-host-windows"));
  EXPECT_NE(*ComputeClientID("m", "host"), *ComputeClientID("m", "other"));
  const std::string id = *GenerateClientID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(id, *GenerateClientID());
  // Each word between dashes gets one capital: "content-TYPE" becomes "Content-Type".
  EXPECT_EQ(CanonicalHeaderKey("content-TYPE"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("x-api-key"), "X-Api-Key");
  // A space becomes +, reserved characters are percent-escaped, and é is escaped as its two UTF-8
  // bytes, C3 A9.
  EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

TEST(HTTPClientTls, VerifiesCertificates) {
  testing::TempDir dir;
  const std::string cert = dir.File("cert.pem");
  const std::string key = dir.File("key.pem");
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' >/dev/null 2>&1";
  // std::system returns 0 only when the shell command, and so openssl, exited cleanly.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl must be installed";
  Endpoint<httplib::SSLServer> tls(cert.c_str(), key.c_str());
  tls.answer(200, R"({"success":true,"has_update":false})");
  const std::string url = tls.base("https") + "/check-update";

  auto trusted = HTTPClient(HTTPClientOptions{5s, 1 << 20, cert}).Get(url);
  ASSERT_TRUE(trusted.ok()) << trusted.error().text();
  EXPECT_EQ(*trusted, R"({"success":true,"has_update":false})");

  auto untrusted = HTTPClient(HTTPClientOptions{5s, 1 << 20, ""}).Get(url);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().text().rfind("failed to execute request: ", 0), 0u)
      << untrusted.error().text();
}

}  // namespace
}  // namespace transmuto
