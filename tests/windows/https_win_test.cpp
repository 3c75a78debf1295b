// The usage report's WinHTTP form under Wine, against the loopback HTTPS
// servers that tests/windows/run_process_tests.sh starts (tests/app/
// https_server.py, one per mode), whose test authority the runner adds to the
// certificates that Wine trusts; one server has a certificate nobody trusts.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/usage.hpp"
#include "platform/https.hpp"
#include "platform/platform.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace corvana {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& utf8_path) {
  std::ifstream in(path_from_utf8(utf8_path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One server of the runner: its address and its request log.
struct Server {
  std::string url, log;
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::istringstream in(read_all(log));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<Json> wait_requests(size_t n) const {
    auto got = requests();
    for (int i = 0; i < 200 && got.size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      got = requests();
    }
    return got;
  }
};

Server server(const std::string& mode) {
  const std::string url = platform::env(("CORVANA_TEST_HTTPS_" + mode + "_URL").c_str()).value_or("");
  const std::string log = platform::env(("CORVANA_TEST_HTTPS_" + mode + "_LOG").c_str()).value_or("");
  if (url.empty() || log.empty())
    ADD_FAILURE() << "no " << mode << " server: run this program through tests/windows/run_process_tests.sh";
  return {url, log};
}

// The runner adds its test authority to the certificates that Wine trusts.
class WindowsHttps : public ::testing::Test {};

TEST_F(WindowsHttps, SendsPathQueryAndUserAgent) {
  const Server ok = server("OK");
  const std::string query = app::internal::usage_query("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(query, "v=5.1&id=0123456789abcdef0123456789abcdef&os=win32");
  EXPECT_EQ(app::internal::send_usage_report(ok.url, query), 200);
  const auto got = ok.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["method"], "GET");
  EXPECT_EQ(got[0]["path"], "/api/ping.php");
  EXPECT_EQ(got[0]["query"], query);
  EXPECT_EQ(got[0]["user_agent"], "Corvana/5.1");
}

TEST_F(WindowsHttps, StatusOfErrorsAndRedirectsWhichAreNotFollowed) {
  const Server error = server("ERROR"), redirect = server("REDIRECT");
  EXPECT_EQ(platform::https_get(error.url + "?x=1", "Corvana/5.1", 4), 500);
  EXPECT_EQ(error.requests().size(), 1u);
  EXPECT_EQ(platform::https_get(redirect.url + "?x=1", "Corvana/5.1", 4), 302);
  const auto got = redirect.requests();
  ASSERT_EQ(got.size(), 1u);  // /followed was never asked for
  EXPECT_EQ(got[0]["path"], "/api/ping.php");
}

TEST_F(WindowsHttps, RefusesWhatItShouldNotSend) {
  const Server ok = server("OK"), untrusted = server("UNTRUSTED");
  const size_t before = ok.requests().size();
  // A certificate that no trusted authority signed: the handshake fails, no request is sent.
  EXPECT_EQ(platform::https_get(untrusted.url, "Corvana/5.1", 4), 0);
  EXPECT_TRUE(untrusted.requests().empty());
  std::string plain = ok.url;
  plain.replace(0, 5, "http");
  const char* refused[] = {"", "not an address", "ftp://127.0.0.1/api/ping.php",
                           "https://usage.corvana.invalid/api/ping.php", "https://USAGE.Corvana.INVALID./api/ping.php"};
  EXPECT_EQ(platform::https_get(plain, "Corvana/5.1", 4), 0);
  for (const char* url : refused) EXPECT_EQ(platform::https_get(url, "Corvana/5.1", 4), 0) << url;
  EXPECT_EQ(ok.requests().size(), before);
}

TEST_F(WindowsHttps, SilentServerEndsByTheReadTimeOut) {
  const Server silent = server("SILENT");
  // The server reads the request and never answers: only the read time-out
  // ends the call (else it would wait for an hour).
  EXPECT_EQ(platform::https_get(silent.url, "Corvana/5.1", 2), 0);
  EXPECT_EQ(silent.requests().size(), 1u);
}

// The report as the program sends it: the identifier file in a data folder
// whose name is not ASCII, and the same identifier in the query.
TEST_F(WindowsHttps, ReportCarriesTheIdentifierOfTheDataFolder) {
  const Server ok = server("OK");
  const size_t before = ok.requests().size();
  const fs::path dir = fs::temp_directory_path() / path_from_utf8("Podaci \xc5\xa0ibenik-" + platform::random_hex(4));
  fs::create_directories(dir);
  SetEnvironmentVariableW(L"CORVANA_DATA_DIR", dir.wstring().c_str());
  SetEnvironmentVariableW(L"CORVANA_USAGE_URL", path_from_utf8(ok.url).wstring().c_str());
  app::usage_ping();
  SetEnvironmentVariableW(L"CORVANA_USAGE_URL", nullptr);
  SetEnvironmentVariableW(L"CORVANA_DATA_DIR", nullptr);
  const std::string id = read_all(utf8_of(dir / "Corvana_id.txt"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
  const auto got = ok.requests();
  ASSERT_EQ(got.size(), before + 1);
  EXPECT_EQ(got.back()["query"], "v=5.1&id=" + id + "&os=win32");
}

}  // namespace
}  // namespace corvana
