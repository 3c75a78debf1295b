/*
 * Encodes and decodes the 28-byte Ethernet/IPv4 ARP packet at fixed offsets, in network byte order
 * through put32 and get32. arp_reply_sender checks the same header bytes that arp_request writes.
 */
#include "platform/arp_frame.hpp"

#include <cstdio>
#include <cstring>

namespace corvana::platform {
namespace {

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Hardware type Ethernet, protocol IPv4, address sizes 6 and 4.
constexpr uint8_t kHead[6] = {0, 1, 8, 0, 6, 4};

}  // namespace

std::array<uint8_t, kArpPacketSize> arp_request(const MacBytes& mac, uint32_t from, uint32_t target) {
  std::array<uint8_t, kArpPacketSize> p{};
  std::memcpy(p.data(), kHead, sizeof kHead);
  // The operation is big-endian in bytes 6 and 7, and byte 6 stays zero from the value-initialised
  // array. So 1 here is a request, and 2, which arp_reply_sender demands, is a reply.
  p[7] = 1;  // request
  std::memcpy(p.data() + 8, mac.data(), 6);
  put32(p.data() + 14, from);
  // Target hardware address unknown: zero.
  put32(p.data() + 24, target);
  return p;
}

std::optional<ArpSender> arp_reply_sender(const uint8_t* data, size_t size, uint32_t own_addr,
                                          const MacBytes* own_mac) {
  if (!data || size < kArpPacketSize) return std::nullopt;
  if (std::memcmp(data, kHead, sizeof kHead) != 0 || data[6] != 0 || data[7] != 2) return std::nullopt;
  if (get32(data + 24) != own_addr) return std::nullopt;
  // The target hardware address sits at offset 18. When own_mac is null, any reply to own_addr
  // passes.
  if (own_mac && std::memcmp(data + 18, own_mac->data(), 6) != 0) return std::nullopt;
  ArpSender s;
  s.addr = get32(data + 14);
  std::memcpy(s.mac.data(), data + 8, 6);
  return s;
}

std::string mac_text(const MacBytes& m) {
  // Seventeen characters plus the terminating NUL.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

}  // namespace corvana::platform
