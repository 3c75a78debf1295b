// The records of a scan: the options a scan starts with, one device as the
// sweep, the merge and finalisation build it, and the engine's progress state.
// Each has exactly one JSON form, written by its to_json, with keys in the
// order the page, the store and the export files rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netcore/sweep.hpp"
#include "util/json.hpp"

namespace corvana::scanengine {

// Per-scan options. Every key of the options map is optional; an absent key
// counts as true (own_inventory: false), a present one by its truth (false, 0, "", null switch off).
struct ScanOptions {
  bool ports = true;     // TCP port scan of each live host
  bool cameras = true;   // Hikvision SADP, Dahua and ONVIF listeners
  bool mikrotik = true;  // MikroTik neighbour discovery listener
  bool snmp = true;      // SNMP query of enrichment
  bool fast = true;      // skip TCP checks towards on-link addresses that did not resolve
  bool extra_names = true;  // NetBIOS node status and reverse mDNS of each live host
  // A range inside a known network is stored in an inventory of its own,
  // not in that network's; the one option that is off by default.
  bool own_inventory = false;
  std::string snmp_community;  // "" means "public"; never shown anywhere
  // The sweep's requests per second on the wire ("rate": a whole number,
  // held to netcore's kMinSweepRate..kMaxSweepRate; anything else gives the default).
  uint32_t rate = netcore::kDefaultSweepRate;

  // From the page's options value; null (or anything that is not a map) gives
  // all defaults.
  static ScanOptions from_json(const Json& options);
};

// One name a host goes by, and where it was heard: "dns" (reverse lookup),
// "mdns" (reverse mDNS), "netbios" (node status) or "workgroup" (the NetBIOS
// workgroup the host belongs to).
struct HostName {
  std::string source;
  std::string name;
  bool operator==(const HostName&) const = default;
};

// A device that discovery heard but that this computer cannot reach as it is
// set: heard from outside the scanned range, or stating an address, mask or
// gateway that does not fit this computer's network. What it is and the fix.
struct WrongSubnet {
  // "outside_range": sent from this computer's network, outside the range;
  // "other_network": its address is on none of this computer's networks;
  // "mask": its mask leaves this computer out of its network;
  // "gateway": its gateway lies outside its own network.
  std::string reason;
  std::string address;  // the device's own address (stated, else the sender's)
  std::string network;  // its network, e.g. "192.168.1.0/24"
  std::string mask;     // dotted; its stated mask, else the /24 taken for it
  bool mask_assumed = false;
  std::string gateway;  // as stated; "" when not stated
  // An address and mask to add to this computer to reach the device; "" where
  // no address of this computer would help (its network is this computer's).
  std::string set_ip;
  std::string set_mask;
  std::string tool;     // the maker's tool that sets the device's address, or ""
  std::string factory;  // the maker whose factory address the device has, or ""
  std::string text;     // the whole advice as one text
};

// Two or more MACs heard for one address during the scan.
struct IpConflict {
  std::vector<std::string> macs;  // the record's MAC first, then the others as heard
  std::string text;
};

// The record's MAC is also held by other records of the scan.
struct SharedMac {
  // The other addresses, in address order: all of them for a small group,
  // else the kSharedMacListed nearest to the record's own address.
  std::vector<std::string> addresses;
  bool expected = false;  // a router, NAS or access point: several addresses are normal
  std::string text;
  int64_t more = 0;  // the other addresses not listed (0 for a small group)
};

// The most other addresses a SharedMac lists: a router or NAS with a few
// addresses has them all, a MAC behind hundreds of addresses (proxy ARP) a
// bounded note.
constexpr size_t kSharedMacListed = 16;

// One device during a scan. Texts are plain UTF-8; "" means not found.
struct DeviceRecord {
  std::string ip;
  std::string mac;
  std::string hostname;
  std::string vendor;
  std::vector<int> ports;
  std::string ports_str;
  std::string details;
  std::vector<std::string> sources;
  std::string type;
  int confidence = 0;
  std::vector<std::string> evidence;
  // Set by finalisation; absent from the JSON form until then.
  std::optional<std::string> key;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> asset_name;
  // The IEEE registry's holder of the MAC's prefix, where the built-in table
  // (`vendor`) has none; shown in its place, never seen by the classifier.
  std::string vendor_registry;
  // Every name the sweep heard for the host, in the order above.
  std::vector<HostName> names;
  // Set by the merge, from what discovery answers claim; "" / false when they
  // claim nothing of the kind. A record's `ip` is always the address the
  // answers came from, never one an answer names.
  // The address a discovery answer named for itself where it differs from
  // the sender's (the first such answer in merge order); never a key.
  std::string stated_ip;
  // A MAC that a discovery answer gave although another record of the scan
  // already holds it; not taken as this record's `mac`, so never its key.
  std::string conflict;
  // The answer came from an address outside the scanned range: the record is
  // shown with the scan but is no device of the network (not stored, no event).
  bool outside_range = false;
  // Set after the merge where the scan saw such a thing (see above).
  std::optional<WrongSubnet> wrong_subnet;
  std::optional<IpConflict> ip_conflict;
  std::optional<SharedMac> shared_mac;
  // A stopped scan did not re-check the device's verdict (its discovery
  // window or its probes were cut short): type, confidence, details and
  // evidence are the stored ones.
  bool not_rechecked = false;
  // The echo's round-trip time in milliseconds, where the host answered the
  // sweep's echo; nothing for a host found by TCP alone.
  std::optional<double> rtt_ms;

