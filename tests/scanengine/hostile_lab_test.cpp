// Scans with a hostile or starved neighbourhood: a web server that trickles
// its page a byte a second, and a process with few descriptors to spare.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A stop reaches every wait of a scan, and the scan's threads are gone 1 s
// after it: the process has as many threads as before the start (counted in
// /proc/self/task). The lab's DNS server never answers the reverse name of
// .20 and says NXDOMAIN at once for every other name; .20 and .21 answer echo.
class StopLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    dns_log = lab.tmpdir() + "/dns.log";
    lab.serve_slow_dns({{lab.addr(20), -1}}, dns_log);
    lab.add_host(lab.addr(20), "02:00:00:00:00:20");
    lab.add_host(lab.addr(21), "02:00:00:00:00:21");
  }

  static size_t threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  }

  bool dns_asked(const std::string& name) {
    std::ifstream in(dns_log);
    for (std::string line; std::getline(in, line);)
      if (line == name) return true;
    return false;
  }

  // Starts a scan, waits until `ready` holds (at most 10 s), stops, and checks
  // that the scan ends and leaves no thread behind 1 s after the stop.
  template <typename Ready>
  void stop_when(const std::string& range, const Json& options, Ready ready) {
    // A sanitizer starts a thread of its own along with the process's first
    // one: it is there before the count.
    std::thread([] {}).join();
    const size_t before = threads();
    ScanEngine engine;
    ASSERT_TRUE(engine.start(range, options)["ok"].get<bool>());
    bool reached = false;
    for (int i = 0; i < 1000 && !reached; ++i) {
      reached = ready(engine);
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reached) << "the scan never reached the wait to stop in";
    const auto stopped = std::chrono::steady_clock::now();
    engine.stop();
    ScanState s = engine.progress();
    while (s.running && std::chrono::steady_clock::now() < stopped + std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s = engine.progress();
    }
    const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    std::cout << "stop to the end of the scan: " << latency << " s\n";
    std::this_thread::sleep_until(stopped + std::chrono::seconds(1));
    EXPECT_EQ(threads(), before) << "threads of the stopped scan are still running 1 s after the stop";
    EXPECT_FALSE(engine.progress().running);
    EXPECT_FALSE(wait_end(engine, 60).running);
  }

  lab::TestLab lab;
  std::string dns_log;
};

// The reverse lookup of .20 waits for a server that never answers (the
// resolver's time-out is 30 s): the stop ends it.
TEST_F(StopLab, StopDuringAReverseLookupLeavesNoThread) {
  stop_when(lab.addr(20), Json{{"ports", false}, {"snmp", false}},
            [&](ScanEngine&) { return dns_asked("20.0.77.10.in-addr.arpa"); });
}

// The sweep of .21 is over at once; the worker waits for the listeners' 3 s
// window, which the stop ends.
TEST_F(StopLab, StopDuringTheDiscoveryWindowLeavesNoThread) {
  stop_when(lab.addr(21), Json{{"ports", false}, {"snmp", false}},
            [](ScanEngine& e) { return e.progress().phase == "discovery"; });
}

// Sixteen empty addresses: every check waits for its echo reply (700 ms) when
// the stop comes; the checks and the echo receiver end with it.
TEST_F(StopLab, StopDuringEchoWaitsLeavesNoThread) {
  const auto started = std::chrono::steady_clock::now();
  stop_when(lab.addr(100) + "/28", Json{{"ports", false}, {"snmp", false}}, [&](ScanEngine&) {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300);
  });
}

}  // namespace
}  // namespace corvana::scanengine
