/*
 * Builds the Wake-on-LAN magic packet from MAC text and broadcasts it over UDP port 9.
 * magic_packet is pure, and wake_on_lan turns its empty result, or a failed send, into
 * std::runtime_error.
 */
#include "netcore/wol.hpp"

#include "platform/platform.hpp"
#include "util/coded_text.hpp"

namespace corvana::netcore {

std::optional<MagicPacket> magic_packet(const std::string& mac) {
  std::string hex;
  for (char c : mac)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) hex += c;
  if (hex.size() != 12) return std::nullopt;
  auto nibble = [](char c) -> uint8_t {
    // Only hex digits get here. Setting bit 0x20 lower-cases a letter, so 'B' becomes 'b' and
    // gives 11.
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  MagicPacket p{};
  for (int i = 0; i < 6; ++i) p[i] = 0xFF;
  for (int r = 0; r < 16; ++r)
    for (int i = 0; i < 6; ++i) p[6 + 6 * r + i] = bytes[i];
  return p;
}

void wake_on_lan(const std::string& mac) {
  const auto packet = magic_packet(mac);
  if (!packet) throw std::runtime_error(fixed_text("error.bad_mac"));
  std::string error;
  if (!platform::udp_broadcast(packet->data(), packet->size(), 9, &error)) throw std::runtime_error(error);
}

}  // namespace corvana::netcore
