// The ARP text parsers (Windows `arp -a` output and the Linux neighbour table).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcore/arp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [ip, mac] : corvana::netcore::parse_arp_a(text))
    if (mac.size() != 17 || ip.empty()) __builtin_trap();
  for (const auto& [ip, mac] : corvana::netcore::parse_proc_net_arp(text))
    if (mac.size() != 17 || ip.empty()) __builtin_trap();
  return 0;
}
