// Several scans of a namespaced test LAN become the network's inventory and
// event log; the result is read back through `corvana call`, as a script would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"
#include "lab/lab.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

class FinalizeLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    mover = &lab.add_host(lab.addr(20), "00:11:32:00:00:20");
    leaver = &lab.add_host(lab.addr(22), "B8:27:EB:00:00:22");
    printer = &lab.add_host(lab.addr(23), "00:0C:29:00:00:23");
    lab.serve_dns({{lab.addr(20), "nas.lab"}, {lab.addr(21), "nas.lab"}});
  }

  // One whole scan of the range; the events it wrote, oldest first.
  std::vector<std::string> scan(ScanEngine& engine) {
    const Json started = engine.start(range, Json{{"ports", false}, {"snmp", false}});
    EXPECT_TRUE(started["ok"].get<bool>()) << started.dump();
    ScanState s = engine.progress();
    for (int i = 0; i < 1200 && s.running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s = engine.progress();
    }
    EXPECT_FALSE(s.running);
    std::vector<std::string> out;
    for (const auto& e : store::get_events(range, 1000)) {
      if (e.id <= last_id) break;
      out.insert(out.begin(), *e.type + "|" + *e.ip + "|" + *e.mac + "|" + *e.message);
    }
    const auto newest = store::get_events("", 1);
    if (!newest.empty()) last_id = newest[0].id;
    return out;
  }

  Json call(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testing_support::binary_path(), "call"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testing_support::run(argv, {{"CORVANA_DATA_DIR", lab.tmpdir()}});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }

  lab::TestLab lab;
  lab::Host *mover = nullptr, *leaver = nullptr, *printer = nullptr;
  const std::string range = "10.77.0.16/28";
  int64_t last_id = 0;
};

using Events = std::vector<std::string>;

TEST_F(FinalizeLab, ScansBecomeInventoryAndEvents) {
  ScanEngine engine;
  ASSERT_TRUE(store::save_asset(printer->mac, Json{{"name", "Stampac"}, {"type_override", "Printer"}}));

  Events first_events = scan(engine);  // in the order the hosts answered
  std::sort(first_events.begin(), first_events.end());
  const ScanState first = engine.progress();
  ASSERT_EQ(first.devices.size(), 3u) << first.to_json().dump();
  auto at = [&](const std::string& ip) -> const DeviceRecord& {
    for (const auto& d : first.devices)
      if (d.ip == ip) return d;
    throw std::runtime_error("no device at " + ip);
  };
  // The classifier's verdicts, whatever they are, go into the messages.
  const std::string nas_type = at(lab.addr(20)).type, pi_type = at(lab.addr(22)).type;
  EXPECT_EQ(first_events, (Events{"DEVICE_NEW|10.77.0.20|00:11:32:00:00:20|Novi uredaj: 10.77.0.20 " + nas_type,
                                  "DEVICE_NEW|10.77.0.22|B8:27:EB:00:00:22|Novi uredaj: 10.77.0.22 " + pi_type,
                                  "DEVICE_NEW|10.77.0.23|00:0C:29:00:00:23|Novi uredaj: 10.77.0.23 Printer"}));
  EXPECT_EQ(at(lab.addr(23)).key, printer->mac);
  EXPECT_EQ(at(lab.addr(23)).type, "Printer");
  EXPECT_EQ(at(lab.addr(23)).asset_name, "Stampac");
  const std::string first_seen = *at(lab.addr(20)).first_seen;

  // The same devices at the same addresses: nothing to report.
  EXPECT_EQ(scan(engine), Events{});

  // One device moves to another address, another leaves the network.
  ASSERT_EQ(lab.exec(*mover, "ip addr flush dev eth0 && ip addr add 10.77.0.21/24 dev eth0"), 0);
  ASSERT_EQ(lab.exec(*leaver, "ip link set eth0 down"), 0);
  EXPECT_EQ(scan(engine), (Events{"IP_CHANGED|10.77.0.21|00:11:32:00:00:20|IP promijenjen: 10.77.0.20 -> 10.77.0.21",
                                  "DEVICE_OFFLINE|10.77.0.22|B8:27:EB:00:00:22|Nestao: 10.77.0.22 " + pi_type}));
  EXPECT_EQ(scan(engine), (Events{"DEVICE_OFFLINE|10.77.0.22|B8:27:EB:00:00:22|Nestao: 10.77.0.22 " + pi_type}));

  // Read back as the pages (and scripts) do.
  const Json inv = call({"inventory", Json(range).dump()});
  ASSERT_EQ(inv.size(), 3u) << inv.dump();
  EXPECT_EQ(inv[0]["ip"], "10.77.0.21");
  EXPECT_EQ(inv[0]["hostname"], "nas.lab");
  EXPECT_EQ(inv[0]["first_seen"], first_seen);
  EXPECT_EQ(inv[0]["online"], true);
  EXPECT_EQ(inv[1]["key"], leaver->mac);
  EXPECT_EQ(inv[1]["online"], false);
  EXPECT_EQ(inv[1]["ip"], "10.77.0.22");
  EXPECT_EQ(inv[2]["type"], "Printer");
  EXPECT_EQ(inv[2]["asset_name"], "Stampac");
  EXPECT_EQ(inv[2]["has_asset"], true);
  EXPECT_EQ(inv[2]["vendor"], "VMware");

  const Json dev = call({"device", Json(range).dump(), Json(printer->mac).dump()});
  EXPECT_EQ(dev["ip"], "10.77.0.23");
  EXPECT_EQ(dev["asset"]["name"], "Stampac");
  EXPECT_EQ(dev["asset"]["type_override"], "Printer");
  EXPECT_EQ(call({"device", Json(range).dump(), "\"00:0c:29:00:00:23\""}), Json::object());
  EXPECT_EQ(call({"inventory", Json(range + " ").dump()}), Json::array());

  const Json events = call({"events", Json(range).dump()});
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0]["type"], "DEVICE_OFFLINE");
  EXPECT_EQ(events[2]["type"], "IP_CHANGED");
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(events[i]["type"], "DEVICE_NEW");
  EXPECT_GT(events[0]["id"].get<int64_t>(), events[5]["id"].get<int64_t>());
}

