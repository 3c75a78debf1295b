// End-to-end sweeps of a namespaced test LAN.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/scan_command.hpp"
#include "lab/lab.hpp"
#include "scanengine/engine.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::find;
using testing_support::wait_end;

class SweepLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    pinger = &lab.add_host(lab.addr(2), "B8:27:EB:00:00:02");
    tcp_only = &lab.add_host(lab.addr(3), "00:0C:29:00:00:03", {.drop_echo = true});
    refuser = &lab.add_host(lab.addr(4), "00:50:56:00:00:04", {.drop_echo = true});
    silent = &lab.add_host(lab.addr(5), "52:54:00:00:00:05", {.drop_all = true});
    lab.serve_dns({{lab.addr(2), "pi.lab"}});
    lab.listen_tcp(*pinger, {22, 80});
    lab.listen_tcp(*tcp_only, {8000});
  }
  lab::TestLab lab;
  lab::Host *pinger = nullptr, *tcp_only = nullptr, *refuser = nullptr, *silent = nullptr;
};

TEST_F(SweepLab, FindsLiveHostsWithMacsVendorsPortsAndNames) {
  ScanEngine engine;
  const Json started = engine.start("  " + lab.subnet() + " ", nullptr);
  ASSERT_TRUE(started["ok"].get<bool>()) << started.dump();
  EXPECT_EQ(started["total"], 254);
  const ScanState s = wait_end(engine, 120);
  ASSERT_FALSE(s.running);
  EXPECT_EQ(s.subnet, lab.subnet());
  EXPECT_EQ(s.total, 254);
  EXPECT_EQ(s.scanned, 254);
  // The scanner itself, the pinging host, the TCP-only host and the lab's DNS server.
  EXPECT_EQ(s.found, 4) << s.to_json().dump();
  ASSERT_EQ(s.devices.size(), 4u);
  EXPECT_TRUE(find(s, lab.addr(53)));

  const DeviceRecord* self = find(s, lab.scanner_ip());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->sources, std::vector<std::string>{"scan"});

  const DeviceRecord* pi = find(s, lab.addr(2));
  ASSERT_TRUE(pi);
  EXPECT_EQ(pi->mac, "B8:27:EB:00:00:02");
  EXPECT_EQ(pi->vendor, "Raspberry Pi");
  EXPECT_EQ(pi->hostname, "pi.lab");
  EXPECT_EQ(pi->ports, (std::vector<int>{22, 80}));
  EXPECT_EQ(pi->ports_str, "22/SSH, 80/HTTP");
  EXPECT_EQ(pi->type, "Linux / Unix");
  EXPECT_EQ(pi->confidence, 30);
  EXPECT_EQ(pi->evidence, (std::vector<std::string>{"SSH", "MAC vendor: Raspberry Pi", "Hostname: pi.lab"}));

  const DeviceRecord* vm = find(s, lab.addr(3));
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->mac, "00:0C:29:00:00:03");
  EXPECT_EQ(vm->vendor, "VMware");
  EXPECT_EQ(vm->hostname, "");
  EXPECT_EQ(vm->ports, std::vector<int>{8000});
  EXPECT_EQ(vm->ports_str, "8000/Hik-HTTP");
  EXPECT_EQ(vm->type, "Unknown");
  EXPECT_EQ(vm->confidence, 20);

  // The echo's time where an echo came back; none for the host found by TCP.
  ASSERT_TRUE(pi->rtt_ms);
  EXPECT_GT(*pi->rtt_ms, 0.0);
  EXPECT_TRUE(self->rtt_ms);
  EXPECT_FALSE(vm->rtt_ms);
  EXPECT_TRUE(vm->to_json()["rtt_ms"].is_null());
  EXPECT_TRUE(pi->to_json()["rtt_ms"].is_number());

  EXPECT_FALSE(find(s, lab.addr(4)));
  EXPECT_FALSE(find(s, lab.addr(5)));

  // The record's JSON keeps the published key order; finalisation adds the
  // device key and the sightings.
  const Json j = pi->to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ip", "mac", "hostname", "vendor", "ports", "ports_str", "details",
                                            "sources", "type", "confidence", "evidence", "vendor_registry",
                                            "names", "key", "first_seen", "last_seen", "private_mac",
                                            "evidence_codes", "details_codes", "rtt_ms"}));
}

