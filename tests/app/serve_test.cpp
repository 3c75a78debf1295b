// corvana serve: the bridge over HTTP (every method, failures, refusals), the
// static pages with their security headers, and the serve mode's dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/paths.hpp"
#include "app/child.hpp"
#include "app/serve.hpp"
#include "app/serve_process.hpp"
#include "platform/tcp.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::app {
namespace {

using corvana::testing::read_file;
using corvana::testing::ServeProcess;
using corvana::testing::TempDir;

class Serve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new TempDir;
    serve_ = new ServeProcess(data_->path());
  }
  static void TearDownTestSuite() {
    delete serve_;
    delete data_;
  }
  static std::string host() { return "127.0.0.1:" + std::to_string(serve_->port()); }

  static TempDir* data_;
  static ServeProcess* serve_;
};
TempDir* Serve::data_ = nullptr;
ServeProcess* Serve::serve_ = nullptr;

TEST(ServeMetrics, MetricsNeedTheTokenAndTellPresenceByTheTolerantRule) {
  TempDir data;
  testing_support::set_env("CORVANA_DATA_DIR", data.path());
  namespace store = scanengine::store;
  store::init_db();
  // Three runs of a network, 20 minutes apart: the phone missed the last two
  // (40 minutes: gone), the laptop only the last one (asleep, still up).
  const auto device = [](const std::string& mac, const std::string& ip) {
    scanengine::DeviceRecord d;
    d.ip = ip;
    d.mac = mac;
    d.key = mac;
    d.first_seen = d.last_seen = "2026-01-01 10:00:00";
    return d;
  };
  const auto phone = device("AA:00:00:00:00:01", "10.0.0.1"), laptop = device("AA:00:00:00:00:02", "10.0.0.2"),
             pc = device("AA:00:00:00:00:03", "10.0.0.3");
  const std::vector<std::pair<std::string, std::vector<scanengine::DeviceRecord>>> runs = {
      {"-40 minutes", {phone, laptop, pc}}, {"-20 minutes", {laptop, pc}}, {"-0 minutes", {pc}}};
  for (const auto& [ago, devices] : runs) {
    store::RunRecord r;
    r.net = "10.0.0.0/24";
    r.outcome = "finished";
    r.found = static_cast<int64_t>(devices.size());
    const int64_t id = store::save_scan(r.net, devices, {}, {}, r);
    testing_support::sqlite(store::db_path(), "UPDATE runs SET started = datetime('now', 'localtime', '" + ago +
                                                  "'), ended = datetime('now', 'localtime', '" + ago +
                                                  "', '+7 seconds') WHERE id = " + std::to_string(id));
  }
  ServeProcess serve(data.path());
  auto client = serve.client();
  const httplib::Headers host = {{"Host", "127.0.0.1:" + std::to_string(serve.port())}};
  auto refused = client.Get("/metrics", host);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  httplib::Headers wrong = host;
  wrong.emplace("Authorization", "Bearer x" + serve.token());
  EXPECT_EQ(client.Get("/metrics", wrong)->status, 403);
  httplib::Headers bearer = host;
  bearer.emplace("Authorization", "Bearer " + serve.token());
  auto res = client.Get("/metrics", bearer);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const std::string line :
       {"# TYPE corvana_device_up gauge\n",
        "corvana_device_up{network=\"10.0.0.0/24\",key=\"AA:00:00:00:00:01\",ip=\"10.0.0.1\"} 0\n",
        "corvana_device_up{network=\"10.0.0.0/24\",key=\"AA:00:00:00:00:02\",ip=\"10.0.0.2\"} 1\n",
        "corvana_device_up{network=\"10.0.0.0/24\",key=\"AA:00:00:00:00:03\",ip=\"10.0.0.3\"} 1\n",
        "corvana_devices{network=\"10.0.0.0/24\"} 1\n", "corvana_scan_duration_seconds{network=\"10.0.0.0/24\"} 7\n", "corvana_outbox_length 0\n"})
    EXPECT_NE(res->body.find(line), std::string::npos) << line << res->body;
}

