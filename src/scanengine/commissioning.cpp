/*
 * Turns what a scan heard into advice for the person commissioning the network. It finds devices
 * whose stated settings put them on another network, or whose mask, gateway or address does not
 * fit the scan. It finds addresses answered by several MACs, MACs held by several addresses, and
 * the reason a scan found nothing. During the sweep, SweepRefusals::add collects how the
 * unanswered addresses were refused. commission() is the entry point: it copies the discovery
 * answers under their lock, works out advice, conflicts and shared MACs without holding the record
 * lock, then writes them all to the records under `records_lock` in one pass, and finally asks
 * nothing_found_of() for a reason.
 */
#include "scanengine/commissioning.hpp"

#include <algorithm>
#include <set>

#include "netcore/range.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/merge.hpp"
#include "scanengine/network.hpp"
#include "scanengine/scan_steps.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
namespace {

// The texts of why a scan's addresses were all refused, filled in order.
namespace texts {
// The placeholders are filled in order by fill_template. kAllRefused is used when every checked
// address was refused, and kSomeRefused when only some were.
const char* const kAllRefused = "Nista nije pronadeno: sve adrese raspona {range} ({checked}) odbijene su na isti nacin: {how}.";
const char* const kSomeRefused =
    "Nista nije pronadeno: {refused} od {checked} adresa raspona {range} odbijeno je na isti nacin ({how}), ostale nisu "
    "odgovorile.";
const char* const kIcmpRefusal = "{from} javlja: {what} (ICMP {code})";
const char* const kSeveralSenders = "vise adresa";
const char* const kSendRefusal = "ovo racunalo ne salje: {what} ({code})";
// ICMP destination unreachable (type 3), by code (RFC 792, RFC 1812).
const std::pair<int, const char*> kUnreachable[] = {{0, "mreza nedostupna"},
                                                    {1, "uredaj nedostupan"},
                                                    {9, "mreza administrativno zabranjena"},
                                                    {10, "uredaj administrativno zabranjen"},
                                                    {13, "promet administrativno zabranjen"}};
const char* const kUnreachableOther = "odrediste nedostupno";
const char* const kIcmpOther = "ICMP greska";
const std::pair<const char*, const char*> kSendErrors[] = {{"EPERM", "vatrozid ovog racunala odbija slanje"},
                                                           {"EACCES", "ruta zabranjuje promet"},
                                                           {"ENETUNREACH", "nema rute do mreze"},
                                                           {"EHOSTUNREACH", "adresa nedostupna"}};
const char* const kSendOther = "greska slanja";
}  // namespace texts

// Shifting a 32-bit value by 32 is undefined, which is why a prefix of 32 or more has its own
// case; for example, 24 gives 0xFFFFFF00 and 0 gives 0.
uint32_t mask_bits(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFU : ~(0xFFFFFFFFU >> prefix); }

// A dotted netmask with contiguous bits, as its bits.
std::optional<uint32_t> parse_mask(const std::string& text) {
  const auto m = netcore::parse_dotted(text);
  if (!m || *m == 0) return std::nullopt;
  const uint32_t inverted = ~*m;
  if ((inverted & (inverted + 1)) != 0) return std::nullopt;
  return m;
}

// Counting the set bits gives the prefix only because parse_mask accepts contiguous masks alone.
int prefix_of(uint32_t mask) { return __builtin_popcount(mask); }

std::string network_text(uint32_t addr, uint32_t mask) {
  return platform::format_ipv4(addr & mask) + "/" + std::to_string(prefix_of(mask));
}

bool holds(const platform::InterfaceAddress& i, uint32_t addr) {
  const uint32_t m = mask_bits(i.prefix);
  // A /32 interface address holds no network, so it contains nothing, not even its own address.
  return i.prefix < 32 && (i.addr & m) == (addr & m);
}

bool usable(const platform::InterfaceAddress& i) { return i.up && !i.loopback && i.prefix < 32; }

struct Factory {
  const char* ip;
  const char* maker;
};
// Each entry pairs an exact address with a maker name; factory_maker() reports a device only when
// its address equals one of them.
constexpr Factory kFactories[] = {{"192.168.1.64", "Hikvision"},
                                  {"192.168.1.108", "Dahua"},
                                  {"192.168.88.1", "MikroTik"},
                                  {"192.168.1.20", "Ubiquiti"},
                                  {"192.168.0.90", "Axis"}};

const std::pair<const char*, const char*> kTools[] = {{"hik", "SADP Tool (Hikvision)"},
                                                      {"dahua", "ConfigTool (Dahua)"},
                                                      {"onvif", "ONVIF Device Manager"},
                                                      {"mndp", "WinBox (MikroTik)"},
                                                      {"ubnt", "Ubiquiti Device Discovery Tool"}};

void add_unique(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string factory_maker(const std::string& ip) {
  for (const Factory& f : kFactories)
    if (ip == f.ip) return f.maker;
  return "";
}

std::string vendor_tool(const std::string& source) {
  for (const auto& [s, tool] : kTools)
    if (source == s) return tool;
  return "";
}

std::optional<WrongSubnet> wrong_subnet_of(const std::string& sender, const StatedSettings& stated,
                                           const std::string& source, const netcore::Range& range,
                                           const std::vector<platform::InterfaceAddress>& interfaces) {
  const auto sent_from = netcore::parse_dotted(sender);
  if (!sent_from) return std::nullopt;
  const auto named = netcore::parse_dotted(stated.ip);
  // The address the device states for itself counts before the address it sent from; the sender
  // address is used only when no stated address parses.
  const uint32_t addr = named ? *named : *sent_from;
  const auto in_range = [&](uint32_t a) { return range.contains(a); };

  WrongSubnet w;
  w.address = platform::format_ipv4(addr);
  const auto mask = parse_mask(stated.mask);
  w.mask_assumed = !mask;
  // When the stated mask is missing or not contiguous, /24 is used in its place and the advice
  // records that it was assumed.
  const uint32_t m = mask ? *mask : mask_bits(24);
  w.mask = platform::format_ipv4(m);
  w.network = network_text(addr, m);
  const auto gw = netcore::parse_dotted(stated.gw);
  if (gw && *gw != 0) w.gateway = platform::format_ipv4(*gw);
  w.tool = vendor_tool(source);
  w.factory = factory_maker(w.address);

  const platform::InterfaceAddress* home = nullptr;
  // The first usable interface whose own network contains the device's address is the one the
  // device should be reachable on.
  for (const auto& i : interfaces)
    if (usable(i) && holds(i, addr)) {
      home = &i;
      break;
    }
  std::vector<std::string> parts;
  if (!home) {
    // A routed range: its devices are reached through a router, nothing to tell.
    if (in_range(addr) && in_range(*sent_from)) return std::nullopt;
    w.reason = "other_network";
    parts.push_back(fixed_text("commission.other_network", {w.address, w.network}));
    const uint32_t net = addr & m, broadcast = net | ~m;
    if (prefix_of(m) <= 30)
      for (uint32_t h = broadcast - 1; h > net; --h)
        if (h != addr && (!gw || h != *gw)) {
          w.set_ip = platform::format_ipv4(h);
          w.set_mask = w.mask;
          break;
        }
  } else if (mask && (home->addr & m) != (addr & m)) {
    w.reason = "mask";
    parts.push_back(fixed_text("commission.mask", {w.mask, platform::format_ipv4(home->addr)}));
  } else if (gw && *gw != 0 && (*gw & m) != (addr & m)) {
    w.reason = "gateway";
    parts.push_back(fixed_text("commission.gateway", {w.gateway, w.network}));
  } else if (!in_range(*sent_from)) {
    w.reason = "outside_range";
    parts.push_back(fixed_text("commission.outside_range", {w.address}));
  } else {
    return std::nullopt;
  }
  // The parts are joined in a fixed order: the reason, the assumed mask (for another network
  // only), the maker, the suggested address, then the tool; no tool is named when the reason is
  // only a range outside the scan.
  if (w.mask_assumed && w.reason == "other_network") parts.push_back(fixed_text("commission.mask_assumed"));
  if (!w.factory.empty()) parts.push_back(fixed_text("commission.factory", {w.factory}));
  if (!w.set_ip.empty()) parts.push_back(fixed_text("commission.set", {w.set_ip, w.set_mask}));
  if (!w.tool.empty() && w.reason != "outside_range") parts.push_back(fixed_text("commission.tool", {w.tool}));
  w.text = join(parts, " ");
  return w;
}

std::optional<IpConflict> ip_conflict_of(const std::string& ip, const std::string& own_mac,
                                         const std::vector<std::string>& heard) {
  IpConflict c;
  // The record's own MAC goes first. add_unique drops empty and repeated values after
  // normalisation, so a conflict needs two distinct MACs.
  add_unique(c.macs, normalise_mac(own_mac));
  for (const std::string& mac : heard) add_unique(c.macs, normalise_mac(mac));
  if (c.macs.size() < 2) return std::nullopt;
  c.text = fixed_text("commission.conflict", {ip, join(c.macs, ", ")});
  return c;
}

store::ScanEvent ip_conflict_event(const DeviceRecord& rec) {
  // When a record has no conflict attached, the event names just the record's own MAC.
  const std::string macs = rec.ip_conflict ? join(rec.ip_conflict->macs, ", ") : rec.mac;
  return {"IP_CONFLICT", "HIGH", rec.ip, rec.mac, fixed_text("event.ip_conflict", {rec.ip, macs})};
}

bool several_addresses_expected(const DeviceRecord& rec) {
  static const std::set<std::string> kTypes = {"MikroTik / Router", "NAS", "Wi-Fi Access Point"};
  static const std::set<std::string> kMakers = {"MikroTik", "Ubiquiti", "Synology", "QNAP"};
  return kTypes.count(rec.type) || kMakers.count(rec.vendor);
}

std::map<size_t, SharedMac> shared_macs_of(const std::vector<const DeviceRecord*>& records) {
  // Each group once: its members by address, and whether any of them is a
  // device of which several addresses are expected.
  std::map<std::string, std::vector<std::pair<uint32_t, size_t>>> by_mac;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string mac = device_mac_or_empty(records[i]->mac);
    // An address that does not parse sorts as 0; stable_sort keeps the records' order among equal
    // addresses.
    if (!mac.empty()) by_mac[mac].emplace_back(platform::parse_ipv4(records[i]->ip).value_or(0), i);
  }
  std::map<size_t, SharedMac> out;
  for (auto& [mac, group] : by_mac) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool expected = false;
    for (const auto& [addr, i] : group) expected = expected || several_addresses_expected(*records[i]);
    const size_t n = group.size();
    // Each member lists at most kSharedMacListed of the others, and never more than the n - 1
    // others there are.
    const size_t listed = std::min(n - 1, kSharedMacListed);
    // The members listed for the one at position p: a run of listed + 1
    // members (p among them) centred on p where the group allows.
    for (size_t p = 0; p < n; ++p) {
      // The window of listed + 1 members starts half a window before p and is moved back so that
      // it ends inside the group. For example, with n = 10 and listed = 4: p = 0 gives lo 0 and
      // lists 1–4; p = 5 gives lo 3 and lists 3, 4, 6, 7; p = 9 gives lo 5 and lists 5–8.
      const size_t lo = std::min(p > listed / 2 ? p - listed / 2 : 0, n - (listed + 1));
      SharedMac s;
      s.addresses.reserve(listed);
      for (size_t q = lo; q < lo + listed + 1; ++q)
        if (q != p) s.addresses.push_back(records[group[q].second]->ip);
      s.expected = expected;
      // `more` counts the members this one does not list; for example, 10 members with 4 listed
      // gives 5.
      s.more = static_cast<int64_t>(n - 1 - listed);
      const std::string list = join(s.addresses, ", ");
      s.text = s.more > 0 ? fixed_text(expected ? "commission.shared_expected_more" : "commission.shared_more",
                                       {list, std::to_string(s.more)})
                          : fixed_text(expected ? "commission.shared_expected" : "commission.shared", {list});
      // The key is the index into `records`, so a caller has to map it back through the vector it
      // passed in.
      out[group[p].second] = std::move(s);
    }
  }
  return out;
}

