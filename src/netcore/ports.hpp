// The TCP port scanner and the port names.
//
// scan_ports blocks its caller for about one time-out and runs every attempt
// on the calling thread; ports_str is pure. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvana::netcore {

// The 26 ports tried on every live host, in this order.
extern const std::vector<uint16_t> DEFAULT_SCAN_PORTS;

// Port number to its service label, 37 entries, from the data file
// port-labels.tsv (installed at start, see loaded_tables.hpp; throws
// std::logic_error before that).
const std::map<uint16_t, std::string>& COMMON_PORTS();

// The ports of the list at the IPv4 address (host order) that accept a TCP
// connection within the time-out, ascending. Up to `workers` checks run at
// once; every error counts as closed.
std::vector<uint16_t> scan_ports(uint32_t addr,
                                 const std::vector<uint16_t>& ports = DEFAULT_SCAN_PORTS,
                                 double timeout = 0.5, int workers = 40);

// "22/SSH, 80/HTTP, 1234/?" in the list's order; "" for an empty list.
std::string ports_str(const std::vector<uint16_t>& ports);

}  // namespace corvana::netcore
