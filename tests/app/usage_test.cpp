// The usage report and the installation identifier: the identifier file's
// cases, and real reports to a loopback HTTPS server, from the functions and
// from the program's start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/child.hpp"
#include "app/https_fixture.hpp"
#include "app/serve_process.hpp"
#include "app/usage.hpp"

namespace corvana::app {
namespace {

using corvana::testing::HttpsServer;
using corvana::testing::read_file;
using corvana::testing::ServeProcess;
using corvana::testing::TempDir;

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::regex kHex32("^[0-9a-f]{32}$");

TEST(AnonId, FirstCallMakesTheFileAndLaterCallsKeepIt) {
  TempDir dir;
  const std::string id = internal::anon_id_in(dir.path());
  EXPECT_TRUE(std::regex_match(id, kHex32)) << id;
  EXPECT_EQ(read_file(dir.path() + "/Corvana_id.txt"), id);  // no line end
  EXPECT_EQ(internal::anon_id_in(dir.path()), id);
  TempDir other;
  EXPECT_NE(internal::anon_id_in(other.path()), id);
}

TEST(AnonId, FileCases) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"line end is dropped", "0123456789abcdef0123456789abcdef\r\n", "0123456789abcdef0123456789abcdef"},
      {"anything is kept as it is", "  Not Hex at all \t", "Not Hex at all"},
      {"an empty file gives the empty id", "", ""},
      {"invalid UTF-8 gives anon", "ab\xff\xfe", "anon"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write(dir.path() + "/Corvana_id.txt", c.content);
    EXPECT_EQ(internal::anon_id_in(dir.path()), c.want) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/Corvana_id.txt"), c.content) << c.name << ": the file must stay unchanged";
  }
}

TEST(AnonId, UnreadableDataFolderGivesAnon) {
  TempDir dir;
  // A data "folder" below a plain file can be neither read nor written, also by root.
  write(dir.path() + "/plain", "x");
  EXPECT_EQ(internal::anon_id_in(dir.path() + "/plain"), "anon");
  EXPECT_EQ(internal::anon_id_in(dir.path() + "/missing/deeper"), "anon");
  // The name taken by a folder: cannot be read as a file nor replaced.
  std::filesystem::create_directory(dir.path() + "/taken");
  std::filesystem::create_directory(dir.path() + "/taken/Corvana_id.txt");
  EXPECT_EQ(internal::anon_id_in(dir.path() + "/taken"), "anon");
}

