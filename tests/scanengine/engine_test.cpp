/*
 * Checks the ScanEngine's start, progress and stop rules and the parsing of ScanOptions. An engine
 * refuses bad ranges and leaves its idle state as it was. While a scan runs, a second start is
 * refused, and the running scan's state stays in place. When several threads call start at once,
 * only one of them gets ok. ScanOptions::from_json reads each feature flag by JSON truth and holds
 * the sweep rate to its bounds. Every engine test points the data directory at a temporary folder
 * named by process id and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "scanengine/engine.hpp"

namespace corvana::scanengine {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run side by side from sharing
    // one store, and setenv replaces any value the process inherited.
    dir = std::filesystem::temp_directory_path() / ("corvana-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("CORVANA_DATA_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(EngineTest, InitialStateAndRangeRefusals) {
  ScanEngine e;
  const ScanState s = e.progress();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.total, 0);
  EXPECT_EQ(s.subnet, "");
  EXPECT_TRUE(s.devices.empty());
  const Json bad = {{"ok", false}, {"error", "Neispravan raspon (npr. 192.168.1.0/24)"}};
  // These are the refused forms: a leading-zero octet, empty text, a number, null, an array, a
  // space before the prefix and an IPv6 prefix. Each one must give exactly the same error object,
  // compared whole.
  for (const Json& range : {Json("192.168.01.0/24"), Json(""), Json(42), Json(), Json::array({"10.0.0.1"}),
                            Json("192.168.1.0 /24"), Json("fe80::/64")})
    EXPECT_EQ(e.start(range, nullptr), bad) << range.dump();
  EXPECT_FALSE(e.progress().running);
  EXPECT_EQ(e.progress().subnet, "");
}

TEST_F(EngineTest, SecondStartWhileRunningIsRefusedAndStateKept) {
  ScanEngine e;
  // Every address of 127.0.0.0/8 is local and live, so this scan lasts.
  const Json ok = e.start("127.0.0.77/16", nullptr);
  // A /16 holds 65536 addresses, and leaving out the network and broadcast addresses gives 65534.
  // The host bits of .77 do not change the count, while the subnet is reported as it was given.
  ASSERT_EQ(ok, (Json{{"ok", true}, {"total", 65534}}));
  EXPECT_EQ(e.start("10.0.0.1", nullptr), (Json{{"ok", false}, {"error", "Skeniranje vec traje"}}));
  ScanState s = e.progress();
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.subnet, "127.0.0.77/16");
  EXPECT_EQ(s.total, 65534);
  e.stop();
  // This polls up to 200 times at 50 ms, about 10 s, for the worker to see the stop. Each progress
  // call is a snapshot, so it has to be read again.
  for (int i = 0; i < 200 && s.running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = e.progress();
  }
  EXPECT_FALSE(s.running);
  // A scan that was stopped still keeps found equal to the length of its device list and no larger
  // than the number of addresses scanned.
  EXPECT_EQ(s.found, static_cast<int64_t>(s.devices.size()));
  EXPECT_LE(s.found, s.scanned);
}

TEST_F(EngineTest, ConcurrentStartsStartOneScan) {
  ScanEngine e;
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { started += e.start("127.0.0.0/16", nullptr)["ok"].get<bool>(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started, 1);
  e.stop();
}

TEST(ScanOptions, AbsentIsTruePresentByTruth) {
  const ScanOptions all = ScanOptions::from_json(nullptr);
  // A null options value turns every feature on.
  EXPECT_TRUE(all.ports && all.cameras && all.mikrotik && all.snmp && all.fast);
  const ScanOptions o = ScanOptions::from_json(
      Json{{"ports", 0}, {"cameras", ""}, {"mikrotik", nullptr}, {"snmp", "yes"}, {"snmp_community", "s3cret"}});
  EXPECT_FALSE(o.ports);
  EXPECT_FALSE(o.cameras);
  EXPECT_FALSE(o.mikrotik);
  EXPECT_TRUE(o.snmp);
  EXPECT_EQ(o.snmp_community, "s3cret");
  // The sweep's rate: a whole number held to the bounds, else the default.
  EXPECT_EQ(all.rate, netcore::kDefaultSweepRate);
  const std::pair<Json, uint32_t> rates[] = {{500, 500u},
                                             {1, netcore::kMinSweepRate},
                                             {10000000, netcore::kMaxSweepRate},
                                             {-5, netcore::kMinSweepRate},
                                             {"900", netcore::kDefaultSweepRate},
                                             {2.5, netcore::kDefaultSweepRate}};
  // Whole numbers are clamped to kMinSweepRate..kMaxSweepRate. A numeric string or a fraction is
  // neither parsed nor truncated, and falls back to the default.
  for (const auto& [given, rate] : rates) EXPECT_EQ(ScanOptions::from_json(Json{{"rate", given}}).rate, rate) << given;
}

}  // namespace
}  // namespace corvana::scanengine
