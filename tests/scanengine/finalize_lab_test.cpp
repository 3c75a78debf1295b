// Several scans of a namespaced test LAN become the network's inventory and
// event log; the result is read back through `corvana call`, as a script would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"
#include "lab/lab.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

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

}  // namespace
}  // namespace corvana::scanengine
