// The engine and the bridge under concurrent use, on a namespaced LAN with a
// MikroTik announcer (merge updates published records) and a Ubiquiti device
// that only discovery finds (merge publishes a new record): eight threads
// take progress snapshots as fast as they can while the test thread starts
// and stops fifty scans, stopping at random moments of the sweep and exactly
// as the merge or the finalisation begins, and two more threads read the
// inventory, the events and device details and save assets. Run under
// ThreadSanitizer and AddressSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "app/api.hpp"
#include "discovery/craft.hpp"
#include "lab/lab.hpp"
#include "support/scan.hpp"

namespace corvana::app {
namespace {

using Clock = std::chrono::steady_clock;

// The keys of a published record, in order: the first thirteen always, then
// key, first_seen and last_seen together, then possibly asset_name (and
// not_rechecked).
const std::vector<std::string> kRecordKeys = {"ip",      "mac",  "hostname",   "vendor",   "ports",
                                              "ports_str", "details", "sources", "type", "confidence",
                                              "evidence", "vendor_registry", "names", "key",  "first_seen",
                                              "last_seen", "asset_name"};

// Empty when the snapshot is whole, else what is wrong with it.
std::string check_snapshot(const Json& s) {
  static const std::vector<std::string> kStateKeys = {"running", "total", "scanned", "found", "subnet", "devices",
                                                      "phase"};
  if (!s.is_object()) return "not an object";
  std::vector<std::string> state_keys;
  for (auto it = s.begin(); it != s.end(); ++it) state_keys.push_back(it.key());
  // A stopped scan says so after them.
  if (!state_keys.empty() && state_keys.back() == "stopped" && s.at("stopped") == true) state_keys.pop_back();
  if (state_keys != kStateKeys) return "state keys " + Json(state_keys).dump();
  const Json& devices = s.at("devices");
  if (!devices.is_array()) return "devices is not a list";
  if (s.at("found").get<int64_t>() != static_cast<int64_t>(devices.size()))
    return "found " + s.at("found").dump() + " but " + std::to_string(devices.size()) + " devices";
  if (s.at("scanned").get<int64_t>() > s.at("total").get<int64_t>()) return "scanned beyond total";
  std::set<std::string> ips;
  for (const Json& d : devices) {
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    // The keys made from the others and the echo time close every record.
    static const std::vector<std::string> kMadeKeys = {"private_mac", "evidence_codes", "details_codes", "rtt_ms"};
    if (keys.size() < 4 || std::vector<std::string>(keys.end() - 4, keys.end()) != kMadeKeys)
      return "record without its closing keys " + d.dump();
    if (!d["rtt_ms"].is_null() && !(d["rtt_ms"].is_number() && d["rtt_ms"].get<double>() >= 0))
      return "round-trip time that is no time " + d.dump();
    keys.resize(keys.size() - 4);
    // The mark of a verdict a stop kept comes last, and only with finalisation.
    if (keys.size() > 16 && keys.back() == "not_rechecked" && d["not_rechecked"] == true) keys.pop_back();
    if (keys.size() != 13 && keys.size() != 16 && keys.size() != 17) return "record with keys " + d.dump();
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kRecordKeys[i]) return "record keys out of order: " + d.dump();
    if (d["ip"].get<std::string>().empty() || d["type"].get<std::string>().empty()) return "half record " + d.dump();
    const int64_t conf = d["confidence"].get<int64_t>();
    if (conf < 0 || conf > 99) return "confidence out of range: " + d.dump();
    if (keys.size() > 13 && (d["key"].get<std::string>().empty() || d["first_seen"].get<std::string>().size() != 19 ||
                             d["last_seen"].get<std::string>().size() != 19))
      return "finalised in part: " + d.dump();
    if (!ips.insert(d["ip"].get<std::string>()).second) return "address twice: " + d.dump();
  }
  return "";
}

class StressLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    lab.default_route();
    router = &add(10, "4C:5E:0C:00:00:10");
    lab.spawn(*router, {"unshare", "--uts", "sh", "-c", "hostname lab-router; exec mactelnetd -f"});
    const int web = 11, ssh = 12;
    lab.listen_tcp(add(web, "00:11:32:00:00:11"), {80, 443});
    lab.listen_tcp(add(ssh, "02:00:00:00:00:12"), {22});
    lab::Host& ubnt = add(13, "02:00:00:00:00:13", {.drop_echo = true});
    const std::string answer = lab.tmpdir() + "/ubnt-answer", ready = lab.tmpdir() + "/ubnt-ready";
    std::ofstream(answer, std::ios::binary)
        << test::Craft().u8(1).u8(0).be16(0).u8(2).be16(10)
               .raw(std::string("\x24\x5A\x4C\x00\x00\x13\x0a\x4d\x00\x0d", 10))
               .u8(3).be16(8).raw("6.5.54.1").u8(11).be16(6).raw("UAP-LR").u8(12).be16(5).raw("U6-LR").b;
    lab.spawn(ubnt, {"python3", lab::TestLab::script_dir() + "/udp_responder.py", "10001", "--ready", ready,
                     "--expect", "01000000", answer});
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
    ASSERT_TRUE(lab.wait_udp_port(*router, 5678));
  }

  lab::Host& add(int octet, const std::string& mac, lab::HostOptions opts = {}) {
    lab::Host& h = lab.add_host(lab.addr(octet), mac, opts);
    lab.default_route(&h);
    return h;
  }

  lab::TestLab lab;
  lab::Host* router = nullptr;
};

