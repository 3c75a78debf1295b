// How a swept host's record takes the names it gives of itself (NetBIOS and
// reverse mDNS, beside reverse DNS), the MAC that node status reports, the IEEE
// registry's vendor.
//
// Pure functions over one record; any thread.
#pragma once

#include <string>

#include "discovery/host_names.hpp"
#include "scanengine/records.hpp"

namespace corvana::scanengine {

// After the reverse lookup has set `hostname`: fills `names` (the DNS name,
// then the mDNS, NetBIOS and workgroup names heard), gives `hostname` the
// mDNS name, else the NetBIOS name, when the reverse lookup gave none, and
// gives `mac` the node status MAC when the neighbour table had none.
void apply_host_names(DeviceRecord& rec, const discovery::HostNames& heard);

// After `vendor` is set: `vendor_registry` from the IEEE registry where
// `vendor` is empty. The private-address mark is not stored: the views read
// it from the MAC (netcore::is_private_mac), so `details` stays the
// enrichment text that the classifier reads.
void add_registry_vendor(DeviceRecord& rec);

// The evidence line that says where `hostname` came from when it was not the
// reverse lookup ("Izvor naziva: mDNS" or "Izvor naziva: NetBIOS"); "" otherwise.
std::string name_source_evidence(const DeviceRecord& rec);

}  // namespace corvana::scanengine
