// The commissioning aids over fixed interfaces and records: the advice for a
// device on the wrong subnet, IP conflicts, shared MACs and why nothing was
// found, their JSON forms, and the notes of the command line's table.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/scan_command.hpp"
#include "netcore/range.hpp"
#include "platform/platform.hpp"
#include "scanengine/commissioning.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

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
      // A list range: an address between two of its parts is outside it, one
      // in a part inside; the same for a routed list.
      {"10.77.0.50", {"", "", ""}, "mdns", "10.77.0.1-10, 10.77.0.100-110", "outside_range", "10.77.0.0/24", "", "", ""},
      {"10.77.0.105", {"", "", ""}, "mdns", "10.77.0.1-10, 10.77.0.100-110", "", "", "", "", ""},
      {"10.99.1.5", {"", "255.255.255.0", ""}, "hik", "10.99.0.0/24, 10.99.2.0/24", "other_network", "10.99.1.0/24",
       "10.99.1.254", "SADP Tool (Hikvision)", ""},
      {"10.99.2.5", {"", "255.255.255.0", ""}, "hik", "10.99.0.0/24, 10.99.2.0/24", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto r = netcore::parse_range(c.range);
    ASSERT_TRUE(r);
    const auto w = wrong_subnet_of(c.sender, c.stated, c.source, *r, kLan);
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
  const auto w = wrong_subnet_of("192.168.1.64", {"", "255.255.255.0", "192.168.1.1"}, "hik", *netcore::parse_range("10.77.0.0/24"), kLan);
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
  EXPECT_EQ(last_keys(j, 6), (std::vector<std::string>{"outside_range", "wrong_subnet", "private_mac", "evidence_codes",
                                                       "details_codes", "rtt_ms"}));
  EXPECT_EQ(last_keys(j["wrong_subnet"], 11),
            (std::vector<std::string>{"reason", "address", "network", "mask", "mask_assumed", "gateway", "set_ip",
                                      "set_mask", "tool", "factory", "text"}));
  // A downed interface holds no network of this computer's.
  const auto on_down = wrong_subnet_of("10.77.0.5", {}, "hik", *netcore::parse_range("10.99.0.0/24"), {iface("eth0", "10.77.0.1", 24, false)});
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
  EXPECT_EQ(last_keys(rec.to_json(), 6), (std::vector<std::string>{"ip_conflict", "shared_mac", "private_mac",
                                                                    "evidence_codes", "details_codes", "rtt_ms"}));
}

// A MAC held by many addresses (proxy ARP, one host with hundreds of
// addresses): each record lists at most kSharedMacListed of the others, the
// nearest to its own, and says how many more there are, so that the notes,
// the JSON and the store grow with the group, not with its square.
TEST(Commissioning, SharedMacListIsBoundedForLargeGroups) {
  constexpr size_t kCap = kSharedMacListed;
  struct Case {
    size_t members;
    size_t listed;   // of every member's list
    int64_t more;    // of every member's note
  };
  const Case cases[] = {{2, 1, 0}, {kCap, kCap - 1, 0}, {kCap + 1, kCap, 0}, {kCap + 2, kCap, 1}, {1000, kCap, 1000 - 1 - kCap}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    std::vector<DeviceRecord> recs(c.members);
    // Listed from the highest address down: the lists are in address order all the same.
    for (size_t i = 0; i < c.members; ++i) {
      const size_t n = c.members - i;
      recs[i].ip = "10.88." + std::to_string(n / 256) + "." + std::to_string(n % 256);
      recs[i].mac = "02:00:00:00:00:77";
      recs[i].type = "Unknown";
    }
    std::vector<const DeviceRecord*> ptrs;
    for (const auto& r : recs) ptrs.push_back(&r);
    const auto shared = shared_macs_of(ptrs);
    ASSERT_EQ(shared.size(), c.members);
    size_t longest = 0;
    for (const auto& [i, s] : shared) {
      EXPECT_EQ(s.addresses.size(), c.listed);
      EXPECT_EQ(s.more, c.more);
      EXPECT_EQ(std::count(s.addresses.begin(), s.addresses.end(), recs[i].ip), 0);
      for (size_t k = 1; k < s.addresses.size(); ++k)
        EXPECT_LT(platform::parse_ipv4(s.addresses[k - 1]), platform::parse_ipv4(s.addresses[k]));
      longest = std::max(longest, s.text.size());
    }
    // An address is at most 15 characters and its separator 2.
    EXPECT_LE(longest, 17 * kCap + 120);
    // The lowest address (the last record) lists the next ones up; one in
    // the middle of a large group its neighbours on both sides.
    const SharedMac& lowest = shared.at(c.members - 1);
    EXPECT_EQ(lowest.addresses.front(), "10.88.0.2");
    EXPECT_EQ(lowest.addresses.back(), "10.88.0." + std::to_string(c.listed + 1));
    if (c.more == 0) {
      EXPECT_EQ(lowest.text, "Ista MAC adresa i na: " + join(lowest.addresses, ", ") +
                                 " (provjerite: kopirana MAC adresa ili proxy ARP).");
    } else {
      EXPECT_EQ(lowest.text, "Ista MAC adresa i na: " + join(lowest.addresses, ", ") + " i jos " +
                                 std::to_string(c.more) + " adresa (provjerite: kopirana MAC adresa ili proxy ARP).");
      const auto coded = code_of(lowest.text);
      ASSERT_TRUE(coded);
      EXPECT_EQ(coded->code, "commission.shared_more");
      EXPECT_EQ(coded->args, (std::vector<std::string>{join(lowest.addresses, ", "), std::to_string(c.more)}));
    }
    if (c.members == 1000) {
      // 10.88.1.244 is address 500: the 8 below and the 8 above it.
      const SharedMac& mid = shared.at(500);
      EXPECT_EQ(mid.addresses.front(), "10.88.1.236");
      EXPECT_EQ(mid.addresses.back(), "10.88.1.252");
    }
    DeviceRecord rec = recs[0];
    rec.shared_mac = shared.at(0);
    const Json j = rec.to_json();
    EXPECT_EQ(last_keys(j["shared_mac"], 4), (std::vector<std::string>{"addresses", "expected", "text", "more"}));
    EXPECT_EQ(j["shared_mac"]["more"], c.more);
  }
  // The expected form, cut.
  std::vector<DeviceRecord> nas(kCap + 5);
  for (size_t i = 0; i < nas.size(); ++i) {
    nas[i].ip = "10.0.0." + std::to_string(i + 1);
    nas[i].mac = "02:00:00:00:00:50";
    nas[i].type = i == 3 ? "NAS" : "Unknown";
  }
  std::vector<const DeviceRecord*> ptrs;
  for (const auto& r : nas) ptrs.push_back(&r);
  const SharedMac first = shared_macs_of(ptrs).at(0);
  EXPECT_EQ(first.text, "Ista MAC adresa i na: " + join(first.addresses, ", ") +
                            " i jos 4 adresa (ocekivano za usmjerivac, NAS ili pristupnu tocku).");
  EXPECT_EQ(code_of(first.text)->code, "commission.shared_expected_more");
}

