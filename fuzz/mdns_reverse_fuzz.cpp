// parse_mdns_reverse_answer over any datagram, with the id and address taken
// from the message itself so that crafted answers reach the record loop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/mdns_reverse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  for (uint32_t addr : {0x0A4D0014u, 0x7F000001u}) {
    const auto name = corvana::discovery::parse_mdns_reverse_answer(msg, id, addr);
    if (name && (name->empty() || name->size() > 63)) __builtin_trap();
  }
  return 0;
}