void SweepRefusals::add(bool alive, const platform::EchoRefusal& refusal) {
  // Every address counts as checked. A live one ends here, and an address that got no answer and
  // no refusal adds nothing more.
  ++checked;
  if (alive) {
    ++live;
    return;
  }
  if (refusal.kind == platform::EchoRefusal::Kind::kNone) return;
  // The first refusal becomes the reference; `alike` turns false as soon as any later refusal
  // differs from it in kind, ICMP type, code or error.
  if (refused++ == 0) {
    first = refusal;
    return;
  }
  if (refusal.kind != first.kind || refusal.icmp_type != first.icmp_type || refusal.icmp_code != first.icmp_code ||
      refusal.error != first.error)
    alike = false;
  // When refusals come from different senders, the sender becomes 0, which refusal_text shows as
  // several addresses.
  if (refusal.from != first.from) first.from = 0;
}

namespace {

// How the refusals went, as the text names it.
std::string refusal_text(const platform::EchoRefusal& r) {
  if (r.kind == platform::EchoRefusal::Kind::kSend) {
    std::string what = texts::kSendOther;
    for (const auto& [error, text] : texts::kSendErrors)
      if (r.error == error) what = text;
    return fill_template(texts::kSendRefusal, {what, r.error});
  }
  // Only destination unreachable (type 3) is looked up by code; every other ICMP type gets the
  // general ICMP text.
  std::string what = r.icmp_type == 3 ? texts::kUnreachableOther : texts::kIcmpOther;
  if (r.icmp_type == 3)
    for (const auto& [code, text] : texts::kUnreachable)
      if (r.icmp_code == code) what = text;
  const std::string code = std::to_string(r.icmp_type) + "/" + std::to_string(r.icmp_code);
  const std::string from = r.from ? platform::format_ipv4(r.from) : texts::kSeveralSenders;
  return fill_template(texts::kIcmpRefusal, {from, what, code});
}

// Refusals count as one explanation only when no address answered at all and every refusal matched
// the first.
bool refused_alike(const SweepRefusals& r) { return r.live == 0 && r.refused > 0 && r.alike; }

}  // namespace