TEST_F(StressLab, FiftyStartsAndStopsUnderConcurrentReadersAndWriters) {
  Api api;
  const std::string subnet = lab.prefix() + ".0/28";
  const Json options = {{"snmp", false}};

  // How the test thread ends each scan.
  enum Stop { kAtOnce, kDuringSweep, kAtMerge, kAtFinalize, kNever };
  std::atomic<int> stop_at{kNever};
  std::atomic<int> merges{0}, finalizations{0};
  api.engine._observer = [&](const char* step, const std::string&, int64_t) {
    const std::string s = step;
    if (s == "merge") {
      ++merges;
      if (stop_at == kAtMerge) api.stop_scan();
    } else if (s == "finalize") {
      ++finalizations;
      if (stop_at == kAtFinalize) api.stop_scan();
    }
  };

  std::atomic<bool> done{false};
  std::atomic<int64_t> snapshots{0}, inventories{0}, device_calls{0}, event_calls{0}, asset_saves{0}, refused{0};
  std::mutex fault_mu;
  std::vector<std::string> faults;  // guarded by fault_mu
  std::atomic<int> fault_count{0};
  auto fault = [&](const std::string& what) {
    ++fault_count;
    std::lock_guard<std::mutex> lock(fault_mu);
    if (faults.size() < 20) faults.push_back(what);
  };

  std::vector<std::thread> threads;
  // However the test thread leaves (a failed assertion included), the others end first.
  struct Joiner {
    std::atomic<bool>& done;
    std::vector<std::thread>& threads;
    ~Joiner() {
      done = true;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  } joiner{done, threads};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!done) try {
        // Half of them take the JSON value, half the text the page receives.
        const Json s = t % 2 ? api.progress() : Json::parse(api.call_text("progress", Json::array()));
        const std::string bad = check_snapshot(s);
        if (!bad.empty()) fault("snapshot: " + bad);
        ++snapshots;
      } catch (const std::exception& e) {
        fault(std::string("progress failed: ") + e.what());
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      while (!done) try {
        const Json inv = Json::parse(api.call_text("inventory", Json::array({subnet})));
        ++inventories;
        std::set<std::string> keys;
        for (const Json& e : inv) {
          if (e.size() != 24) fault("inventory entry " + e.dump());
          if (!keys.insert(e["key"].get<std::string>()).second) fault("inventory key twice " + e.dump());
        }
        if (!inv.empty()) {
          const Json& e = inv[rng() % inv.size()];
          const Json d = api.device(subnet, e["key"]);
          ++device_calls;
          // A device of the inventory read just before may not have gone since (nothing is deleted).
          if (d.size() != 25 || d["key"] != e["key"]) fault("device " + e["key"].dump() + ": " + d.dump());
          if (!e["mac"].get<std::string>().empty()) {
            const Json fields = {{"name", "Uredaj " + std::to_string(rng() % 100)}, {"site", "HQ"},
                                 {"type_override", rng() % 2 ? "" : "Server"}};
            if (api.save_asset(e["mac"], fields) != Json{{"ok", true}}) fault("save_asset " + e.dump());
            ++asset_saves;
            if (api.get_asset(e["mac"]).value("site", "") != "HQ") fault("get_asset " + e["mac"].dump());
          }
        }
        const Json events = api.events(t ? Json(subnet) : Json(""));
        ++event_calls;
        if (!events.is_array() || events.size() > 200) fault("events " + std::to_string(events.size()));
      } catch (const std::exception& e) {
        fault(std::string("reader or writer failed: ") + e.what());
      }
    });
  }

  std::mt19937 rng(20261215);
  std::map<int, int> ends;
  for (int cycle = 0; cycle < 50 && fault_count == 0; ++cycle) {
    const int mode = static_cast<int>(rng() % 5);
    ++ends[mode];
    stop_at = mode;
    const Json started = api.start_scan(subnet, options);
    ASSERT_EQ(started, (Json{{"ok", true}, {"total", 14}})) << "cycle " << cycle;
    if (mode == kAtOnce) api.stop_scan();
    if (mode == kDuringSweep) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 2500));
      api.stop_scan();
    }
    // A second start while this one runs is refused and changes nothing.
    const Json again = api.start_scan(lab.prefix() + ".0/24", Json());
    if (again.value("ok", true)) {
      // Only possible when the scan had already ended (a stop at once can end
      // it within milliseconds): the scan running now is the new one.
      EXPECT_EQ(api.engine.progress().subnet, lab.prefix() + ".0/24");
      api.stop_scan();
    } else {
      EXPECT_EQ(again["error"], "Skeniranje vec traje");
      ++refused;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (api.engine.progress().running && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(api.engine.progress().running) << "cycle " << cycle << ": the scan did not end";
  }
  done = true;
  for (auto& t : threads) t.join();
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const scanengine::ScanState last = api.engine.progress();
  EXPECT_FALSE(last.running);
  EXPECT_EQ(last.found, static_cast<int64_t>(last.devices.size()));
  EXPECT_EQ(merges.load(), finalizations.load());

  // After it all, one whole scan still finds every device and stores it.
  stop_at = kNever;
  ASSERT_TRUE(api.start_scan(subnet, options)["ok"].get<bool>());
  const scanengine::ScanState s = testing_support::wait_end(api.engine, 120);
  ASSERT_FALSE(s.running);
  std::set<std::string> keys;
  for (const Json& e : api.inventory(subnet)) keys.insert(e["key"].get<std::string>());
  for (const char* mac : {"4C:5E:0C:00:00:10", "00:11:32:00:00:11", "02:00:00:00:00:12", "24:5A:4C:00:00:13"})
    EXPECT_TRUE(keys.count(mac)) << mac;

  std::printf("stress: %lld snapshots, %lld inventory views, %lld device calls, %lld asset saves, %lld event reads, "
              "%lld refused second starts; stops: %d at once, %d in the sweep, %d at merge, %d at finalisation, "
              "%d never; %d merges\n",
              static_cast<long long>(snapshots), static_cast<long long>(inventories),
              static_cast<long long>(device_calls), static_cast<long long>(asset_saves),
              static_cast<long long>(event_calls), static_cast<long long>(refused), ends[kAtOnce],
              ends[kDuringSweep], ends[kAtMerge], ends[kAtFinalize], ends[kNever], merges.load());
}

}  // namespace
}  // namespace corvana::app
