// The engine's own logic over a scripted network (support/fake_network.hpp):
// the order records are published in, progress, the record builds side by
// side and their budget, the stop in each phase, the store failing under a
// scan, and what a stopped scan leaves of the stored inventory. No privilege
// and no packet; the store is a real SQLite file in a folder of the case's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/fake_network.hpp"
#include "support/run.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::FakeNetwork;
using testing_support::TempDir;
using testing_support::wait_end;
using Clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

const Json kOptions = {{"snmp", false}};

class EngineFake : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANA_DATA_DIR", dir.str().c_str(), 1); }

  FakeNetwork::Host host(int after_ms, int build_ms, const std::string& mac = "") {
    FakeNetwork::Host h;
    h.answer_after = ms(after_ms);
    h.build_time = ms(build_ms);
    h.mac = mac;
    return h;
  }
  FakeNetwork::Host silent(int after_ms) {
    FakeNetwork::Host h;
    h.alive = false;
    h.answer_after = ms(after_ms);
    return h;
  }

  // Runs a scan to its end (at most 20 s).
  ScanState scan(ScanEngine& engine, const std::string& range, const Json& options = kOptions) {
    EXPECT_TRUE(engine.start(range, options)["ok"].get<bool>());
    return wait_end(engine, 20);
  }

  static size_t threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  }

  TempDir dir;
  FakeNetwork net;
};

std::vector<std::string> ips(const ScanState& s) {
  std::vector<std::string> out;
  for (const DeviceRecord& d : s.devices) out.push_back(d.ip);
  return out;
}

// The sweep's answers come in an order of their own and the builds of the
// live hosts end in yet another: every record is published in answer order,
// and `scanned` moves past a live host's answer only once its record is out.
TEST_F(EngineFake, RecordsArePublishedInAnswerOrderWhileBuildsEndOutOfOrder) {
  FakeNetwork::Host first = host(0, 150, "02:00:00:00:00:01");
  first.ports = {22, 80};
  first.name = "first.lan";
  first.details = "SSH-2.0-OpenSSH_9.2";
  first.rtt_ms = 1.5;
  net.script("10.0.0.1", first);
  net.script("10.0.0.4", silent(10));
  net.script("10.0.0.2", host(20, 0));
  net.script("10.0.0.5", host(30, 0));
  net.script("10.0.0.3", host(40, 60));
  net.script("10.0.0.6", silent(50));

  std::mutex mu;
  std::vector<std::string> seen;
  ScanEngine engine(net);
  engine._observer = [&](const char* step, const std::string& ip, int64_t value) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(std::string(step) + " " + ip + " " + std::to_string(value));
  };
  const ScanState s = scan(engine, "10.0.0.0/29");

  ASSERT_FALSE(s.running);
  const std::vector<std::string> expected = {
      "push 10.0.0.1 1", "tick  1", "tick  2", "push 10.0.0.2 2", "tick  3", "push 10.0.0.5 3", "tick  4",
      "push 10.0.0.3 4", "tick  5", "tick  6", "merge  4",        "finalize  4"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ips(s), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.5", "10.0.0.3"}));
  // The builds did end out of that order.
  EXPECT_EQ(net.builds_ended(), (std::vector<std::string>{"10.0.0.2", "10.0.0.5", "10.0.0.3", "10.0.0.1"}));
  EXPECT_EQ(s.scanned, 6);
  EXPECT_EQ(s.total, 6);
  EXPECT_EQ(s.found, 4);
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(engine.last_failure(), "");

  const DeviceRecord& r = s.devices.front();
  EXPECT_EQ(r.mac, "02:00:00:00:00:01");
  EXPECT_EQ(r.hostname, "first.lan");
  EXPECT_EQ(r.ports_str, "22/SSH, 80/HTTP");
  EXPECT_EQ(r.details, "SSH-2.0-OpenSSH_9.2");
  EXPECT_EQ(r.rtt_ms, 1.5);
  EXPECT_EQ(r.sources, std::vector<std::string>{"scan"});
  EXPECT_FALSE(r.type.empty());

  // Each address was checked once; each live one built once, the silent never.
  for (int i = 1; i <= 6; ++i) {
    const std::string ip = "10.0.0." + std::to_string(i);
    const bool live = i != 4 && i != 6;
    EXPECT_EQ(net.asked("sweep", ip), 1) << ip;
    EXPECT_EQ(net.asked("name", ip), live ? 1 : 0) << ip;
    EXPECT_EQ(net.asked("ports", ip), live ? 1 : 0) << ip;
    EXPECT_EQ(net.asked("names", ip), live ? 1 : 0) << ip;
  }
  // Without a port scan and without the extra names, neither is asked for.
  net.script("10.0.0.1", host(0, 0));
  scan(engine, "10.0.0.1", Json{{"snmp", false}, {"ports", false}, {"extra_names", false}});
  EXPECT_EQ(net.asked("ports", "10.0.0.1"), 1);
  EXPECT_EQ(net.asked("names", "10.0.0.1"), 1);
  EXPECT_EQ(net.asked("name", "10.0.0.1"), 2);
}

