// Service enrichment: the probes that a live host's open ports call for, and
// the details text they give.
//
// The pieces, in this order, each only when produced, joined by three spaces:
//   1a  one of 80, 8000, 5000, 8080 open: the page title of port 80 (else of
//       the first open one of 8000, 5000, 8080), else its Server header;
//   1b  none of those but 443 or 8443 open: the same over TLS, 443 first;
//   2   554 open: "RTSP" when the RTSP check answers;
//   3   8123 open: "Home Assistant" (no connection);
//   4   3306 open: "MySQL " and the greeting's version;
//   5   22 open: the SSH identification line;
//   6   5432 open: "PostgreSQL" (no connection);
//   7   80 open: "Shelly " and the model of the Shelly device information;
//   8   snmp on, whatever the ports: "SNMP: " and the first 60 characters of
//       the sysDescr answer.
// The probes run one after another with their default time-outs, so a host
// costs the sum of the probes its ports call for, each probe within its own
// total deadline. The caller's wait limits (platform WaitScope) cut them
// further: the scan gives each record build a budget and a stop.
//
// Runs on the scan's worker thread, keeps no state, never throws; "" when
// nothing answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvana::scanengine {

// addr: the host's IPv4 address in host order. ports: the open ports the port
// scan found (may be empty). community: the SNMP read community; "" means
// "public". The community is a credential: it never appears in the result.
std::string enrich(uint32_t addr, const std::vector<int>& ports, bool snmp, const std::string& community);

}  // namespace corvana::scanengine