// A network that has an inventory, scanned in part: a scan stopped early, and a
// scan of one address. What the scan did not reach stays as it was.
class PartialScanLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    lab.serve_dns({});
    lab.default_route();
    tv = &lab.add_host(lab.addr(20), "02:00:00:00:00:20");
    lab.default_route(tv);
    leaver = &lab.add_host(lab.addr(22), "B8:27:EB:00:00:22");
    printer = &lab.add_host(lab.addr(23), "00:0C:29:00:00:23");
    const std::string ready = lab.tmpdir() + "/tv-ready";
    lab.spawn(*tv, {"/usr/bin/python3", lab::TestLab::script_dir() + "/mdns_responder.py", ready, tv->ip,
                    "Living-Room", "_googlecast._tcp:Living Room TV:8009:md=Chromecast,fn=TV"});
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
  }

  ScanState run(ScanEngine& engine, const std::string& text, Json options = Json{{"ports", false}, {"snmp", false}}) {
    const Json started = engine.start(text, options);
    EXPECT_TRUE(started["ok"].get<bool>()) << started.dump();
    return testing_support::wait_end(engine, 60);
  }

  // The events of the network since the last call, oldest first, as "TYPE|ip|message".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : store::get_events("", 1000)) {
      if (e.id <= last_id) break;
      out.insert(out.begin(), *e.net + "|" + *e.type + "|" + *e.ip + "|" + *e.message);
    }
    const auto newest = store::get_events("", 1);
    if (!newest.empty()) last_id = newest[0].id;
    return out;
  }

  // Each stored row of the network as "ip online type conf details last_seen".
  std::map<std::string, std::string> rows(const std::string& net) {
    std::map<std::string, std::string> out;
    for (const auto& [key, r] : store::load_inventory(net))
      out[key] = *r.ip + " " + std::to_string(*r.online) + " " + *r.type + " " + std::to_string(*r.conf) + " " +
                 *r.info + " " + *r.last_seen;
    return out;
  }

  lab::TestLab lab;
  lab::Host *tv = nullptr, *leaver = nullptr, *printer = nullptr;
  const std::string range = "10.77.0.16/28";
  int64_t last_id = 0;
};