// Links planted at the identifier's name: never read (the target's content
// would go out as the identifier), replaced by a private file of its own; the
// target is neither made nor changed. A data folder that other users may
// write gives "anon" and gets no file.
TEST(AnonId, LinksAreReplacedAndSharedFoldersRefused) {
  TempDir dir;
  const std::string target = dir.path() + "/secret", nowhere = dir.path() + "/nowhere";
  write(target, "0123456789abcdef0123456789abcdef");
  for (const std::string& points_to : {target, nowhere}) {
    TempDir data;
    const std::string file = data.path() + "/Corvana_id.txt";
    std::filesystem::create_symlink(points_to, file);
    const std::string id = internal::anon_id_in(data.path());
    EXPECT_TRUE(std::regex_match(id, kHex32)) << id;
    EXPECT_NE(id, "0123456789abcdef0123456789abcdef") << points_to;
    struct stat st{};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << points_to;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << points_to;
    EXPECT_EQ(read_file(file), id);
  }
  EXPECT_EQ(read_file(target), "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
  for (const auto& [mode, owner] : {std::pair{0777, 0}, std::pair{0770, 0}, std::pair{0700, 65534}}) {
    TempDir data;
    ::chmod(data.path().c_str(), static_cast<mode_t>(mode));
    ASSERT_EQ(::chown(data.path().c_str(), static_cast<uid_t>(owner), 0), 0);
    EXPECT_EQ(internal::anon_id_in(data.path()), "anon") << std::oct << mode << " " << std::dec << owner;
    EXPECT_FALSE(std::filesystem::exists(data.path() + "/Corvana_id.txt"));
  }
}

TEST(UsageQuery, KeysInOrderAndFormEncoded) {
  EXPECT_EQ(internal::usage_query("0123456789abcdef0123456789abcdef"),
            "v=5.1&id=0123456789abcdef0123456789abcdef&os=linux");
  EXPECT_EQ(internal::usage_query("a b&c=d/é"), "v=5.1&id=a+b%26c%3Dd%2F%C3%A9&os=linux");
  EXPECT_EQ(internal::usage_query(""), "v=5.1&id=&os=linux");
}

class UsageReport : public ::testing::Test {
 protected:
  static void trust(const HttpsServer& server) { ::setenv("SSL_CERT_FILE", server.cert_file().c_str(), 1); }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_F(UsageReport, SendsPathQueryAndUserAgent) {
  HttpsServer server("ok");
  trust(server);
  const std::string query = internal::usage_query("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(internal::send_usage_report(server.url(), query), 200);
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);  // exactly one attempt
  EXPECT_EQ(got[0]["method"], "GET");
  EXPECT_EQ(got[0]["path"], "/api/ping.php");
  EXPECT_EQ(got[0]["query"], query);
  EXPECT_EQ(got[0]["user_agent"], "Corvana/5.1");
}

TEST_F(UsageReport, RefusesWhatItShouldNotSend) {
  HttpsServer server("ok");
  trust(server);
  const std::string query = internal::usage_query("x");
  // An untrusted certificate, plain HTTP and the reserved .invalid name send nothing.
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(internal::send_usage_report(server.url(), query), 0);
  trust(server);
  std::string plain = server.url();
  plain.replace(0, 5, "http");
  EXPECT_EQ(internal::send_usage_report(plain, query), 0);
  EXPECT_EQ(internal::send_usage_report("https://usage.corvana.invalid/api/ping.php", query), 0);
  EXPECT_EQ(internal::send_usage_report("https://USAGE.Corvana.INVALID./api/ping.php", query), 0);
  EXPECT_EQ(internal::send_usage_report("", query), 0);
  // The untrusted attempt reached the server's TLS layer at most: no request was read.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UsageReport, RedirectIsNotFollowed) {
  HttpsServer server("redirect");
  trust(server);
  EXPECT_EQ(internal::send_usage_report(server.url(), internal::usage_query("x")), 302);
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"], "/api/ping.php");
}

TEST_F(UsageReport, ErrorStatusAndSilentServerEndQuietly) {
  HttpsServer error("error");
  trust(error);
  EXPECT_EQ(internal::send_usage_report(error.url(), internal::usage_query("x")), 500);
  EXPECT_EQ(error.requests().size(), 1u);

  HttpsServer silent("silent");
  trust(silent);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(internal::send_usage_report(silent.url(), internal::usage_query("x")), 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(silent.requests().size(), 1u);
  EXPECT_GE(took, 3.5);  // the 4-second read time-out ended it, not an error
  EXPECT_LT(took, 15.0);
}

// The program's start sends one report with the identifier of its data
// directory; the same identifier at the next start.
TEST_F(UsageReport, EveryStartReportsTheSameIdentifier) {
  HttpsServer server("ok");
  TempDir data;
  for (int start = 1; start <= 2; ++start) {
    ServeProcess serve(data.path(), {{"CORVANA_USAGE_URL", server.url()}, {"SSL_CERT_FILE", server.cert_file()}});
    const auto got = server.wait_requests(start, 10);
    ASSERT_EQ(got.size(), static_cast<size_t>(start));
    const std::string id = read_file(data.path() + "/Corvana_id.txt");
    EXPECT_TRUE(std::regex_match(id, kHex32)) << id;
    EXPECT_EQ(got.back()["query"], "v=5.1&id=" + id + "&os=linux");
    EXPECT_EQ(got.back()["user_agent"], "Corvana/5.1");
  }
}

TEST_F(UsageReport, FailingOrDisabledReportChangesNothing) {
  for (const std::string mode : {"error", "silent", "disabled"}) {
    HttpsServer server(mode == "disabled" ? "ok" : mode);
    TempDir data;
    ServeProcess serve(data.path(), {{"CORVANA_USAGE_URL", mode == "disabled" ? "" : server.url()},
                                     {"SSL_CERT_FILE", server.cert_file()}});
    if (mode != "disabled") {
      EXPECT_EQ(server.wait_requests(1, 10).size(), 1u) << mode;
    }
    // While the report fails or hangs, the program answers as usual.
    auto res = serve.call("get_init", Json::array());
    ASSERT_TRUE(res) << mode;
    EXPECT_EQ(res->status, 200) << mode;
    EXPECT_EQ(Json::parse(res->body)["app"], "Corvana") << mode;
    if (mode == "disabled") {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

}  // namespace
}  // namespace corvana::app
