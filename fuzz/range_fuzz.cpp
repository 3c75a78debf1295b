// The scan range parser: never fails, never yields an empty sweep, and its
// spans are the sweep.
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
    // The spans ascend, neither overlap nor touch, and hold `count` addresses.
    uint64_t sum = 0, end = 0;
    for (size_t i = 0; i < r->spans.size(); ++i) {
      const auto& s = r->spans[i];
      if (s.count == 0 || (i > 0 && s.first <= end)) __builtin_trap();
      end = uint64_t{s.first} + s.count;
      sum += s.count;
    }
    if (r->spans.empty() || sum != r->count || r->spans[0].first != r->first) __builtin_trap();
  }
  return 0;
}
