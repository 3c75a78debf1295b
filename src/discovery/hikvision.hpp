// Hikvision SADP discovery: an XML inquiry to the group 239.255.255.250 port
// 37020, and from every answer the camera's model, serial, firmware, MAC,
// mask, gateway and activation state.
//
// The probe builder and the answer parser are pure; hikvision_discover owns one
// socket for its window and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "discovery/camera_info.hpp"
#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

// The 126-byte inquiry around an upper-case canonical UUID (36 characters).
std::string _build_sadp_probe(const std::string& uuid);

// One answer, from the dotted sender address: nothing unless the text holds
// "ProbeMatch" or "IPv4Address"; otherwise the sender's address as key and
// the record, whose stated_ip holds a differing dotted IPv4Address. Never
// fails.
std::optional<std::pair<std::string, CameraInfo>> _parse_sadp(std::string_view datagram, const std::string& sender);

// Listens for `duration` seconds (port 37020 in the group, else an ephemeral
// port) and gives the cameras by sender address, a later answer replacing an
// earlier one; an empty map when the socket cannot be set up. Never throws.
netcore::ResultMap<CameraInfo> hikvision_discover(double duration = 3.0, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
