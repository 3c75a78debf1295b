// Scans of namespaced LANs set up the way sites go wrong: cameras that answer
// discovery from another network (one at its factory address), two hosts on
// one address, a router holding two addresses with one MAC, a range with no
// route and a range on a downed interface. The records carry the marks and
// the fix, the store keeps nothing of the other network, an IP conflict
// becomes an event, and a scan that finds nothing says why (also when a
// router or a route of this computer refuses every address alike).
#include <gtest/gtest.h>

#include <fstream>

#include "app/scan_command.hpp"
#include "lab/lab.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/programs.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::find;
using testing_support::wait_end;

class CommissionLab : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1); }

  lab::Host& add(int octet, const std::string& mac) {
    lab::Host& h = lab.add_host(lab.addr(octet), mac);
    lab.default_route(&h);
    return h;
  }
  // A host that holds only `ip` (of another network) on the lab's link and
  // answers from it.
  lab::Host& foreign(int octet, const std::string& mac, const std::string& ip) {
    lab::Host& h = lab.add_host(lab.addr(octet), mac);
    EXPECT_EQ(lab.exec(h, "ip addr flush dev eth0 && ip addr add " + ip + "/24 dev eth0 && ip route add default dev eth0"), 0);
    return h;
  }
  void respond(const lab::Host& host, int port, const std::string& answer) {
    const std::string tag = std::to_string(port) + "-" + host.ns;
    const std::string path = lab.tmpdir() + "/answer" + tag, ready = lab.tmpdir() + "/ready" + tag;
    std::ofstream(path, std::ios::binary) << answer;
    lab.spawn(host, {"python3", lab::TestLab::script_dir() + "/udp_responder.py", std::to_string(port), "--ready", ready,
                     "--group", "239.255.255.250", path});
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
  }
  ScanState scan(const std::string& range) {
    ScanEngine engine;
    EXPECT_TRUE(engine.start(range, Json{{"snmp", false}, {"ports", false}})["ok"].get<bool>());
    ScanState s = wait_end(engine, 120);
    EXPECT_FALSE(s.running);
    return s;
  }

  lab::TestLab lab;
};