  // ip, mac, hostname, vendor, ports, ports_str, details, sources, type,
  // confidence, evidence, vendor_registry, names ([{"source": ..., "name":
  // ...}]), then key, first_seen, last_seen and asset_name where set, then
  // stated_ip and conflict where not empty and outside_range (true) where set,
  // then wrong_subnet ({reason, address, network, mask, mask_assumed,
  // gateway, set_ip, set_mask, tool, factory, text}), ip_conflict ({macs,
  // text}) and shared_mac ({addresses, expected, text, more}) where set,
  // then not_rechecked (true) where set, then private_mac
  // (netcore::is_private_mac of mac), evidence_codes (per line, code_json)
  // and details_codes (details_codes of details), and last rtt_ms (a number
  // rounded to one decimal, or null).
  Json to_json() const;
};

// Why a scan found no device of its range, where the scan can tell.
struct NothingFound {
  // "no_route": the range is on no interface of this computer and no route
  // leads there; "interface_down": the interface whose network holds the
  // range is down; "heard_outside": discovery heard devices, all outside the
  // range; "all_refused": every address that gave a reason refused in the
  // same way (an ICMP error from one sender, or one send error of this
  // computer), the others silent.
  std::string reason;
  std::string interface;           // the downed interface's name, or ""
  std::vector<std::string> heard;  // "heard_outside": the devices heard, one text each
  std::string text;
  // "all_refused": how. kind "icmp" (code "type/code", from the sender of
  // the errors, "" when several sent them) or "send" (code the error's name,
  // e.g. "EACCES"); refused of checked addresses.
  std::string refusal_kind, refusal_code, refusal_from;
  int64_t refused = 0, checked = 0;
};

// The engine's progress record.
struct ScanState {
  bool running = false;
  int64_t total = 0;
  int64_t scanned = 0;
  int64_t found = 0;
  std::string subnet;
  std::vector<DeviceRecord> devices;
  // What the running scan does now: "sweep" (checking addresses), "discovery"
  // (waiting for the listeners' answers), "merge", "save"; "" when no scan runs.
  std::string phase;
  // Set when an ended scan found no device of its range and can tell why.
  std::optional<NothingFound> nothing_found;

  // The scan was stopped (set from the stop on).
  bool stopped = false;
  // The network whose inventory the scan is stored into, where it differs
  // from `subnet` (the range lies inside a known network).
  std::string network;

  // running, total, scanned, found, subnet, devices, phase, then
  // nothing_found ({reason, interface, heard, text}, and for "all_refused"
  // then refusal {kind, code, from, refused, checked}) where set, then stopped
  // (true) where set and network where not empty.
  Json to_json() const;
};

}  // namespace corvana::scanengine