std::optional<NothingFound> nothing_found_of(const std::vector<const DeviceRecord*>& records,
                                             const netcore::Range& range,
                                             const std::vector<platform::InterfaceAddress>& interfaces,
                                             bool routed, const std::string& range_text,
                                             const SweepRefusals& refusals) {
  std::vector<const DeviceRecord*> outside;
  for (const DeviceRecord* r : records) {
    // A record inside the range means something was found, so there is nothing to explain.
    if (!r->outside_range) return std::nullopt;
    outside.push_back(r);
  }
  NothingFound n;
  // Each part of the range on an up interface, or else on a downed one.
  bool on_up = true;
  const platform::InterfaceAddress* down = nullptr;
  for (const netcore::Span& span : range.spans) {
    const uint32_t last = static_cast<uint32_t>(span.first + span.count - 1);
    bool part_up = false;
    const platform::InterfaceAddress* part_down = nullptr;
    for (const auto& i : interfaces) {
      // A span belongs to an interface only when that interface's network holds both its first and
      // its last address; loopback interfaces never count.
      if (i.loopback || !holds(i, span.first) || !holds(i, last)) continue;
      if (i.up) part_up = true;
      else if (!part_down) part_down = &i;
    }
    if (part_up) continue;
    on_up = false;
    // `down` is the first downed interface that holds a span which no up interface holds.
    if (!down) down = part_down;
  }
  if (!on_up && down) {
    n.reason = "interface_down";
    n.interface = down->name;
    n.text = fixed_text("commission.interface_down", {n.interface, range_text});
    return n;
  }
  // Sends refused for want of a route say no more than that.
  const bool refused = refused_alike(refusals);
  // Alike send refusals with ENETUNREACH say no more than "no route", so only other kinds of alike
  // refusals skip the no-route reason and are reported as refusals below.
  const bool refused_otherwise =
      refused && !(refusals.first.kind == platform::EchoRefusal::Kind::kSend && refusals.first.error == "ENETUNREACH");
  // Some part of the range has no up interface and the range is not reached through a router.
  if (!on_up && !routed && !refused_otherwise) {
    n.reason = "no_route";
    n.text = fixed_text("commission.no_route", {range_text});
    return n;
  }
  if (!outside.empty()) {
    n.reason = "heard_outside";
    std::sort(outside.begin(), outside.end(), [](auto* a, auto* b) {
      return platform::parse_ipv4(a->ip).value_or(0) < platform::parse_ipv4(b->ip).value_or(0);
    });
    for (const DeviceRecord* r : outside) {
      std::string one = r->ip;
      const std::string who = !r->vendor.empty() ? r->vendor : r->hostname;
      if (!who.empty()) one += " " + who;
      // The device's own network is added unless its advice is only a range outside the scan; in
      // that case it is already on this computer's network.
      if (r->wrong_subnet && r->wrong_subnet->reason != "outside_range")
        one += " (" + fixed_text("commission.heard_network", {r->wrong_subnet->network}) + ")";
      n.heard.push_back(one);
    }
    n.text = fixed_text("commission.heard_outside", {range_text, join(n.heard, "; ")});
    return n;
  }
  if (refused) {
    const platform::EchoRefusal& r = refusals.first;
    n.reason = "all_refused";
    const bool send = r.kind == platform::EchoRefusal::Kind::kSend;
    n.refusal_kind = send ? "send" : "icmp";
    n.refusal_code = send ? r.error : std::to_string(r.icmp_type) + "/" + std::to_string(r.icmp_code);
    n.refusal_from = !send && r.from ? platform::format_ipv4(r.from) : "";
    n.refused = refusals.refused;
    n.checked = refusals.checked;
    const std::string how = refusal_text(r);
    // For example, 254 refused out of 254 checked uses kAllRefused, while 200 out of 254 uses
    // kSomeRefused, because the rest did not answer.
    n.text = n.refused == n.checked
                 ? fill_template(texts::kAllRefused, {range_text, std::to_string(n.checked), how})
                 : fill_template(texts::kSomeRefused, {std::to_string(n.refused), std::to_string(n.checked), range_text, how});
    return n;
  }
  return std::nullopt;
}

