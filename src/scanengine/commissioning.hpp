// Commissioning aids: what a scan can tell the person setting devices up
// about devices it hears but cannot reach as they are set (another network,
// a factory address, a mask or gateway that does not fit), addresses that two
// devices answer for, MACs held at several addresses, and why a scan found
// nothing. The pieces are pure functions over what the scan saw and this
// computer's interfaces, any thread; commission() (scan_steps.hpp) applies
// them.
// Their texts (Croatian, without diacritics) are the coded texts
// "commission.*" of util/coded_text.hpp; the pages build their own from the
// fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "netcore/arp.hpp"
#include "netcore/range.hpp"
#include "platform/platform.hpp"
#include "scanengine/records.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine {

class Network;  // network.hpp

// What a discovery answer says of its device's own settings; "" where it says
// nothing (texts as they came; what does not parse counts as not said).
struct StatedSettings {
  std::string ip;
  std::string mask;
  std::string gw;
};

// The maker whose devices come with this factory address (192.168.1.64
// Hikvision, 192.168.1.108 Dahua, 192.168.88.1 MikroTik, 192.168.1.20
// Ubiquiti, 192.168.0.90 Axis), or "".
std::string factory_maker(const std::string& ip);

// The maker's tool that sets the address of a device heard by the discovery
// source ("hik", "dahua", "onvif", "mndp", "ubnt"); "" for any other.
std::string vendor_tool(const std::string& source);

// The advice for a device whose answer came from `sender` through `source`,
// stating `stated`, against this computer's interfaces (up, non-loopback
// addresses count) and the scanned range (its addresses: an address between
// two parts of a list is outside it):
// nothing when the device's address (stated, else the sender's), mask and
// gateway fit one of this computer's networks and the sender lies in the
// range, or when the address lies in a range that no interface of this
// computer holds (a routed range: nothing to tell). Without a stated mask a
// /24 is taken (mask_assumed). The address to set on this computer is the
// highest host address of the device's network that is neither the device's
// nor its gateway's.
std::optional<WrongSubnet> wrong_subnet_of(const std::string& sender, const StatedSettings& stated,
                                           const std::string& source, const netcore::Range& range,
                                           const std::vector<platform::InterfaceAddress>& interfaces);

// The conflict of an address whose record has `own_mac` and for which `heard`
// MACs answered (any order, repeats and the own one allowed): the MACs, own
// first, then the others in the order heard; nothing for fewer than two.
std::optional<IpConflict> ip_conflict_of(const std::string& ip, const std::string& own_mac,
                                         const std::vector<std::string>& heard);

// The event of a record's IP conflict: "IP_CONFLICT", severity "HIGH", the
// message "IP konflikt: IP MAC1, MAC2, ...".
store::ScanEvent ip_conflict_event(const DeviceRecord& rec);

// True when several addresses of one MAC are normal for the device: a router,
// a NAS or an access point, by type or by the maker of the MAC.
bool several_addresses_expected(const DeviceRecord& rec);

// For each of the records (by position) whose device MAC other records of the
// list hold too: the other addresses (address order; at most kSharedMacListed,
// those nearest to the record's own in address order, with the count of the
// rest in `more`) and whether that is expected of any of them. Time and memory
// grow with the records, not with the square of a group.
std::map<size_t, SharedMac> shared_macs_of(const std::vector<const DeviceRecord*>& records);

// The refusals of a sweep's echoes, gathered as its results come in (the
// worker thread's own value).
struct SweepRefusals {
  int64_t checked = 0;  // addresses checked
  int64_t refused = 0;  // of them, unanswered with a refusal
  int64_t live = 0;     // of them, live
  bool alike = true;    // every refusal so far the same (kind, ICMP type and code, error)
  platform::EchoRefusal first;  // the first refusal; `from` 0 once two senders differ
  void add(bool alive, const platform::EchoRefusal& refusal);
};

// Why a scan of `range` found nothing, when none of the records lies in the
// range: a part of the range lies on a downed interface and on no up one;
// the range is not all on up interfaces and `routed` is false (no route to
// a part of it), unless the sweep's sends were all refused in another way
// than for want of a route; the records heard outside the range (named,
// with their networks); every address that gave a reason refused in the
// same way (`refusals`, at least one); or nothing when the scan cannot tell.
std::optional<NothingFound> nothing_found_of(const std::vector<const DeviceRecord*>& records,
                                             const netcore::Range& range,
                                             const std::vector<platform::InterfaceAddress>& interfaces,
                                             bool routed, const std::string& range_text,
                                             const SweepRefusals& refusals = {});

// Every MAC heard for each address of the range during the scan: the
// neighbour table read after the sweep, and raw ARP answers to one request
// for each of the live addresses (where raw ARP can be used), asked of `net`.
// The records' own MACs are not included.
using MacsHeard = std::map<std::string, std::vector<std::string>>;
MacsHeard macs_heard(const std::vector<std::string>& live, const netcore::ArpTable& after_sweep, Network& net);

}  // namespace corvana::scanengine