TEST_F(SweepLab, NoPortsOptionLeavesPortsEmpty) {
  ScanEngine engine;
  ASSERT_TRUE(engine.start(lab.addr(2), Json{{"ports", false}, {"snmp", 0}})["ok"].get<bool>());
  const ScanState s = wait_end(engine, 30);
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_TRUE(s.devices[0].ports.empty());
  EXPECT_EQ(s.devices[0].ports_str, "");
  EXPECT_EQ(s.devices[0].details, "");
  EXPECT_EQ(s.devices[0].mac, "B8:27:EB:00:00:02");
}

// The echo's time is taken from the send to the reply: a host that answers
// each echo 50 ms late shows at least that, in the record, its JSON and the
// command line's table.
TEST_F(SweepLab, EchoTimeCoversTheHostsDelay) {
  const std::string ready = lab.tmpdir() + "/slow-echo-ready";
  lab.spawn(*refuser, {"python3", lab::TestLab::script_dir() + "/slow_echo.py", "50", ready});
  ASSERT_TRUE(lab::TestLab::wait_file(ready));
  ScanEngine engine;
  ASSERT_TRUE(engine.start(lab.addr(4), Json{{"ports", false}, {"snmp", false}})["ok"].get<bool>());
  const ScanState s = wait_end(engine, 30);
  ASSERT_EQ(s.devices.size(), 1u);
  ASSERT_TRUE(s.devices[0].rtt_ms);
  EXPECT_GE(*s.devices[0].rtt_ms, 50.0);
  const double shown = s.to_json()["devices"][0]["rtt_ms"].get<double>();
  EXPECT_GE(shown, 50.0);
  EXPECT_DOUBLE_EQ(shown * 10, std::round(shown * 10));  // one decimal
  EXPECT_EQ(app::rtt_cell(s.devices[0]).substr(app::rtt_cell(s.devices[0]).size() - 3), " ms");
}

TEST_F(SweepLab, StopRightAfterStartEndsTheSweepAtOnce) {
  ScanEngine engine;
  ASSERT_TRUE(engine.start(lab.subnet(), nullptr)["ok"].get<bool>());
  engine.stop();
  const ScanState s = wait_end(engine, 10);
  EXPECT_FALSE(s.running);
  EXPECT_LT(s.scanned, s.total);
  // A new scan starts normally afterwards.
  ASSERT_TRUE(engine.start(lab.addr(2), nullptr)["ok"].get<bool>());
  const ScanState again = wait_end(engine, 30);
  EXPECT_EQ(again.scanned, 1);
  EXPECT_EQ(again.found, 1);
}

}  // namespace
}  // namespace corvana::scanengine

namespace corvana::scanengine {
namespace {

TEST_F(SweepLab, ThoroughAndFastFindTheSameHosts) {
  // .3 drops echo and accepts only 8000, the last liveness port; .4 refuses
  // every port; .5 drops everything but answers ARP; the rest is empty.
  std::vector<std::string> found[2];
  for (int thorough = 0; thorough < 2; ++thorough) {
    ScanEngine engine;
    ASSERT_TRUE(engine.start(lab.addr(0) + "/27", Json{{"fast", thorough == 0}, {"ports", false}})["ok"].get<bool>());
    const ScanState s = wait_end(engine, 60);
    ASSERT_FALSE(s.running);
    EXPECT_EQ(s.scanned, 30);
    for (const auto& d : s.devices) found[thorough].push_back(d.ip);
    std::sort(found[thorough].begin(), found[thorough].end());
  }
  const std::vector<std::string> expect = {lab.addr(1), lab.addr(2), lab.addr(3)};
  EXPECT_EQ(found[0], expect);
  EXPECT_EQ(found[1], expect);
}

// Records are built in parallel but published in the order the liveness
// results completed, and `scanned` moves only after the record is out.
// .4 answers echo at once but its record is slow (its reverse lookup takes
// 1.5 s); .5 is live only by TCP (about 0.7 s) and its record is quick.
class OrderLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    lab.add_host(lab.addr(4), "B8:27:EB:00:00:04");
    auto& late = lab.add_host(lab.addr(5), "B8:27:EB:00:00:05", {.drop_echo = true});
    lab.serve_slow_dns({{lab.addr(4), 1.5}});
    lab.listen_tcp(late, {80});
  }
  lab::TestLab lab;
};