MacsHeard macs_heard(const std::vector<std::string>& live, const netcore::ArpTable& after_sweep, Network& net) {
  MacsHeard heard;
  std::vector<uint32_t> asks;
  for (const std::string& ip : live) {
    const auto it = after_sweep.find(ip);
    // The ARP table read after the sweep gives one MAC per live address; the active ARP ask below
    // can add more, including a second device answering for the same address.
    if (it != after_sweep.end()) add_unique(heard[ip], normalise_mac(it->second));
    if (const auto a = platform::parse_ipv4(ip)) asks.push_back(*a);
  }
  if (asks.empty()) return heard;
  constexpr double kArpWait = 0.5;
  // When arp_answers gives nothing, only the MACs from the table are kept.
  if (const auto answers = net.arp_answers(asks, kArpWait))
    for (const auto& [addr, macs] : *answers)
      for (const std::string& mac : macs) add_unique(heard[platform::format_ipv4(addr)], mac);
  return heard;
}

std::optional<NothingFound> commission(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range,
                                       const MacsHeard& arp, const std::vector<platform::InterfaceAddress>& interfaces,
                                       bool routed, const SweepRefusals& refusals, const std::string& range_text,
                                       Mutex& records_lock) {
  std::map<std::string, SourceAnswers> sources;
  {
    // The answers are copied under `discovery.mu`, so the rest of the work runs without holding
    // that lock.
    std::lock_guard<std::mutex> lock(discovery.mu);
    sources = discovery.by_source;
  }
  // Every MAC each address answered with, and the first advice of each sender
  // in merge order. A MAC that another record holds is that record's, kept as
  // this one's `conflict` by the merge, not a second device at this address.
  std::set<std::string> held;
  for (const auto& [ip, rec] : by_ip)
    if (!rec->outside_range && !rec->mac.empty()) held.insert(normalise_mac(rec->mac));
  MacsHeard heard = arp;
  std::map<std::string, WrongSubnet> advice;
  for (const std::string& source : MERGE_ORDER) {
    const auto it = sources.find(source);
    if (it == sources.end()) continue;
    for (const auto& [ip, o] : offers_of(source, it->second)) {
      if (!o.mac.empty()) add_unique(heard[ip], o.mac);
      // Each sender keeps the first advice found, in MERGE_ORDER, so an earlier source's stated
      // settings win over a later one's.
      if (advice.count(ip)) continue;
      if (auto w = wrong_subnet_of(ip, {o.stated_ip, o.stated_mask, o.stated_gw}, source, range, interfaces))
        advice[ip] = std::move(*w);
    }
  }

  std::vector<const DeviceRecord*> in_range;
  std::vector<RecordPtr> in_range_ptrs, all;
  // `in_range` and `in_range_ptrs` are filled in the same order, which lets the indices from
  // shared_macs_of select the matching RecordPtr below.
  for (const auto& [ip, rec] : by_ip) {
    all.push_back(rec);
    if (!rec->outside_range) {
      in_range.push_back(rec.get());
      in_range_ptrs.push_back(rec);
    }
  }
  std::map<size_t, SharedMac> shared = shared_macs_of(in_range);
  std::map<const DeviceRecord*, std::optional<IpConflict>> conflicts;
  for (const DeviceRecord* rec : in_range) {
    const auto h = heard.find(rec->ip);
    if (h == heard.end() || rec->mac.empty()) continue;
    const std::string own = normalise_mac(rec->mac);
    std::vector<std::string> others;
    for (const std::string& mac : h->second)
      if (mac == own || !held.count(mac)) others.push_back(mac);
    // The map also stores empty results, which is why the write below checks that the conflict is
    // present.
    conflicts[rec] = ip_conflict_of(rec->ip, rec->mac, others);
  }
  {
    // Every write to the records happens here under `records_lock`. Advice goes to every record,
    // those outside the range included; shared MACs and conflicts go to in-range records only.
    MutexLock guard(records_lock);
    for (const RecordPtr& rec : all) {
      const auto a = advice.find(rec->ip);
      if (a != advice.end()) rec->wrong_subnet = a->second;
    }
    for (size_t i = 0; i < in_range_ptrs.size(); ++i) {
      const auto s = shared.find(i);
      if (s != shared.end()) in_range_ptrs[i]->shared_mac = std::move(s->second);
      const auto c = conflicts.find(in_range_ptrs[i].get());
      if (c != conflicts.end() && c->second) in_range_ptrs[i]->ip_conflict = c->second;
    }
  }
  std::vector<const DeviceRecord*> records;
  for (const RecordPtr& rec : all) records.push_back(rec.get());
  return nothing_found_of(records, range, interfaces, routed, range_text, refusals);
}

}  // namespace corvana::scanengine
