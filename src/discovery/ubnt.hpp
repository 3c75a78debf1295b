// Ubiquiti discovery: the version 1 and version 2 requests, broadcast to port
// 10001, and from every answer the MAC, firmware, host name and model read from
// its type-length-value fields.
//
// The probe builders and _parse_ubnt are pure; ubnt_discover owns one socket
// for its window and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

struct UbntInfo {
  std::string model;     // the first non-empty field of type 12 or 20
  std::string firmware;  // the last field of type 3
  std::string name;      // the last field of type 11
  std::string mac;       // the first 6 bytes of the last type 1 or 2 field declared 6 bytes or more
  bool operator==(const UbntInfo&) const = default;
};

// 01 00 00 00 and 02 08 00 00.
std::string _build_ubnt_probe_v1();
std::string _build_ubnt_probe_v2();

// One answer: 4 header bytes (not examined), then fields of a 1-byte type, a
// 2-byte big-endian length and the value; a last field cut short is used as far
// as it goes. Nothing (rejected) for datagrams under 4 bytes and for answers
// without a MAC, a name or a model. Never fails.
std::optional<UbntInfo> _parse_ubnt(std::string_view datagram);

// Listens for `duration` seconds on an ephemeral port and gives the devices by
// sender address, a later answer replacing an earlier one; an empty map when the
// socket cannot be set up. Never throws.
netcore::ResultMap<UbntInfo> ubnt_discover(double duration = 2.5, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