TEST_F(Serve, EveryMethodIsReachable) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"get_init", Json::array()},
      {"start_scan", Json::array({"not a range", nullptr})},
      {"stop_scan", Json::array()},
      {"progress", Json::array()},
      {"inventory", Json::array({"10.0.0.0/24"})},
      {"device", Json::array({"10.0.0.0/24", "AA:BB:CC:DD:EE:FF"})},
      {"save_asset", Json::array({"", nullptr})},
      {"get_asset", Json::array({""})},
      {"events", Json::array({""})},
      {"wol", Json::array({""})},
      {"open_url", Json::array({""})},
      {"get_tools", Json::array()},
      {"launch_tool", Json::array({"configtool"})},
      {"export", Json::array({"10.0.0.0/24", "csv"})},
      {"runs", Json::array({"10.0.0.0/24"})},
      {"diff", Json::array({"10.0.0.0/24", nullptr, nullptr})},
      {"export_diff", Json::array({"10.0.0.0/24", nullptr, nullptr})},
      {"alerts", Json::array({""})},
      {"set_alert_rule", Json::array({"10.0.0.0/24", "gone", true})},
      {"presence", Json::array({"10.0.0.0/24", "AA:BB:CC:DD:EE:FF"})},
      {"add_webhook", Json::array({"10.0.0.0/24", "http://127.0.0.1/", "s"})},
      {"webhooks", Json::array({""})},
      {"deliver_webhooks", Json::array()},
      {"assets", Json::array()},
  };
  ASSERT_EQ(calls.size(), Api::method_names().size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& [method, args] = calls[i];
    ASSERT_EQ(method, Api::method_names()[i]);
    auto res = serve_->call(method, args);
    ASSERT_TRUE(res) << method;
    // The method ran: a JSON answer, or its own failure (a method not built
    // yet fails with its name), never a refusal or an unknown method.
    if (res->status == 200) {
      EXPECT_TRUE(Json::accept(res->body)) << method;
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8") << method;
    } else {
      EXPECT_EQ(res->status, 500) << method << ": " << res->body;
      EXPECT_EQ(res->body.rfind(method + ":", 0), 0u) << method << ": " << res->body;
    }
  }
}

TEST_F(Serve, AnswersKeepTheirKeyOrder) {
  auto res = serve_->call("get_init", Json::array());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const Json init = Json::parse(res->body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : init.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"brand", "app", "version", "email", "website", "subnet", "device_types",
                                            "own_addresses"}));
  EXPECT_EQ(init["device_types"].size(), 29u);

  res = serve_->call("start_scan", Json::array({"not a range"}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"x({"ok":false,"error":"Neispravan raspon (npr. 192.168.1.0/24)",)x"
                       R"x("error_code":{"code":"error.bad_range","args":[]}})x");
  res = serve_->call("stop_scan", Json::array());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true})");
}

