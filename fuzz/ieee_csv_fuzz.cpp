// parse_registry_csv over any text, then lookups in a registry built from it.
#include <cstddef>
#include <cstdint>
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
  return 0;
}
