// The ARP packet of Ethernet and IPv4 (RFC 826) without the link header:
// building a request and reading a reply. Pure functions over bytes; any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvana::platform {

using MacBytes = std::array<uint8_t, 6>;

inline constexpr size_t kArpPacketSize = 28;

// A broadcast request "who has `target`? tell `from` at `mac`".
std::array<uint8_t, kArpPacketSize> arp_request(const MacBytes& mac, uint32_t from, uint32_t target);

// The sender of a reply.
struct ArpSender {
  uint32_t addr = 0;
  MacBytes mac{};
};

// The sender of an Ethernet/IPv4 ARP reply (operation 2) whose target is
// `own_addr`, and, unless own_mac is null, `*own_mac`; nothing for anything
// else (a request, another protocol, a short packet, a reply to someone else).
// Bytes after the 28 of the packet (link padding) are ignored.
std::optional<ArpSender> arp_reply_sender(const uint8_t* data, size_t size, uint32_t own_addr,
                                          const MacBytes* own_mac);

// "AA:BB:CC:DD:EE:FF".
std::string mac_text(const MacBytes& mac);

}  // namespace corvana::platform
