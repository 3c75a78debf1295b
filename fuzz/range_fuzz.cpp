// The scan range parser: never fails, never yields an empty sweep.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netcore/range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto r = corvana::netcore::parse_range(text)) {
    if (r->count == 0 || r->count > (uint64_t{1} << 32)) __builtin_trap();
    if (r->prefix < 0 || r->prefix > 32) __builtin_trap();
    if (uint64_t{r->first} + r->count - 1 > 0xFFFFFFFFULL) __builtin_trap();
  }
  return 0;
}
