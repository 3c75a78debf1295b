// parse_registry_csv over any text, then lookups in a registry built from its
// rows and in one read from the text directly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "netcore/vendor_registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = corvana::netcore::parse_registry_csv(text);
  for (const auto& r : rows)
    if (r.name.empty() || r.name.size() > 80 || (r.bits != 24 && r.bits != 28 && r.bits != 36)) __builtin_trap();
  corvana::netcore::VendorRegistry reg;
  reg.add(rows);
  reg.seal();
  reg.lookup("AA:BB:CC:DD:EE:FF");
  reg.lookup(text.substr(0, 17));
  // The registry's own reader (no rows built) must agree with the rows.
  corvana::netcore::VendorRegistry direct;
  direct.add_text(text);
  direct.seal();
  if (direct.size() != reg.size()) __builtin_trap();
  for (const auto& r : rows) {
    char mac[18];
    const uint64_t v = r.prefix << (48 - r.bits);
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(v >> 40 & 0xff), unsigned(v >> 32 & 0xff),
                  unsigned(v >> 24 & 0xff), unsigned(v >> 16 & 0xff), unsigned(v >> 8 & 0xff), unsigned(v & 0xff));
    if (direct.find(mac) != reg.find(mac)) __builtin_trap();
  }
  return 0;
}