TEST_F(PartialScanLab, AStoppedScanStoresOnlyWhatItCompleted) {
  ScanEngine engine;
  const ScanState full = run(engine, range);
  ASSERT_EQ(full.devices.size(), 3u) << full.to_json().dump();
  ASSERT_EQ(testing_support::find(full, tv->ip)->type, "Media Device");
  events();
  const auto before = rows(range);
  const std::string tv_key = "02:00:00:00:00:20";
  const std::string tv_row = before.at(tv_key);

  // The leaver is gone, but a stop right after the media device's record is
  // out reaches neither its address (a dead address answers last) nor the end
  // of the discovery window that made the media device what it is.
  ASSERT_EQ(lab.exec(*leaver, "ip link set eth0 down"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new last_seen for what the scan saw
  engine._observer = [&](const char* step, const std::string& ip, int64_t) {
    if (std::string(step) == "push" && ip == tv->ip) engine.stop();
  };
  const ScanState stopped = run(engine, range);
  engine._observer = nullptr;
  ASSERT_LT(stopped.scanned, stopped.total);
  EXPECT_TRUE(stopped.stopped);
  const Json progress = stopped.to_json();
  EXPECT_EQ(progress["stopped"], true);
  const DeviceRecord* media = testing_support::find(stopped, tv->ip);
  ASSERT_TRUE(media);
  EXPECT_TRUE(media->not_rechecked);
  EXPECT_EQ(media->type, "Media Device");
  EXPECT_EQ(media->to_json()["not_rechecked"], true);

  // One event: the stop, with how far the scan got. No device is gone.
  EXPECT_EQ(events(), std::vector<std::string>{range + "|SCAN_STOPPED||Skeniranje zaustavljeno: provjereno " +
                                               std::to_string(stopped.scanned) + " od 14 adresa"});
  auto after = rows(range);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at(leaver->mac), before.at(leaver->mac));
  // The media device was seen (a new last sighting) with its stored verdict.
  const std::string tv_now = after.at(tv_key);
  EXPECT_EQ(tv_now.substr(0, tv_now.size() - 19), tv_row.substr(0, tv_row.size() - 19));
  EXPECT_NE(tv_now, tv_row);
  for (const auto& [key, row] : after) EXPECT_EQ(row.substr(row.find(' ') + 1, 1), "1") << key;

  // A whole scan then reports the leaver gone.
  const ScanState whole = run(engine, range);
  EXPECT_FALSE(whole.stopped);
  EXPECT_FALSE(testing_support::find(whole, tv->ip)->not_rechecked);
  EXPECT_EQ(events(), std::vector<std::string>{range + "|DEVICE_OFFLINE|10.77.0.22|Nestao: 10.77.0.22 " +
                                               testing_support::find(full, leaver->ip)->type});
}

TEST_F(PartialScanLab, OneAddressOfAKnownNetworkGoesIntoItsInventory) {
  ScanEngine engine;
  run(engine, range);
  events();
  const auto before = rows(range);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(lab.exec(*leaver, "ip link set eth0 down"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  const ScanState one = run(engine, printer->ip);
  EXPECT_EQ(one.subnet, printer->ip);
  EXPECT_EQ(one.network, range);
  EXPECT_EQ(one.to_json()["network"], range);
  // The media device's announcements come from outside the range: shown, not stored.
  const DeviceRecord* seen = testing_support::find(one, printer->ip);
  ASSERT_TRUE(seen);
  for (const auto& d : one.devices) EXPECT_TRUE(d.ip == printer->ip || d.outside_range) << d.ip;
  EXPECT_EQ(seen->first_seen, *store::load_inventory(range).find(printer->mac)->first_seen);
  // Nothing new, nothing gone: the leaver's address was not scanned.
  EXPECT_EQ(events(), std::vector<std::string>{});
  EXPECT_TRUE(store::load_inventory(printer->ip).empty());
  auto after = rows(range);
  EXPECT_EQ(after.at(leaver->mac), before.at(leaver->mac));
  EXPECT_EQ(after.at("02:00:00:00:00:20"), before.at("02:00:00:00:00:20"));
  EXPECT_NE(after.at(printer->mac), before.at(printer->mac));  // seen again

  // A list of the two addresses reaches the leaver's: now it is gone.
  run(engine, printer->ip + ", " + leaver->ip);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(rows(range).at(leaver->mac).substr(11, 1), "0");

  // Asked for, the address keeps an inventory of its own.
  const ScanState own = run(engine, printer->ip, Json{{"ports", false}, {"snmp", false}, {"own_inventory", true}});
  EXPECT_EQ(own.network, "");
  EXPECT_EQ(rows(printer->ip).size(), 1u);
  EXPECT_EQ(events(), std::vector<std::string>{printer->ip + "|DEVICE_NEW|" + printer->ip + "|Novi uredaj: " +
                                               printer->ip + " " + testing_support::find(own, printer->ip)->type});
}

}  // namespace
}  // namespace corvana::scanengine