TEST_F(OrderLab, PublicationFollowsResultOrderAndScannedFollowsPublication) {
  ScanEngine engine;
  std::vector<std::string> steps;
  engine._observer = [&](const char* step, const std::string& ip, int64_t v) {
    if (std::string(step) == "push" || std::string(step) == "tick")
      steps.push_back(std::string(step) + " " + ip + " " + std::to_string(v));
  };
  ASSERT_TRUE(engine.start(lab.addr(4) + "/31", Json{{"snmp", false}})["ok"].get<bool>());
  const ScanState s = wait_end(engine, 60);
  ASSERT_FALSE(s.running);
  const std::vector<std::string> expect = {"push " + lab.addr(4) + " 1", "tick  1", "push " + lab.addr(5) + " 2",
                                           "tick  2"};
  EXPECT_EQ(steps, expect);
  ASSERT_EQ(s.devices.size(), 2u);
  EXPECT_EQ(s.devices[0].ip, lab.addr(4));
  EXPECT_EQ(s.devices[1].ip, lab.addr(5));
}

// The progress names what the scan does: the sweep, then (after the discovery
// wait) the merge and the save; nothing once it ended. The key comes after the
// others in the JSON form.
TEST_F(OrderLab, ProgressNamesThePhaseWhileItRuns) {
  ScanEngine engine;
  std::vector<std::string> phases;
  engine._observer = [&](const char* step, const std::string&, int64_t) {
    const std::string phase = std::string(step) + " " + engine.progress().phase;
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  };
  ASSERT_TRUE(engine.start(lab.addr(4) + "/31", Json{{"snmp", false}})["ok"].get<bool>());
  EXPECT_EQ(engine.progress().phase, "sweep");
  const ScanState s = wait_end(engine, 60);
  ASSERT_FALSE(s.running);
  EXPECT_EQ(phases, (std::vector<std::string>{"push sweep", "tick sweep", "push sweep", "tick sweep", "merge merge",
                                              "finalize save"}));
  EXPECT_EQ(s.phase, "");
  std::vector<std::string> keys;
  const Json state = s.to_json();  // kept: items() refers into it
  for (const auto& [k, v] : state.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "total", "scanned", "found", "subnet", "devices", "phase"}));
}

TEST_F(OrderLab, StopDuringBuildsPublishesNothingBehindTheHead) {
  ScanEngine engine;
  ASSERT_TRUE(engine.start(lab.addr(4) + "/31", Json{{"snmp", false}})["ok"].get<bool>());
  // At 0.8 s .4's record is still being built (.5's is ready behind it, or
  // nearly). .4 waits for its name lookup, which the stop cuts short: the
  // head is published without a name, within the grace the worker gives it,
  // and nothing behind it is; the scan ends without waiting for the answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  engine.stop();
  const ScanState s = wait_end(engine, 30);
  ASSERT_FALSE(s.running);
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_EQ(s.devices[0].ip, lab.addr(4));
  EXPECT_EQ(s.devices[0].hostname, "");
  EXPECT_EQ(s.scanned, 1);
}

}  // namespace
}  // namespace corvana::scanengine

namespace corvana::scanengine {
namespace {

// A directly connected /20 has four times more addresses than the kernel's
// neighbour table holds by default; the sweep must not overflow it.
TEST(LargeLab, SlashTwentyFindsHostsAtStartMiddleAndEnd) {
  lab::TestLab lab("10.77.0", 20);
  ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
  const std::vector<std::string> hosts = {"10.77.0.2", "10.77.8.1", "10.77.15.254"};
  for (size_t i = 0; i < hosts.size(); ++i) lab.add_host(hosts[i], "B8:27:EB:00:01:0" + std::to_string(i));
  ScanEngine engine;
  ASSERT_EQ(engine.start(lab.subnet(), Json{{"ports", false}, {"snmp", false}})["total"], 4094);
  const ScanState s = wait_end(engine, 240);
  ASSERT_FALSE(s.running);
  EXPECT_EQ(s.scanned, 4094);
  std::vector<std::string> found;
  for (const auto& d : s.devices) {
    found.push_back(d.ip);
    if (d.ip != lab.scanner_ip()) {
      EXPECT_FALSE(d.mac.empty()) << d.ip;
    }
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"10.77.0.1", "10.77.0.2", "10.77.15.254", "10.77.8.1"}));
}

}  // namespace
}  // namespace corvana::scanengine