TEST_F(CommissionLab, CamerasOfAnotherNetworkAreMarkedWithTheFixAndNotStored) {
  lab.default_route();
  add(10, "02:00:00:00:00:10");
  lab::Host& hik = foreign(64, "44:19:B6:00:00:64", "192.168.1.64");
  lab::Host& onvif = foreign(65, "02:00:00:00:00:65", "192.168.1.108");
  respond(hik, 37020,
          "<ProbeMatch><DeviceDescription>DS-2CD2143G0-I</DeviceDescription><MAC>44-19-b6-00-00-64</MAC>"
          "<IPv4Address>192.168.1.64</IPv4Address><IPv4SubnetMask>255.255.255.0</IPv4SubnetMask>"
          "<IPv4Gateway>192.168.1.1</IPv4Gateway><Activated>false</Activated></ProbeMatch>");
  respond(onvif, 3702,
          "<d:ProbeMatches><d:ProbeMatch><d:Scopes>onvif://www.onvif.org/name/Ulaz</d:Scopes>"
          "<d:XAddrs>http://192.168.1.108/onvif/device_service</d:XAddrs></d:ProbeMatch></d:ProbeMatches>");

  const std::string net = lab.subnet();
  const ScanState s = scan(net);
  struct Case {
    std::string ip, tool, factory, gateway;
    bool mask_assumed;
  };
  for (const Case& c : {Case{"192.168.1.64", "SADP Tool (Hikvision)", "Hikvision", "192.168.1.1", false},
                        Case{"192.168.1.108", "ONVIF Device Manager", "Dahua", "", true}}) {
    const DeviceRecord* d = find(s, c.ip);
    ASSERT_TRUE(d) << c.ip;
    EXPECT_TRUE(d->outside_range) << c.ip;
    ASSERT_TRUE(d->wrong_subnet) << c.ip;
    const WrongSubnet& w = *d->wrong_subnet;
    EXPECT_EQ(w.reason, "other_network") << c.ip;
    EXPECT_EQ(w.address, c.ip);
    EXPECT_EQ(w.network, "192.168.1.0/24") << c.ip;
    EXPECT_EQ(w.mask, "255.255.255.0");
    EXPECT_EQ(w.mask_assumed, c.mask_assumed) << c.ip;
    EXPECT_EQ(w.gateway, c.gateway);
    EXPECT_EQ(w.set_ip, "192.168.1.254") << c.ip;
    EXPECT_EQ(w.set_mask, "255.255.255.0");
    EXPECT_EQ(w.tool, c.tool);
    EXPECT_EQ(w.factory, c.factory);
    EXPECT_NE(w.text.find("192.168.1.254 maska 255.255.255.0"), std::string::npos) << w.text;
    EXPECT_EQ(d->to_json()["wrong_subnet"]["network"], "192.168.1.0/24");
  }
  EXPECT_FALSE(find(s, lab.addr(10))->wrong_subnet);
  EXPECT_FALSE(s.nothing_found);
  // The command line's table names the fix below the devices.
  const std::string table = app::format_scan_table(s);
  EXPECT_NE(table.find("Napomene:\n  192.168.1.64 "), std::string::npos) << table;
  EXPECT_NE(table.find("Adresu uredaja mijenja SADP Tool (Hikvision)."), std::string::npos) << table;

  // Nothing of the other network is stored, neither as a row nor in an event.
  const store::Inventory inv = store::load_inventory(net);
  EXPECT_EQ(inv.size(), 2u);  // the scanner and .10
  for (const auto& [key, row] : inv) {
    EXPECT_EQ(store::text_of(row.ip).rfind("192.168.1.", 0), std::string::npos) << key;
    EXPECT_NE(key, "44:19:B6:00:00:64");
  }
  for (const auto& e : store::get_events(net, 100)) EXPECT_EQ(e.message->find("192.168.1."), std::string::npos);

  // A scan of an empty part of the lab names what discovery heard outside it.
  const ScanState empty = scan(lab.prefix() + ".128/28");
  ASSERT_TRUE(empty.nothing_found) << empty.to_json().dump(1);
  EXPECT_EQ(empty.nothing_found->reason, "heard_outside");
  EXPECT_EQ(empty.nothing_found->heard, (std::vector<std::string>{"192.168.1.64 Hikvision (mreza 192.168.1.0/24)",
                                                                   "192.168.1.108 Ulaz (mreza 192.168.1.0/24)"}));
  EXPECT_EQ(empty.to_json()["nothing_found"]["reason"], "heard_outside");
}

TEST_F(CommissionLab, TwoMacsOnOneAddressAreAConflictOneMacOnARoutersAddressesIsNot) {
  lab.default_route();
  add(30, "02:00:00:00:00:31");
  add(30, "02:00:00:00:00:32");
  lab::Host& router = add(10, "4C:5E:0C:00:00:10");
  ASSERT_EQ(lab.exec(router, "ip addr add " + lab.addr(11) + "/24 dev eth0"), 0);
  add(20, "02:00:00:00:00:20");

  const std::string net = lab.prefix() + ".0/27";
  const ScanState s = scan(net);
  const DeviceRecord* both = find(s, lab.addr(30));
  ASSERT_TRUE(both) << s.to_json().dump(1);
  ASSERT_TRUE(both->ip_conflict) << both->to_json().dump(1);
  std::vector<std::string> macs = both->ip_conflict->macs;
  EXPECT_EQ(macs.front(), both->mac);
  std::sort(macs.begin(), macs.end());
  EXPECT_EQ(macs, (std::vector<std::string>{"02:00:00:00:00:31", "02:00:00:00:00:32"}));
  EXPECT_FALSE(both->shared_mac);

  for (int octet : {10, 11}) {
    const DeviceRecord* r = find(s, lab.addr(octet));
    ASSERT_TRUE(r) << octet;
    EXPECT_EQ(r->mac, "4C:5E:0C:00:00:10");
    EXPECT_FALSE(r->ip_conflict) << octet;
    ASSERT_TRUE(r->shared_mac) << octet;
    EXPECT_EQ(r->shared_mac->addresses, std::vector<std::string>{lab.addr(octet == 10 ? 11 : 10)});
    EXPECT_TRUE(r->shared_mac->expected) << octet;
  }
  for (const std::string& ip : {lab.scanner_ip(), lab.addr(20)}) {
    const DeviceRecord* r = find(s, ip);
    ASSERT_TRUE(r) << ip;
    EXPECT_FALSE(r->ip_conflict || r->shared_mac || r->wrong_subnet) << r->to_json().dump();
  }

  // One alarm: the conflict's event, for its address, after the new devices.
  std::vector<store::EventRecord> conflicts;
  for (const auto& e : store::get_events(net, 100))
    if (*e.type == "IP_CONFLICT") conflicts.push_back(e);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(*conflicts[0].severity, "HIGH");
  EXPECT_EQ(*conflicts[0].ip, lab.addr(30));
  EXPECT_EQ(conflicts[0].message->rfind("IP konflikt: " + lab.addr(30) + " ", 0), 0u) << *conflicts[0].message;
}

