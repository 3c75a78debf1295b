// The discovery merge: what each discovery source offers to a device record
// (MAC, host name, vendor, source tag, detail text), and how an offer is
// applied. merge_discovery (scan_steps.hpp) runs it over a scan's DiscoveryMap
// after the sweep; the pieces here are pure and may be called from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "discovery/camera_info.hpp"
#include "scanengine/discovery_map.hpp"
#include "scanengine/records.hpp"

namespace corvana::scanengine {

// The camera summary: model, firmware, "maska " + mask, "gw " + gw and the
// initialisation word ("⚠ NEINICIJALIZIRANA" / "inicijalizirana"), each only
// where known, joined by single spaces; "" when nothing is known.
std::string _cam_extra(const discovery::CameraInfo& info);

// One source's offer for one address; empty texts are not offered.
struct Offer {
  std::string mac;
  std::string hostname;
  std::string vendor;
  std::string tag;     // always appended to sources
  std::string detail;  // appended to details unless empty
  std::string stated_ip;  // an address the answer names other than its sender's
  std::string stated_mask;  // the netmask the answer states, dotted as it came, or ""
  std::string stated_gw;    // the gateway the answer states, as it came, or ""
};

// The sources in merge order.
extern const std::vector<std::string> MERGE_ORDER;

// The offers of one source's answers, in the order of its answers; empty for
// an unknown source or answers of another kind than the source gives. An
// answer whose key is not a dotted IPv4 address gives no offer, and a MAC
// that names no one device (not of the MAC form, all zero, multicast or
// broadcast) is not offered; nor is a stated address that is not dotted.
std::vector<std::pair<std::string, Offer>> offers_of(const std::string& source, const SourceAnswers& answers);

// Applies the offer's fields to the record: mac, hostname, vendor and
// stated_ip only while empty, the tag always, the detail after three spaces
// (trimmed) or alone. Does not reclassify.
void apply_offer(DeviceRecord& rec, const Offer& offer);

}  // namespace corvana::scanengine