// One way of refusing: an ICMP type and code from an address, or a send error.
struct Refusal {
  int type, code;
  const char* from;
  const char* error;
  platform::EchoRefusal value() const {
    platform::EchoRefusal r;
    if (error && *error) {
      r.kind = platform::EchoRefusal::Kind::kSend;
      r.error = error;
    } else if (type) {
      r.kind = platform::EchoRefusal::Kind::kIcmp;
      r.icmp_type = type;
      r.icmp_code = code;
      r.from = ip(from);
    }
    return r;
  }
};

// A sweep's refusals: each way as many times as given (a default Refusal is
// a silent address), then `live` live addresses.
SweepRefusals refusals(std::vector<std::pair<Refusal, int>> ways, int live = 0) {
  SweepRefusals s;
  for (const auto& [way, times] : ways)
    for (int i = 0; i < times; ++i) s.add(false, way.value());
  for (int i = 0; i < live; ++i) s.add(true, {});
  return s;
}

TEST(Commissioning, NothingFoundSaysWhyWhereItCan) {
  DeviceRecord far;
  far.ip = "192.168.1.64";
  far.vendor = "Hikvision";
  far.outside_range = true;
  far.wrong_subnet = wrong_subnet_of(far.ip, {}, "hik", *netcore::parse_range("10.77.0.0/24"), kLan);
  DeviceRecord near_one;
  near_one.ip = "10.77.0.200";
  near_one.hostname = "kamera-2";
  near_one.outside_range = true;
  DeviceRecord inside;
  inside.ip = "10.77.0.5";
  const auto down = std::vector<platform::InterfaceAddress>{iface("eth1", "10.77.0.1", 24, false)};
  const auto both = std::vector<platform::InterfaceAddress>{iface("eth0", "10.77.0.1", 24), iface("eth1", "10.78.0.1", 24, false)};
  const Refusal prohibited{3, 13, "10.77.0.2", ""}, unreachable{3, 1, "10.77.0.3", ""}, no_route{0, 0, "", "ENETUNREACH"},
      route_prohibit{0, 0, "", "EACCES"};
  struct Case {
    std::vector<const DeviceRecord*> records;
    const char* range;
    std::vector<platform::InterfaceAddress> interfaces;
    bool routed;
    SweepRefusals refusals;
    const char* reason;  // "" for nothing to say
  };
  const Case cases[] = {
      {{&inside}, "10.77.0.0/24", kLan, true, {}, ""},
      {{}, "10.77.0.0/24", kLan, true, {}, ""},
      {{}, "10.77.0.0/28", down, true, {}, "interface_down"},
      {{&far}, "10.77.0.0/28", down, false, {}, "interface_down"},
      {{}, "10.99.0.0/24", kLan, false, {}, "no_route"},
      {{&far}, "10.99.0.0/24", kLan, true, {}, "heard_outside"},
      {{}, "10.99.0.0/24", kLan, true, {}, ""},
      // A list whose second part lies on a downed interface; one wholly on up ones.
      {{}, "10.77.0.0/28, 10.78.0.0/28", both, true, {}, "interface_down"},
      {{}, "10.77.0.0/28, 10.77.0.64/28", both, true, {}, ""},
      // Refusals: alike from a router, with silent addresses among them, or
      // every send refused by a prohibit route (there is no route to tell
      // then, but the refusal says more); sends refused for want of a route
      // say no more than no_route; refusals of two kinds, or a live address
      // among them, say nothing; what discovery heard comes first.
      {{}, "10.99.0.0/24", kLan, true, refusals({{prohibited, 254}}), "all_refused"},
      {{}, "10.99.0.0/24", kLan, true, refusals({{prohibited, 6}, {{}, 248}}), "all_refused"},
      {{}, "10.99.0.0/24", kLan, false, refusals({{route_prohibit, 254}}), "all_refused"},
      {{}, "10.99.0.0/24", kLan, false, refusals({{no_route, 254}}), "no_route"},
      {{}, "10.99.0.0/24", kLan, true, refusals({{prohibited, 200}, {unreachable, 54}}), ""},
      {{}, "10.99.0.0/24", kLan, true, refusals({{prohibited, 253}}, 1), ""},
      {{&far}, "10.99.0.0/24", kLan, true, refusals({{prohibited, 254}}), "heard_outside"},
  };
  for (const Case& c : cases) {
    const auto r = netcore::parse_range(c.range);
    const auto n = nothing_found_of(c.records, *r, c.interfaces, c.routed, c.range, c.refusals);
    if (!*c.reason) {
      EXPECT_FALSE(n) << c.range;
      continue;
    }
    ASSERT_TRUE(n) << c.range << " " << c.reason;
    EXPECT_EQ(n->reason, c.reason);
  }
  const auto r = netcore::parse_range("10.77.0.0/28");
  near_one.wrong_subnet = wrong_subnet_of(near_one.ip, {}, "mdns", *r, kLan);
  ASSERT_TRUE(near_one.wrong_subnet);
  const auto n = nothing_found_of({&near_one, &far}, *r, kLan, true, "10.77.0.0/28");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->heard, (std::vector<std::string>{"10.77.0.200 kamera-2", "192.168.1.64 Hikvision (mreza 192.168.1.0/24)"}));
  EXPECT_EQ(n->text,
            "Nista nije pronadeno u rasponu 10.77.0.0/28, ali otkrivanje je culo uredaje izvan njega: 10.77.0.200 "
            "kamera-2; 192.168.1.64 Hikvision (mreza 192.168.1.0/24).");
  EXPECT_EQ(nothing_found_of({}, *r, down, true, "x")->interface, "eth1");

  // The refusal's texts and JSON form.
  const auto four = *netcore::parse_range("10.99.0.0/29");
  const auto all = nothing_found_of({}, four, kLan, true, "10.99.0.0/29", refusals({{prohibited, 6}}));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text,
            "Nista nije pronadeno: sve adrese raspona 10.99.0.0/29 (6) odbijene su na isti nacin: 10.77.0.2 javlja: "
            "promet administrativno zabranjen (ICMP 3/13).");
  const auto some = nothing_found_of({}, four, kLan, true, "10.99.0.0/29", refusals({{unreachable, 2}, {{}, 4}}));
  ASSERT_TRUE(some);
  EXPECT_EQ(some->text,
            "Nista nije pronadeno: 2 od 6 adresa raspona 10.99.0.0/29 odbijeno je na isti nacin (10.77.0.3 javlja: uredaj "
            "nedostupan (ICMP 3/1)), ostale nisu odgovorile.");
  const auto sent = nothing_found_of({}, four, kLan, false, "10.99.0.0/29", refusals({{route_prohibit, 6}}));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text,
            "Nista nije pronadeno: sve adrese raspona 10.99.0.0/29 (6) odbijene su na isti nacin: ovo racunalo ne salje: "
            "ruta zabranjuje promet (EACCES).");
  // Two routers refusing alike: the sender is not named.
  const auto two = nothing_found_of({}, four, kLan, true, "10.99.0.0/29",
                                    refusals({{prohibited, 3}, {{3, 13, "10.77.0.9", ""}, 3}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->refusal_from, "");
  EXPECT_NE(two->text.find(": vise adresa javlja: promet"), std::string::npos) << two->text;
  ScanState refused_state;
  refused_state.nothing_found = all;
  const Json want = {{"reason", "all_refused"},
                     {"interface", ""},
                     {"heard", Json::array()},
                     {"text", all->text},
                     {"refusal", {{"kind", "icmp"}, {"code", "3/13"}, {"from", "10.77.0.2"}, {"refused", 6}, {"checked", 6}}}};
  EXPECT_EQ(refused_state.to_json()["nothing_found"].dump(), want.dump());
  refused_state.nothing_found = sent;
  EXPECT_EQ(refused_state.to_json()["nothing_found"]["refusal"].dump(),
            R"({"kind":"send","code":"EACCES","from":"","refused":6,"checked":6})");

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