TEST_F(CommissionLab, ANothingFoundScanSaysWhy) {
  // No default route: a range on no interface has no way out.
  add(20, "02:00:00:00:00:20");
  const ScanState unrouted = scan("10.99.0.0/28");
  EXPECT_EQ(unrouted.found, 0);
  ASSERT_TRUE(unrouted.nothing_found) << unrouted.to_json().dump(1);
  EXPECT_EQ(unrouted.nothing_found->reason, "no_route");
  EXPECT_EQ(unrouted.nothing_found->text,
            "Nista nije pronadeno: raspon 10.99.0.0/28 nije ni na jednom sucelju ovog racunala i nema rute do njega.");

  // The lab's own range while the scanner's link is down.
  ASSERT_EQ(testing_support::run_shell("ip link set dev lab0 down"), 0);
  const ScanState downed = scan(lab.prefix() + ".16/28");
  EXPECT_EQ(downed.found, 0);
  ASSERT_TRUE(downed.nothing_found) << downed.to_json().dump(1);
  EXPECT_EQ(downed.nothing_found->reason, "interface_down");
  EXPECT_EQ(downed.nothing_found->interface, "lab0");
  EXPECT_NE(app::format_scan_table(downed).find("sucelje lab0 na mrezi raspona"), std::string::npos);

  // Up again, the same range with a live host has nothing to explain.
  ASSERT_EQ(testing_support::run_shell("ip link set dev lab0 up"), 0);
  const ScanState live = scan(lab.prefix() + ".16/28");
  EXPECT_TRUE(find(live, lab.addr(20)));
  EXPECT_FALSE(live.nothing_found);
}

// Every address of a range refused alike: by a router of the lab that
// forwards nothing (each request answered with "administratively
// prohibited"), and by a prohibit route of this computer (each send refused).
TEST_F(CommissionLab, ARangeRefusedAlikeSaysHow) {
  lab.add_refusing_router(lab.addr(4), "02:00:00:00:00:04", "10.78.0.0/24");
  const ScanState rejected = scan("10.78.0.0/29");
  EXPECT_EQ(rejected.found, 0);
  ASSERT_TRUE(rejected.nothing_found) << rejected.to_json().dump(1);
  const NothingFound& r = *rejected.nothing_found;
  EXPECT_EQ(r.reason, "all_refused");
  EXPECT_EQ(r.refusal_kind, "icmp");
  EXPECT_EQ(r.refusal_code, "3/13");
  EXPECT_EQ(r.refusal_from, lab.addr(4));
  EXPECT_EQ(r.refused, 6);
  EXPECT_EQ(r.checked, 6);
  EXPECT_EQ(r.text, "Nista nije pronadeno: sve adrese raspona 10.78.0.0/29 (6) odbijene su na isti nacin: " + lab.addr(4) +
                        " javlja: promet administrativno zabranjen (ICMP 3/13).");
  EXPECT_EQ(rejected.to_json()["nothing_found"]["refusal"]["code"], "3/13");
  EXPECT_NE(app::format_scan_table(rejected).find(r.text), std::string::npos);

  ASSERT_EQ(testing_support::run_shell("ip route add prohibit 10.79.0.0/24"), 0);
  const ScanState prohibited = scan("10.79.0.0/29");
  ASSERT_TRUE(prohibited.nothing_found) << prohibited.to_json().dump(1);
  EXPECT_EQ(prohibited.nothing_found->reason, "all_refused");
  EXPECT_EQ(prohibited.nothing_found->refusal_kind, "send");
  EXPECT_EQ(prohibited.nothing_found->refusal_code, "EACCES");
  EXPECT_EQ(prohibited.nothing_found->refused, 6);
}

}  // namespace
}  // namespace corvana::scanengine
