// Service enrichment: the probes that a live host's open ports call for, and
// the details text they give (pieces joined by three spaces).
//
// Runs on the scan's worker thread; never throws; "" when nothing answered.
#pragma once

#include <string>
#include <vector>

namespace corvana::scanengine {

// community "" means "public". The community is a credential: it never appears
// in the result.
std::string enrich(const std::string& ip, const std::vector<int>& ports, bool snmp, const std::string& community);

}  // namespace corvana::scanengine
