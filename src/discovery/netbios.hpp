// NetBIOS node status (RFC 1002, 4.2.17 and 4.2.18): the query a scanner
// sends to UDP port 137 of one host, and the answer's parser, which gives the
// host's NetBIOS name, its workgroup and the MAC its stack reports.
//
// Both functions are pure and bounded whatever the input; the query is sent by
// host_names.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::discovery {

// The 50-byte node status request for the wildcard name "*": the id, no
// flags, one question of type NBSTAT (0x21), class IN.
std::string netbios_status_query(uint16_t id);

struct NetbiosStatus {
  uint16_t id = 0;         // the answer's transaction id
  std::string name;        // first unique name with suffix 0x00 (else 0x20), at most 15 characters
  std::string workgroup;   // first group name with suffix 0x00, at most 15 characters
  std::string mac;         // "AA:BB:CC:DD:EE:FF"; "" when absent or all zeros
  bool operator==(const NetbiosStatus&) const = default;
};

// The answer in one datagram: nothing unless it is a positive node status
// response (response bit set, opcode 0, no error, an NBSTAT record). Names
// lose their space padding and the bytes that are not printable; a name table
// cut short gives the names read up to the cut, a missing statistics block no
// MAC.
std::optional<NetbiosStatus> parse_netbios_status(std::string_view datagram);

}  // namespace corvana::discovery
