// libFuzzer harness: the Shelly device information reader.
#include <cstddef>
#include <cstdint>

#include "discovery/probes/shelly_probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = corvana::discovery::parse_shelly_answer({reinterpret_cast<const char*>(data), size});
  if (info && info->model.empty()) __builtin_trap();  // "Shelly" stands in for a missing model
  return 0;
}
