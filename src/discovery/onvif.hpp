// ONVIF WS-Discovery: one SOAP 1.2 Probe for NetworkVideoTransmitter devices
// to the group 239.255.255.250 port 3702, and from every ProbeMatch the first
// service address (XAddrs) and the name and hardware scopes.
//
// The probe builder, _parse_onvif and _unesc are pure; onvif_discover owns one
// socket for its window and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

struct OnvifInfo {
  std::string xaddr;     // the first URL of XAddrs, or ""
  std::string name;      // the onvif://www.onvif.org/name/ scope, unescaped
  std::string hardware;  // the onvif://www.onvif.org/hardware/ scope, unescaped
  // The dotted host of `xaddr` where it differs from the sender's address;
  // "" otherwise. Records are keyed by the sender, never by this.
  std::string stated_ip;
  bool operator==(const OnvifInfo&) const = default;
};

// The 634-byte Probe with the message identifier "urn:uuid:" + a lower-case
// canonical UUID (36 characters).
std::string _build_onvif_probe(const std::string& uuid);

// "%20" to " ", then "%2D" to "-", then "%2F" to "/"; nothing else.
std::string _unesc(std::string_view text);

// One answer, from the dotted sender address: nothing unless the text holds
// "ProbeMatch"; otherwise the sender's address as key and the record. Never
// fails.
std::optional<std::pair<std::string, OnvifInfo>> _parse_onvif(std::string_view datagram, const std::string& sender);

// Listens for `duration` seconds on an ephemeral port (multicast TTL 2) and
// gives the devices by sender address, a later answer replacing an earlier one;
// an empty map when the socket cannot be set up. Never throws.
netcore::ResultMap<OnvifInfo> onvif_discover(double duration = 3.0, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