TEST_F(Serve, FailuresGive500WithTheirDescription) {
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"get_init", Json::array({1}), "get_init: takes 0 argument(s), got 1"},
      // The bridge's fields are not methods.
      {"engine", Json::array(), "unknown method: engine"},
      {"window", Json::array(), "unknown method: window"},
      {"call", Json::array(), "unknown method: call"},
  };
  for (const auto& [method, args, want] : cases) {
    auto res = serve_->call(method, args);
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 500) << method;
    EXPECT_EQ(res->body, want);
  }
  auto res = serve_->client().Post("/api/get_init", {{"X-Corvana-Token", serve_->token()}}, "{\"a\":1}",
                                   "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  res = serve_->client().Post("/api/get_init", {{"X-Corvana-Token", serve_->token()}}, "[1,", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

TEST_F(Serve, RefusesCallsWithoutTheTokenOrFromElsewhere) {
  const std::string token = serve_->token();
  std::string near_miss = token;
  near_miss.back() = near_miss.back() == '0' ? '1' : '0';
  const std::vector<std::pair<std::string, httplib::Headers>> cases = {
      {"no token", {}},
      {"empty token", {{"X-Corvana-Token", ""}}},
      {"wrong token", {{"X-Corvana-Token", near_miss}}},
      {"token prefix", {{"X-Corvana-Token", token.substr(0, 16)}}},
      {"foreign host", {{"X-Corvana-Token", token}, {"Host", "attacker.example:" + std::to_string(serve_->port())}}},
      {"localhost name", {{"X-Corvana-Token", token}, {"Host", "localhost:" + std::to_string(serve_->port())}}},
      {"other port", {{"X-Corvana-Token", token}, {"Host", "127.0.0.1:1"}}},
      {"foreign origin", {{"X-Corvana-Token", token}, {"Origin", "http://attacker.example"}}},
  };
  for (const auto& [name, headers] : cases) {
    auto res = serve_->client().Post("/api/get_init", headers, "[]", "application/json");
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 403) << name;
    EXPECT_EQ(res->body, "forbidden") << name;
  }
  // The page itself is not served to a rebound name either.
  auto res = serve_->client().Get("/", {{"Host", "attacker.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // The server's own origin is fine.
  res = serve_->client().Post("/api/get_init", {{"X-Corvana-Token", token}, {"Origin", "http://" + host()}}, "[]",
                              "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Sends the request head and the start of a body that is never finished, then
// reads what the server answers before it could have read the body: the
// status line, or "" when the server gives no answer (it waits for the body,
// and its read time-out then ends the connection without one).
std::string status_before_the_body(uint16_t port, const std::string& head, const std::string& body_start) {
  auto conn = platform::TcpConnection::connect(0x7F000001, port, 5.0);
  if (!conn) return "no connection";
  if (conn->send_all(head + body_start, 5.0) != platform::IoStatus::kOk) return "send failed";
  std::string answer;
  while (answer.find("\r\n") == std::string::npos) {
    std::string more;
    if (conn->receive(4096, 30.0, &more) != platform::IoStatus::kOk) break;
    answer += more;
  }
  return answer.substr(0, answer.find("\r\n"));
}

// A request head, the first bytes of its body, and the status line it gets.
struct HeadCase {
  const char* what;
  std::string head;
  std::string body_start;
  const char* status;
};

TEST_F(Serve, BridgeBodiesWithoutADeclaredLengthAreRefusedBeforeTheyAreRead) {
  const uint16_t port = static_cast<uint16_t>(serve_->port());
  const std::string host_line = "Host: " + host() + "\r\n";
  const std::string token_line = "X-Corvana-Token: " + serve_->token() + "\r\n";
  const std::string chunk = "10\r\n[1,2,3,4,5,6,7,8\r\n";  // the first chunk of many
  const std::vector<HeadCase> cases = {
      {"chunked without the token", "POST /api/get_init HTTP/1.1\r\n" + host_line + "Transfer-Encoding: chunked\r\n\r\n",
       chunk, "HTTP/1.1 403 Forbidden"},
      {"chunked from a foreign origin",
       "POST /api/get_init HTTP/1.1\r\n" + host_line + token_line +
           "Origin: http://attacker.example\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunk, "HTTP/1.1 403 Forbidden"},
      {"chunked with the token", "POST /api/get_init HTTP/1.1\r\n" + host_line + token_line + "Transfer-Encoding: chunked\r\n\r\n",
       chunk, "HTTP/1.1 411 Length Required"},
      {"no length with the token", "POST /api/get_init HTTP/1.1\r\n" + host_line + token_line + "\r\n", "[1,2,3",
       "HTTP/1.1 411 Length Required"},
      {"declared length over the limit", "POST /api/get_init HTTP/1.1\r\n" + host_line + token_line +
           "Content-Length: 104857600\r\n\r\n", "[1,2,3", "HTTP/1.1 413 Payload Too Large"},
      {"declared length without the token", "POST /api/get_init HTTP/1.1\r\n" + host_line +
           "Content-Length: 1000000\r\n\r\n", "[1,2,3", "HTTP/1.1 403 Forbidden"},
  };
  for (const HeadCase& c : cases) EXPECT_EQ(status_before_the_body(port, c.head, c.body_start), c.status) << c.what;
  // A call with its length declared still works.
  auto res = serve_->client().Post("/api/get_init", {{"X-Corvana-Token", serve_->token()}}, "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Only the bridge takes a body. Every other request with one is refused from
// its head: a method that its path's route does not take gets 405, a page
// request with a body 411 (chunked) or 413 (a declared length).
TEST_F(Serve, BodiesOutsideTheBridgeAreRefusedBeforeTheyAreRead) {
  const uint16_t port = static_cast<uint16_t>(serve_->port());
  const std::string host_line = "Host: " + host() + "\r\n";
  const std::string token_line = "X-Corvana-Token: " + serve_->token() + "\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n", chunk = "10\r\n0123456789abcdef\r\n";
  const std::string big = "Content-Length: 419430400\r\n\r\n";
  const std::vector<HeadCase> cases = {
      {"chunked POST to a page", "POST /index.html HTTP/1.1\r\n" + host_line + chunked, chunk,
       "HTTP/1.1 405 Method Not Allowed"},
      {"chunked POST to a page with the token", "POST /index.html HTTP/1.1\r\n" + host_line + token_line + chunked,
       chunk, "HTTP/1.1 405 Method Not Allowed"},
      {"big POST to a page", "POST / HTTP/1.1\r\n" + host_line + big, "abc", "HTTP/1.1 405 Method Not Allowed"},
      {"chunked POST to a download", "POST /exports/x.csv HTTP/1.1\r\n" + host_line + chunked, chunk,
       "HTTP/1.1 405 Method Not Allowed"},
      {"chunked PUT to the bridge", "PUT /api/get_init HTTP/1.1\r\n" + host_line + token_line + chunked, chunk,
       "HTTP/1.1 405 Method Not Allowed"},
      {"big DELETE of the close call", "DELETE /session/close HTTP/1.1\r\n" + host_line + token_line + big, "abc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"big PATCH to a page", "PATCH /js/bridge.js HTTP/1.1\r\n" + host_line + big, "abc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"chunked GET of a page", "GET / HTTP/1.1\r\n" + host_line + chunked, chunk, "HTTP/1.1 411 Length Required"},
      {"big GET of a page", "GET /index.html HTTP/1.1\r\n" + host_line + big, "abc", "HTTP/1.1 413 Payload Too Large"},
      {"chunked POST to a page from a rebound name", "POST / HTTP/1.1\r\nHost: attacker.example\r\n" + chunked, chunk,
       "HTTP/1.1 403 Forbidden"},
  };
  for (const HeadCase& c : cases) EXPECT_EQ(status_before_the_body(port, c.head, c.body_start), c.status) << c.what;
  auto res = serve_->client().Post("/index.html", "x", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
  res = serve_->client().Get("/api/get_init", {{"X-Corvana-Token", serve_->token()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  EXPECT_EQ(res->get_header_value("Allow"), "POST");
  // A page without a body is served as before.
  res = serve_->client().Get("/", {{"Content-Length", "0"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The peak resident memory of a process, in kB (VmHWM of /proc/PID/status).
long peak_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// 400 MiB sent at a page, chunked and with its length declared, as fast as
// the server takes them: the server reads none of it, its peak memory stays
// where it was, and the pages are still served.
TEST_F(Serve, AFloodOfBodyAtAPageLeavesTheServersMemoryAlone) {
  const pid_t pid = serve_->child().pid();
  const long before = peak_rss_kb(pid);
  ASSERT_GT(before, 0);
  constexpr size_t kPiece = 1 << 20, kTotal = size_t{400} << 20;
  const std::string piece(kPiece, 'x');
  const std::string chunk = "100000\r\n" + piece + "\r\n";  // one chunk of 1 MiB
  const std::string host_line = "Host: " + host() + "\r\n";
  for (const bool declared : {false, true}) {
    auto conn = platform::TcpConnection::connect(0x7F000001, static_cast<uint16_t>(serve_->port()), 5.0);
    ASSERT_TRUE(conn);
    const std::string head = "POST /index.html HTTP/1.1\r\n" + host_line +
                             (declared ? "Content-Length: " + std::to_string(kTotal) + "\r\n\r\n"
                                       : std::string("Transfer-Encoding: chunked\r\n\r\n"));
    size_t sent = 0;
    bool open = conn->send_all(head, 5.0) == platform::IoStatus::kOk;
    for (; open && sent < kTotal; sent += kPiece)
      open = conn->send_all(declared ? piece : chunk, 10.0) == platform::IoStatus::kOk;
    if (open && !declared) (void)conn->send_all("0\r\n\r\n", 5.0);
    // The refusal ends the connection long before the body could have gone through.
    EXPECT_LT(sent, kTotal / 4) << (declared ? "declared" : "chunked");
  }
  const long after = peak_rss_kb(pid);
  EXPECT_LT(after - before, 8 * 1024) << "peak RSS " << before << " kB before, " << after << " kB after";
  auto res = serve_->client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(Serve, ServesThePagesWithAStrictPolicy) {
  auto res = serve_->client().Get(("/?token=" + serve_->token()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, read_file(testing_support::source_dir() + "/web/index.html"));
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string csp = res->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");  // the token stays here

  res = serve_->client().Get("/js/bridge.js");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  for (const char* path : {"/../CMakeLists.txt", "/js/../../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/missing.html",
                           "/js", "/.hidden"}) {
    res = serve_->client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("cmake_minimum_required"), std::string::npos) << path;
  }
}

// A real browser loads the page through the fetch adapter: the page shows
// what get_init gave, under the page's own Content-Security-Policy.
TEST_F(Serve, BrowserShowsThePage) {
  const std::string url = "http://" + host() + "/?token=" + serve_->token();
  corvana::testing::Child browser({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--user-data-dir=" + data_->path() + "/browser", "--virtual-time-budget=5000",
                                   "--dump-dom", url});
  const auto status = browser.wait(60);
  ASSERT_TRUE(status) << "browser did not finish";
  const std::string dom = browser.out();
  EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << dom << browser.err();
  auto init = Json::parse(serve_->call("get_init", Json::array())->body);
  EXPECT_NE(dom.find("<span id=\"app-version\" class=\"version\">" + init["version"].get<std::string>() + "</span>"),
            std::string::npos) << dom;
  EXPECT_NE(dom.find("id=\"about-website\">" + init["website"].get<std::string>() + "</button>"), std::string::npos)
      << dom;
}

// An export in serve mode is kept under exports/ and downloaded from there
// byte for byte; the download needs the token and gives nothing else.
TEST_F(Serve, ExportIsKeptAndDownloadedByteForByte) {
  auto res = serve_->call("export", Json::array({"10.0.0.0/24", "csv"}));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json answer = Json::parse(res->body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "path", "download"}));
  const std::string path = answer["path"];
  const std::string name = std::filesystem::path(path).filename().string();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(data_->path()) / "exports");
  EXPECT_EQ(name.rfind("corvana-10.0.0.0_24-", 0), 0u) << name;
  EXPECT_EQ(answer["download"], "/exports/" + name);

  const std::string address = answer["download"].get<std::string>();
  res = serve_->client().Get((address + "?token=" + serve_->token()).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, read_file(path));
  EXPECT_EQ(res->body.substr(0, 5), "\xEF\xBB\xBFIP");
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"" + name + "\"");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");

  // A second export of the same network keeps the first file.
  auto again = serve_->call("export", Json::array({"10.0.0.0/24", "json"}));
  ASSERT_TRUE(again);
  const std::string json_path = Json::parse(again->body)["path"];
  EXPECT_NE(json_path, path);
  EXPECT_TRUE(std::filesystem::exists(path));
  res = serve_->client().Get((Json::parse(again->body)["download"].get<std::string>() + "?token=" + serve_->token()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, read_file(json_path));
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");

  // Without the token, or with another, nothing; nor anything outside the folder.
  const std::string outside = data_->path() + "/secret.txt";
  std::ofstream(outside) << "secret";
  std::filesystem::create_symlink(outside, data_->path() + "/exports/corvana-link.csv");
  const std::string t = "?token=" + serve_->token();
  const std::vector<std::pair<std::string, int>> refused = {
      {address, 403},
      {address + "?token=" + std::string(serve_->token().size(), '0'), 403},
      {address + "?token=", 403},
      {"/exports/corvana-link.csv" + t, 404},
      {"/exports/..%2Fsecret.txt" + t, 404},
      {"/exports/%2E%2E" + t, 404},
      {"/exports/../secret.txt" + t, 404},
      {"/exports/no-such.csv" + t, 404},
      {"/exports/" + t, 404},
  };
  for (const auto& [target, status] : refused) {
    auto r = serve_->client().Get(target.c_str());
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, status) << target;
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << target;
    EXPECT_FALSE(r->has_header("Content-Disposition")) << target;
  }
}

// The status of an answer, -1 for none (the program has gone).
int status_of(const httplib::Result& r) { return r ? r->status : -1; }

// Served until its page is closed (the Windows desktop's mode): a close call
// of the token holder ends the program once the grace period passed without
// another call; a reload's calls keep it; nobody else can end it.
TEST(ServeUntilClosed, TheTokenHoldersCloseEndsItUnlessAReloadFollows) {
  TempDir data;
  ServeProcess serve(data.path(), {}, {"--until-closed"});
  auto client = serve.client();
  const httplib::Headers with_token = {{"X-Corvana-Token", serve.token()}};
  ASSERT_EQ(status_of(serve.call("get_init", Json::array())), 200);

  // Without the token, or from another origin, a close is refused and changes nothing.
  EXPECT_EQ(status_of(client.Post("/session/close", "", "text/plain")), 403);
  // A token one character off (the first one changed, whatever it was: a
  // token that starts with "0" must not be "changed" into itself).
  std::string wrong = serve.token();
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(status_of(client.Post("/session/close", {{"X-Corvana-Token", wrong}}, "", "text/plain")), 403);
  httplib::Headers foreign = with_token;
  foreign.emplace("Origin", "http://evil.example");
  EXPECT_EQ(status_of(client.Post("/session/close", foreign, "", "text/plain")), 403);

  // A reload: the old page's close, then the new page's first call.
  ASSERT_EQ(status_of(client.Post("/session/close", with_token, "", "text/plain")), 204);
  ASSERT_EQ(status_of(serve.call("get_init", Json::array())), 200);
  EXPECT_FALSE(serve.child().wait(5)) << "a reload ended the program";
  ASSERT_EQ(status_of(serve.call("progress", Json::array())), 200);

  // The page closed for good.
  ASSERT_EQ(status_of(client.Post("/session/close", with_token, "", "text/plain")), 204);
  EXPECT_EQ(serve.child().wait(20), 0);
}

TEST(ServeUntilClosed, PlainServeOutlivesItsPage) {
  TempDir data;
  ServeProcess serve(data.path());
  ASSERT_EQ(status_of(serve.client().Post("/session/close", {{"X-Corvana-Token", serve.token()}}, "", "text/plain")), 204);
  EXPECT_FALSE(serve.child().wait(5));
  EXPECT_EQ(status_of(serve.call("progress", Json::array())), 200);
}

TEST(ServeHost, ExportPathStaysInExportsAndDownloadsOnlyFromThere) {
  TempDir data;
  ServeHost host(data.path());
  const std::string exports = data.path() + "/exports";
  const auto path = host.export_path("10.77.0.0/24", "corvana.csv", {"CSV (*.csv)"});
  ASSERT_TRUE(path);
  EXPECT_TRUE(std::filesystem::is_directory(exports));
  const std::string name = std::filesystem::path(*path).filename().string();
  EXPECT_EQ(std::filesystem::path(*path).parent_path(), std::filesystem::path(exports));
  EXPECT_EQ(name.rfind("corvana-10.77.0.0_24-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".csv");
  EXPECT_EQ(host.download_address(*path), "/exports/" + name);
  // The name is taken: the next export in the same second gets its own.
  std::ofstream(*path) << "x";
  const auto second = host.export_path("10.77.0.0/24", "corvana.csv", {});
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *path);
  EXPECT_EQ(std::filesystem::path(*second).parent_path(), std::filesystem::path(exports));
  // A network that would lead elsewhere stays in the folder.
  const auto steered = host.export_path("../../../tmp/x", "corvana.csv", {});
  ASSERT_TRUE(steered);
  EXPECT_EQ(std::filesystem::path(*steered).parent_path(), std::filesystem::path(exports));
  // Only plain names in the folder itself are offered for download.
  for (const std::string& other : {data.path() + "/corvana.csv", exports + "/sub/corvana.csv",
                                   exports + "/corvana a.csv", exports + "/corvana-\xc5\xbe.csv", std::string("corvana.csv")})
    EXPECT_EQ(host.download_address(other), "") << other;
}

TEST(ServeHost, SaveDialogWritesIntoExportsAndOpenIsCancelled) {
  TempDir data;
  ServeHost host(data.path());
  const std::string exports = data.path() + "/exports";
  EXPECT_EQ(host.save_dialog("corvana.csv", {"CSV (*.csv)"}), exports + "/corvana.csv");
  EXPECT_TRUE(std::filesystem::is_directory(exports));
  // The proposed name cannot lead out of the folder.
  EXPECT_EQ(host.save_dialog("../../etc/corvana.JSON", {"JSON (*.JSON)"}), exports + "/corvana.JSON");
  EXPECT_EQ(host.save_dialog("..", {}), exports + "/export");
  EXPECT_EQ(host.open_dialog({"Program (*.exe)"}), std::nullopt);

  // A data directory in which the folder cannot be made: the dialog fails.
  ServeHost broken(data.path() + "/exports/corvana.csv/below-a-file");
  std::ofstream(exports + "/corvana.csv") << "x";
  EXPECT_THROW(broken.save_dialog("corvana.csv", {}), DialogError);
}

}  // namespace
}  // namespace corvana::app