// Progress while the head's build is still under way: later answers are
// already in, but neither `scanned` nor the published list moves past it.
TEST_F(EngineFake, ProgressWaitsForTheHeadRecord) {
  net.script("10.0.0.1", host(0, 1000));
  for (int i = 2; i <= 6; ++i) net.script("10.0.0." + std::to_string(i), host(0, 0));
  ScanEngine engine(net);
  ASSERT_TRUE(engine.start("10.0.0.0/29", kOptions)["ok"].get<bool>());
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (net.builds_ended().size() < 5 && Clock::now() < until) std::this_thread::sleep_for(ms(5));
  ASSERT_EQ(net.builds_ended().size(), 5u);
  const ScanState mid = engine.progress();
  EXPECT_TRUE(mid.running);
  EXPECT_EQ(mid.scanned, 0);
  EXPECT_TRUE(mid.devices.empty());
  const ScanState s = wait_end(engine, 20);
  EXPECT_EQ(s.scanned, 6);
  EXPECT_EQ(ips(s).front(), "10.0.0.1");
}

// Many live hosts: their builds run side by side, never more than sixteen.
TEST_F(EngineFake, BuildsRunSideBySideUpToSixteen) {
  for (int i = 1; i <= 40; ++i) net.script("10.0.0." + std::to_string(i), host(0, 100));
  ScanEngine engine(net);
  const ScanState s = scan(engine, "10.0.0.0/26");
  EXPECT_EQ(s.found, 40);
  EXPECT_EQ(s.scanned, 62);
  EXPECT_GT(net.peak_builds(), 1);
  EXPECT_LE(net.peak_builds(), 16);
}

// The names questions of many live hosts are open at once, not one per
// build: every host is asked as the sweep finds it, the answers come in an
// order of their own and each is taken into its own host's record, and a
// host that never answers waits out its own time without holding the others'
// answers.
TEST_F(EngineFake, NamesOfManyHostsAreAskedAtOnceAndMatchedToTheirHosts) {
  net.names_wait = ms(1500);
  for (int i = 1; i <= 40; ++i) {
    FakeNetwork::Host h = host(0, 0);
    h.names.mdns = "h" + std::to_string(i) + ".local";
    h.names.netbios = "H" + std::to_string(i);
    h.names_after = ms((41 - i) * 20);  // the last found answers first
    h.names_silent = i == 1;
    net.script("10.0.0." + std::to_string(i), h);
  }
  ScanEngine engine(net);
  const ScanState s = scan(engine, "10.0.0.0/26");
  ASSERT_EQ(s.found, 40);
  for (int i = 1; i <= 40; ++i) {
    const std::string ip = "10.0.0." + std::to_string(i);
    SCOPED_TRACE(ip);
    EXPECT_EQ(net.asked("names", ip), 1);
    const DeviceRecord* r = testing_support::find(s, ip);
    ASSERT_TRUE(r);
    if (i == 1) {
      EXPECT_EQ(r->hostname, "");
      EXPECT_TRUE(r->names.empty());
      continue;
    }
    EXPECT_EQ(r->hostname, "h" + std::to_string(i) + ".local");
    ASSERT_EQ(r->names.size(), 2u);
    EXPECT_EQ(r->names[1].name, "H" + std::to_string(i));
  }
  // More questions were open at once than builds may run.
  EXPECT_GT(net.peak_names_open(), 16);
  const std::vector<std::string> answered = net.names_answered();
  ASSERT_EQ(answered.size(), 40u);
  EXPECT_EQ(answered.front(), "10.0.0.40");
  EXPECT_EQ(answered.back(), "10.0.0.1");
}

