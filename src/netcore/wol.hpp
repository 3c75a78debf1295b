// Wake-on-LAN: the magic packet for a MAC address, sent once as a UDP
// broadcast to 255.255.255.255 port 9. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvana::netcore {

using MagicPacket = std::array<uint8_t, 102>;

// Six 0xFF bytes, then the MAC's six bytes sixteen times. Only the text's
// hexadecimal digits count; nothing when they are not exactly twelve.
std::optional<MagicPacket> magic_packet(const std::string& mac);

// Sends the packet. Throws std::runtime_error("Neispravna MAC adresa") for a
// bad address (nothing is sent), or with the system's description when the
// socket cannot be opened or the send fails.
void wake_on_lan(const std::string& mac);

}  // namespace corvana::netcore
