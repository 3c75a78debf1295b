// Dahua discovery: two binary search requests to port 37810, each by broadcast
// and to the group 239.255.255.250, and from every answer either the JSON
// device description or, for a binary answer, just the fact that a Dahua
// device is there.
//
// The probe builders and _parse_dahua are pure; dahua_discover owns one
// socket for its window and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "discovery/camera_info.hpp"
#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

// Probe 1: 0xA3 0x01 and 18 zero bytes (20 bytes). Probe 2: 0xA3 and 7 zero bytes.
std::string _build_dahua_probe1();
std::string _build_dahua_probe2();

// One answer. The JSON between the first "{" and the last "}" is read first
// (device data under "params" / "deviceInfo" where present); when there is
// none or it does not read, a datagram of 4 bytes or more starting with 0xA3,
// 0xB3 or 0x20 gives the bare record with model "Dahua"; anything else is
// rejected (nothing). Text fields that hold another JSON kind than a string
// take its compact JSON text. Never fails.
std::optional<CameraInfo> _parse_dahua(std::string_view datagram);

// Listens for `duration` seconds on an ephemeral port and gives the devices
// by sender address, a later answer replacing an earlier one; an empty map when
// the socket cannot be set up. Never throws.
netcore::ResultMap<CameraInfo> dahua_discover(double duration = 3.0, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