// A build that stalls is cut at the record budget: the scan goes on and the
// record is published with what the build had, and, being cut short, a
// known device keeps its stored verdict. A build within its budget is a new
// finding.
TEST_F(EngineFake, AStalledBuildIsCutAtTheBudgetAndKeepsTheStoredVerdict) {
  FakeNetwork::Host cam = host(0, 0, "02:00:00:00:00:07");
  cam.ports = {80, 554};
  cam.details = "Network Camera";
  net.script("10.0.0.7", cam);
  net.script("10.0.0.8", host(0, 0, "02:00:00:00:00:08"));
  ScanEngine engine(net);
  const ScanState before = scan(engine, "10.0.0.7-8");
  ASSERT_EQ(before.found, 2);
  const DeviceRecord& stored = *testing_support::find(before, "10.0.0.7");
  ASSERT_FALSE(stored.not_rechecked);
  ASSERT_EQ(stored.details, "Network Camera");

  // Short only now, so that the whole first build cannot be cut on a slow run.
  engine._record_budget = ms(200);
  cam.stall = true;
  cam.ports = {};
  net.script("10.0.0.7", cam);
  const ScanState s = scan(engine, "10.0.0.7-8");
  EXPECT_FALSE(s.running);  // the budget ended the stall
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(s.scanned, 2);
  const DeviceRecord* cut = testing_support::find(s, "10.0.0.7");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->not_rechecked);
  EXPECT_EQ(cut->type, stored.type);
  EXPECT_EQ(cut->details, "Network Camera");
  const DeviceRecord* whole = testing_support::find(s, "10.0.0.8");
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->not_rechecked);
}

// A stop ends the scan well within a second (the engine promises half of
// one; the bound leaves room for a loaded machine) in each phase: while the
// sweep waits, while the head's build stalls, while the listeners listen. The
// scan's threads are gone with it, and it is told as stopped.
TEST_F(EngineFake, StopEndsEachPhaseAndLeavesNoThread) {
  struct Case {
    const char* phase;
    bool swept;  // every address was handled when the stop came
    std::function<void(FakeNetwork&)> arrange;
    std::function<bool(ScanEngine&, FakeNetwork&)> ready;
  };
  const std::vector<Case> cases = {
      {"sweep", false, [](FakeNetwork& n) { n.stall_sweep = true; },
       [](ScanEngine& e, FakeNetwork&) { return e.progress().phase == "sweep"; }},
      {"build", false,
       [](FakeNetwork& n) {
         FakeNetwork::Host h;
         h.stall = true;
         n.script("10.0.0.1", h);
       },
       [](ScanEngine&, FakeNetwork& n) { return n.asked("name", "10.0.0.1") == 1; }},
      {"discovery", true,
       [](FakeNetwork& n) {
         n.script("10.0.0.1", FakeNetwork::Host{});
         n.listener("mssql", SourceAnswers{}, ms(0), true);
       },
       [](ScanEngine& e, FakeNetwork&) { return e.progress().phase == "discovery"; }},
  };
  std::thread([] {}).join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    FakeNetwork fake;
    c.arrange(fake);
    const size_t before = threads();
    {
      ScanEngine engine(fake);
      engine._record_budget = std::chrono::minutes(1);
      ASSERT_TRUE(engine.start("10.0.0.1/30", kOptions)["ok"].get<bool>());
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (!c.ready(engine, fake) && Clock::now() < until) std::this_thread::sleep_for(ms(5));
      ASSERT_TRUE(c.ready(engine, fake));
      std::this_thread::sleep_for(ms(50));
      const auto stopped = Clock::now();
      engine.stop();
      const ScanState s = wait_end(engine, 5);
      const double latency = std::chrono::duration<double>(Clock::now() - stopped).count();
      std::cout << c.phase << ": stop to the end of the scan " << latency << " s\n";
      EXPECT_LT(latency, 1.0);
      EXPECT_FALSE(s.running);
      EXPECT_TRUE(s.stopped);
      EXPECT_EQ(s.scanned == s.total, c.swept);
    }
    EXPECT_EQ(threads(), before);
  }
}

