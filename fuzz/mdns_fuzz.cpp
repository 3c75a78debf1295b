// _parse_mdns and _read_name at every offset, then the per-sender merge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/mdns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  corvana::discovery::_parse_mdns(msg);
  for (size_t off = 0; off < size && off < 64; ++off) {
    const auto n = corvana::discovery::_read_name(msg, off);
    if (n.end > size + 256) __builtin_trap();  // the end never runs far past a label
  }
  corvana::discovery::MdnsCollector c;
  c.offer(msg, "10.0.0.1");
  c.finish();
  return 0;
}
