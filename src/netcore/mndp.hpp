// MikroTik neighbour discovery (MNDP, UDP port 5678): listens on the port,
// broadcasts the four-byte request, and reads MAC, identity, version, platform
// and board from the type-length-value fields of every message heard.
//
// parse_mndp is pure; mndp_discover owns one socket for its window and may be
// called from any thread (calls share nothing).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netcore/udp_listener.hpp"

namespace corvana::netcore {

struct MndpInfo {
  std::string mac;  // last type 1 field of exactly 6 bytes, as AA:BB:CC:DD:EE:FF
  std::string identity;  // last type 5 field
  std::string version;   // last type 7 field
  std::string platform;  // last type 8 field
  std::string board;     // last type 12 field
  bool operator==(const MndpInfo&) const = default;
};

// One message: 4 header bytes (not examined), then fields of a 2-byte type and
// a 2-byte length (big-endian) and the value. A field running past the end
// ends the walk and is ignored. Nothing (rejected) for datagrams under 8 bytes
// and for messages without a MAC and an identity. Never fails.
std::optional<MndpInfo> parse_mndp(std::string_view datagram);

// The request: four zero bytes, broadcast to 255.255.255.255:5678.
std::string _build_mndp_request();

// Listens for `duration` seconds (bound to 5678, else an ephemeral port) and
// gives the records by sender address, a later message replacing an earlier
// one; an empty map when the socket cannot be set up. Never throws.
ResultMap<MndpInfo> mndp_discover(double duration = 3.0, ListenReport* report = nullptr);

}  // namespace corvana::netcore
