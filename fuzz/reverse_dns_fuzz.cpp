// parse_ptr_answer over any datagram, with the id taken from the message
// itself so that crafted answers reach the record loop, and the resolver
// file parsers over the same bytes as text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcore/reverse_dns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  for (uint32_t addr : {0x0A4D0014u, 0x7F000001u}) {
    const auto a = corvana::netcore::parse_ptr_answer(msg, id, addr);
    const bool named = a.kind == corvana::netcore::PtrAnswer::Kind::kName;
    if (named == a.name.empty() || a.name.size() > 253) __builtin_trap();
    (void)corvana::netcore::hosts_file_name(msg, addr);
  }
  const auto c = corvana::netcore::parse_resolv_conf(msg);
  if (c.servers.empty() || c.servers.size() > 3 || c.timeout_s < 1 || c.attempts < 1) __builtin_trap();
  (void)corvana::netcore::parse_hosts_sources(msg);
  return 0;
}