// The store fails as the scan is finalised (its database file gone, a
// folder in its place): the scan ends, tells why, and keeps the records it
// published; the next scan stores again.
TEST_F(EngineFake, AStoreFailureIsToldAndThePublishedRecordsStay) {
  net.script("10.0.0.1", host(0, 0, "02:00:00:00:00:01"));
  net.script("10.0.0.2", host(5, 0, "02:00:00:00:00:02"));
  ScanEngine engine(net);
  const std::filesystem::path db = dir.path() / store::DB_FILE;
  const std::filesystem::path aside = dir.path() / "aside.db";
  engine._observer = [&](const char* step, const std::string&, int64_t) {
    if (std::string(step) != "finalize") return;
    std::filesystem::rename(db, aside);
    std::filesystem::create_directory(db);
  };
  const ScanState s = scan(engine, "10.0.0.0/30");
  EXPECT_FALSE(s.running);
  EXPECT_EQ(ips(s), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_NE(engine.last_failure(), "");
  std::filesystem::remove(db);
  std::filesystem::rename(aside, db);
  EXPECT_TRUE(store::load_inventory("10.0.0.0/30").empty());

  engine._observer = nullptr;
  scan(engine, "10.0.0.0/30");
  EXPECT_EQ(engine.last_failure(), "");
  EXPECT_EQ(store::load_inventory("10.0.0.0/30").size(), 2u);
}

// One scan at a time: a second start while one runs is refused and changes
// nothing of the running scan.
TEST_F(EngineFake, ASecondStartIsRefusedWhileAScanRuns) {
  net.stall_sweep = true;
  ScanEngine engine(net);
  ASSERT_TRUE(engine.start("10.0.0.0/29", kOptions)["ok"].get<bool>());
  EXPECT_EQ(engine.start("10.0.1.0/24", kOptions), (Json{{"ok", false}, {"error", "Skeniranje vec traje"}}));
  const ScanState s = engine.progress();
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.subnet, "10.0.0.0/29");
  EXPECT_EQ(s.total, 6);
  engine.stop();
  EXPECT_FALSE(wait_end(engine, 5).running);
  EXPECT_TRUE(engine.start("10.0.0.0/29", kOptions)["ok"].get<bool>());
  engine.stop();
}

// A stopped scan marks as gone only stored devices whose addresses it
// checked: one it never reached stays online, one checked and silent is
// offline.
TEST_F(EngineFake, AStoppedScanDoesNotMarkUnvisitedDevicesGone) {
  for (int i = 1; i <= 3; ++i) net.script("10.0.0." + std::to_string(i), host(0, 0, "02:00:00:00:00:0" + std::to_string(i)));
  ScanEngine engine(net);
  ASSERT_EQ(scan(engine, "10.0.0.0/29").found, 3);

  // Now .1 answers, .2 is silent, and the sweep never gets to .3.
  net.script("10.0.0.2", silent(0));
  net.script("10.0.0.3", silent(60000));
  for (int i : {4, 5, 6}) net.script("10.0.0." + std::to_string(i), silent(60000));
  ASSERT_TRUE(engine.start("10.0.0.0/29", kOptions)["ok"].get<bool>());
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (engine.progress().scanned < 2 && Clock::now() < until) std::this_thread::sleep_for(ms(5));
  engine.stop();
  const ScanState s = wait_end(engine, 5);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.scanned, 2);
  const auto rows = store::load_inventory("10.0.0.0/29");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.find("02:00:00:00:00:01")->online, 1);
  EXPECT_EQ(rows.find("02:00:00:00:00:02")->online, 0);
  EXPECT_EQ(rows.find("02:00:00:00:00:03")->online, 1);
}

}  // namespace
}  // namespace corvana::scanengine
