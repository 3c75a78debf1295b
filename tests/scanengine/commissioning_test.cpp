// The commissioning aids over fixed interfaces and records: the advice for a
// device on the wrong subnet, IP conflicts, shared MACs and why nothing was
// found, their JSON forms, and the notes of the command line's table.
#include <gtest/gtest.h>

#include "app/scan_command.hpp"
#include "netcore/range.hpp"
#include "platform/platform.hpp"
#include "scanengine/commissioning.hpp"

namespace corvana::scanengine {
namespace {

uint32_t ip(const char* text) { return *platform::parse_ipv4(text); }

platform::InterfaceAddress iface(const char* name, const char* addr, int prefix, bool up = true) {
  platform::InterfaceAddress i;
  i.name = name;
  i.addr = ip(addr);
  i.prefix = prefix;
  i.up = up;
  i.loopback = std::string(name) == "lo";
  return i;
}

const std::vector<platform::InterfaceAddress> kLan = {iface("lo", "127.0.0.1", 8), iface("eth0", "10.77.0.1", 24)};

std::vector<std::string> last_keys(const Json& j, size_t n) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return std::vector<std::string>(keys.end() - static_cast<long>(std::min(n, keys.size())), keys.end());
}

TEST(Commissioning, WrongSubnetAdviceNamesTheNetworkTheAddressToSetAndTheTool) {
  struct Case {
    const char* sender;
    StatedSettings stated;
    const char* source;
    const char* range;
    // Expected: reason ("" for no advice), network, set_ip, tool, factory.
    const char* reason;
    const char* network;
    const char* set_ip;
    const char* tool;
    const char* factory;
  };
  const Case cases[] = {
      // A camera at its factory address, heard from another network.
      {"192.168.1.64", {"", "255.255.255.0", "192.168.1.1"}, "hik", "10.77.0.0/24", "other_network", "192.168.1.0/24",
       "192.168.1.254", "SADP Tool (Hikvision)", "Hikvision"},
      // A sender of the lab stating an address of another network; no mask: a /24.
      {"10.77.0.22", {"192.168.1.108", "", ""}, "onvif", "10.77.0.0/24", "other_network", "192.168.1.0/24",
       "192.168.1.254", "ONVIF Device Manager", "Dahua"},
      // The address to set avoids the device's and its gateway's.
      {"172.16.5.254", {"", "255.255.0.0", "172.16.255.254"}, "dahua", "10.77.0.0/24", "other_network",
       "172.16.0.0/16", "172.16.255.253", "ConfigTool (Dahua)", ""},
      // A MikroTik at its factory address; a /30 leaves one other host address.
      {"192.168.88.1", {"", "255.255.255.252", ""}, "mndp", "10.77.0.0/24", "other_network", "192.168.88.0/30",
       "192.168.88.2", "WinBox (MikroTik)", "MikroTik"},
      // On this computer's network, but its mask leaves this computer out.
      {"10.77.0.5", {"", "255.255.255.252", "10.77.0.6"}, "hik", "10.77.0.0/24", "mask", "10.77.0.4/30", "",
       "SADP Tool (Hikvision)", ""},
      // Its gateway lies outside its network.
      {"10.77.0.5", {"", "255.255.255.0", "10.1.1.1"}, "dahua", "10.77.0.0/24", "gateway", "10.77.0.0/24", "",
       "ConfigTool (Dahua)", ""},
      // On this computer's network, outside the range scanned.
      {"10.77.0.200", {"", "", ""}, "mdns", "10.77.0.0/27", "outside_range", "10.77.0.0/24", "", "", ""},
      // Everything fits; a routed range whose device answers from inside it;
      // a sender that is no address.
      {"10.77.0.5", {"", "255.255.255.0", "10.77.0.254"}, "hik", "10.77.0.0/24", "", "", "", "", ""},
      {"10.20.0.5", {"", "255.255.255.0", "10.20.0.1"}, "hik", "10.20.0.0/24", "", "", "", "", ""},
      {"kamera", {"", "", ""}, "hik", "10.77.0.0/24", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto r = netcore::parse_range(c.range);
    ASSERT_TRUE(r);
    const auto w = wrong_subnet_of(c.sender, c.stated, c.source, r->first, r->count, kLan);
    const std::string label = std::string(c.sender) + " " + c.stated.ip + " " + c.stated.mask;
    if (!*c.reason) {
      EXPECT_FALSE(w) << label;
      continue;
    }
    ASSERT_TRUE(w) << label;
    EXPECT_EQ(w->reason, c.reason) << label;
    EXPECT_EQ(w->network, c.network) << label;
    EXPECT_EQ(w->set_ip, c.set_ip) << label;
    EXPECT_EQ(w->set_mask, *c.set_ip ? w->mask : "") << label;
    EXPECT_EQ(w->tool, c.tool) << label;
    EXPECT_EQ(w->factory, c.factory) << label;
    EXPECT_EQ(w->mask_assumed, c.stated.mask.empty()) << label;
  }
  // The whole text of the commonest case, and its JSON form after the other keys.
  const auto w = wrong_subnet_of("192.168.1.64", {"", "255.255.255.0", "192.168.1.1"}, "hik", ip("10.77.0.1"), 254, kLan);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->text,
            "Uredaj 192.168.1.64 je u drugoj mrezi (192.168.1.0/24). Tvornicka adresa (Hikvision). Za pristup dodajte "
            "ovom racunalu adresu 192.168.1.254 maska 255.255.255.0. Adresu uredaja mijenja SADP Tool (Hikvision).");
  DeviceRecord rec;
  rec.ip = "192.168.1.64";
  rec.outside_range = true;
  rec.wrong_subnet = w;
  const Json j = rec.to_json();
  // The marks come before the keys that close every record.
  EXPECT_EQ(last_keys(j, 5), (std::vector<std::string>{"outside_range", "wrong_subnet", "private_mac", "evidence_codes",
                                                       "details_codes"}));
  EXPECT_EQ(last_keys(j["wrong_subnet"], 11),
            (std::vector<std::string>{"reason", "address", "network", "mask", "mask_assumed", "gateway", "set_ip",
                                      "set_mask", "tool", "factory", "text"}));
  // A downed interface holds no network of this computer's.
  const auto on_down = wrong_subnet_of("10.77.0.5", {}, "hik", ip("10.99.0.1"), 254, {iface("eth0", "10.77.0.1", 24, false)});
  ASSERT_TRUE(on_down);
  EXPECT_EQ(on_down->reason, "other_network");
}

TEST(Commissioning, ConflictsAndSharedMacs) {
  EXPECT_FALSE(ip_conflict_of("10.0.0.5", "02:00:00:00:00:01", {"02-00-00-00-00-01", "02:00:00:00:00:01"}));
  EXPECT_FALSE(ip_conflict_of("10.0.0.5", "", {"02:00:00:00:00:01"}));
  const auto c = ip_conflict_of("10.0.0.5", "02:00:00:00:00:01", {"02:00:00:00:00:03", "02:00:00:00:00:01", "02-00-00-00-00-02", "02:00:00:00:00:03"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->macs, (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:03", "02:00:00:00:00:02"}));
  EXPECT_EQ(c->text, "IP konflikt: adresu 10.0.0.5 koriste 02:00:00:00:00:01, 02:00:00:00:00:03, 02:00:00:00:00:02.");
  DeviceRecord rec;
  rec.ip = "10.0.0.5";
  rec.mac = "02:00:00:00:00:01";
  rec.ip_conflict = c;
  const store::ScanEvent e = ip_conflict_event(rec);
  EXPECT_EQ(e.etype, "IP_CONFLICT");
  EXPECT_EQ(e.severity, "HIGH");
  EXPECT_EQ(e.message, "IP konflikt: 10.0.0.5 02:00:00:00:00:01, 02:00:00:00:00:03, 02:00:00:00:00:02");

  auto make = [](const char* at, const char* mac, const char* type, const char* vendor = "") {
    DeviceRecord d;
    d.ip = at;
    d.mac = mac;
    d.type = type;
    d.vendor = vendor;
    return d;
  };
  // A router at three addresses (listed out of order), two PCs sharing a MAC,
  // a MAC that names no device at two addresses, and a host of its own.
  const std::vector<DeviceRecord> recs = {
      make("10.0.0.10", "4c:5e:0c:00:00:10", "MikroTik / Router"), make("10.0.0.9", "02:00:00:00:00:20", "Linux / Unix"),
      make("10.0.0.2", "4C:5E:0C:00:00:10", "Unknown"), make("10.0.0.30", "02:00:00:00:00:20", "Windows PC / Server"),
      make("10.0.0.100", "4C-5E-0C-00-00-10", "Unknown"), make("10.0.0.40", "00:00:00:00:00:00", "Unknown"),
      make("10.0.0.41", "00:00:00:00:00:00", "Unknown"), make("10.0.0.50", "02:00:00:00:00:50", "NAS"),
      make("10.0.0.60", "24:5A:4C:00:00:60", "Unknown", "Ubiquiti"), make("10.0.0.61", "24:5A:4C:00:00:60", "Unknown")};
  std::vector<const DeviceRecord*> ptrs;
  for (const auto& r : recs) ptrs.push_back(&r);
  const auto shared = shared_macs_of(ptrs);
  EXPECT_EQ(shared.size(), 7u);
  EXPECT_EQ(shared.at(0).addresses, (std::vector<std::string>{"10.0.0.2", "10.0.0.100"}));
  EXPECT_EQ(shared.at(2).addresses, (std::vector<std::string>{"10.0.0.10", "10.0.0.100"}));
  EXPECT_EQ(shared.at(4).addresses, (std::vector<std::string>{"10.0.0.2", "10.0.0.10"}));
  for (size_t i : {0, 2, 4, 8, 9}) EXPECT_TRUE(shared.at(i).expected) << i;  // by the router's type, by Ubiquiti
  EXPECT_FALSE(shared.at(1).expected);
  EXPECT_EQ(shared.at(1).text, "Ista MAC adresa i na: 10.0.0.30 (provjerite: kopirana MAC adresa ili proxy ARP).");
  EXPECT_EQ(shared.at(0).text,
            "Ista MAC adresa i na: 10.0.0.2, 10.0.0.100 (ocekivano za usmjerivac, NAS ili pristupnu tocku).");
  for (size_t i : {5, 6, 7}) EXPECT_FALSE(shared.count(i)) << i;

  rec.shared_mac = shared.at(1);
  EXPECT_EQ(last_keys(rec.to_json(), 5), (std::vector<std::string>{"ip_conflict", "shared_mac", "private_mac",
                                                                    "evidence_codes", "details_codes"}));
}

TEST(Commissioning, NothingFoundSaysWhyWhereItCan) {
  DeviceRecord far;
  far.ip = "192.168.1.64";
  far.vendor = "Hikvision";
  far.outside_range = true;
  far.wrong_subnet = wrong_subnet_of(far.ip, {}, "hik", ip("10.77.0.1"), 254, kLan);
  DeviceRecord near_one;
  near_one.ip = "10.77.0.200";
  near_one.hostname = "kamera-2";
  near_one.outside_range = true;
  DeviceRecord inside;
  inside.ip = "10.77.0.5";
  const auto down = std::vector<platform::InterfaceAddress>{iface("eth1", "10.77.0.1", 24, false)};
  struct Case {
    std::vector<const DeviceRecord*> records;
    const char* range;
    std::vector<platform::InterfaceAddress> interfaces;
    bool routed;
    const char* reason;  // "" for nothing to say
  };
  const Case cases[] = {
      {{&inside}, "10.77.0.0/24", kLan, true, ""},
      {{}, "10.77.0.0/24", kLan, true, ""},
      {{}, "10.77.0.0/28", down, true, "interface_down"},
      {{&far}, "10.77.0.0/28", down, false, "interface_down"},
      {{}, "10.99.0.0/24", kLan, false, "no_route"},
      {{&far}, "10.99.0.0/24", kLan, true, "heard_outside"},
      {{}, "10.99.0.0/24", kLan, true, ""},
  };
  for (const Case& c : cases) {
    const auto r = netcore::parse_range(c.range);
    const auto n = nothing_found_of(c.records, r->first, r->count, c.interfaces, c.routed, c.range);
    if (!*c.reason) {
      EXPECT_FALSE(n) << c.range;
      continue;
    }
    ASSERT_TRUE(n) << c.range << " " << c.reason;
    EXPECT_EQ(n->reason, c.reason);
  }
  const auto r = netcore::parse_range("10.77.0.0/28");
  near_one.wrong_subnet = wrong_subnet_of(near_one.ip, {}, "mdns", r->first, r->count, kLan);
  ASSERT_TRUE(near_one.wrong_subnet);
  const auto n = nothing_found_of({&near_one, &far}, r->first, r->count, kLan, true, "10.77.0.0/28");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->heard, (std::vector<std::string>{"10.77.0.200 kamera-2", "192.168.1.64 Hikvision (mreza 192.168.1.0/24)"}));
  EXPECT_EQ(n->text,
            "Nista nije pronadeno u rasponu 10.77.0.0/28, ali otkrivanje je culo uredaje izvan njega: 10.77.0.200 "
            "kamera-2; 192.168.1.64 Hikvision (mreza 192.168.1.0/24).");
  EXPECT_EQ(nothing_found_of({}, r->first, r->count, down, true, "x")->interface, "eth1");

  ScanState s;
  s.subnet = "10.77.0.0/28";
  s.nothing_found = n;
  s.devices = {near_one, far};
  EXPECT_EQ(last_keys(s.to_json(), 2), (std::vector<std::string>{"phase", "nothing_found"}));
  const std::string table = app::format_scan_table(s);
  EXPECT_NE(table.find("Napomene:\n  10.77.0.200   Uredaj 10.77.0.200 je izvan skeniranog raspona.\n"
                       "  192.168.1.64  Uredaj 192.168.1.64 je u drugoj mrezi"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\n" + n->text + "\n"), std::string::npos) << table;
}

}  // namespace
}  // namespace corvana::scanengine
