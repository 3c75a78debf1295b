// Scans with a hostile or starved neighbourhood: a web server that trickles
// its page a byte a second, and a process with few descriptors to spare.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "discovery/probes/http_title.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "scanengine/engine.hpp"
#include "support/paths.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::wait_end;

class HostileLab : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1); }
  lab::TestLab lab;
};

// The title probe of .20 reads a page that comes a byte a second (a minute of
// it). A stop while it reads ends the scan at once: the probe returns what
// arrived, the record is published with it, and the scan is stored. The limit
// of 10 s only tells an ended scan from one that waits for the page.
TEST_F(HostileLab, StopDuringATricklingProbeEndsTheScan) {
  auto& web = lab.add_host(lab.addr(20), "02:00:00:00:00:20");
  const std::string rest = "\r\n<title>" + std::string(60, 'x') + "</title>";
  lab::Fixture fx(lab, web,
                  {{"tcp",
                    {{{"ip", web.ip},
                      {"port", 80},
                      {"mode", "trickle"},
                      {"answer", lab::hex("HTTP/1.0 200 OK\r\nServer: Trickle\r\n")},
                      {"rest", lab::hex(rest)}}}}});
  ScanEngine engine;
  ASSERT_TRUE(engine.start(web.ip, Json{{"snmp", false}})["ok"].get<bool>());
  // Wait until the title probe's request is in and the headers went out.
  const std::string request = discovery::http_title_request(web.ip);
  bool reading = false;
  for (int i = 0; i < 200 && !reading; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto reqs = fx.requests(80);
    reading = std::find(reqs.begin(), reqs.end(), request) != reqs.end();
  }
  ASSERT_TRUE(reading);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto stopped = std::chrono::steady_clock::now();
  engine.stop();
  const ScanState s = wait_end(engine, 10);
  const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  std::cout << "stop to the end of the scan: " << latency << " s\n";
  ASSERT_FALSE(s.running);
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_EQ(s.devices[0].ip, web.ip);
  EXPECT_EQ(s.devices[0].details, "Trickle");
  EXPECT_TRUE(s.devices[0].key.has_value());  // finalised: stored
  EXPECT_EQ(engine.last_failure(), "");
}

// `corvana scan --thorough` under a limit of 256 open files (soft and hard):
// 128 checks at once want some 1,280 sockets, the port scans hundreds more.
// Hosts found only by TCP (echo dropped) are spread over the range; each
// must be found, however short of descriptors the checks run.
TEST_F(HostileLab, LowOpenFileLimitStillFindsEveryLiveHost) {
  std::vector<std::string> expect = {lab.scanner_ip()};
  for (int last : {10, 40, 70, 100, 130, 160, 190, 220, 250}) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02X", last);
    auto& h = lab.add_host(lab.addr(last), mac, {.drop_echo = last % 20 != 0});
    lab.listen_tcp(h, {22, 8000});
    expect.push_back(h.ip);
  }
  std::sort(expect.begin(), expect.end());
  const std::string cmd = "prlimit --nofile=256:256 " + testing_support::binary_path() + " scan " + lab.subnet() +
                          " --thorough --no-snmp --json 2>/dev/null";
  testing_support::check_command(cmd);
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  std::array<char, 4096> buf;
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  const Json state = Json::parse(out);
  std::vector<std::string> found;
  for (const Json& d : state["devices"]) found.push_back(d["ip"].get<std::string>());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expect);
  EXPECT_EQ(state["scanned"], 254);
}

}  // namespace
}  // namespace corvana::scanengine
