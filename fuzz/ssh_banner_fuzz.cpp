// libFuzzer harness: the SSH identification line reader.
#include <cstddef>
#include <cstdint>

#include "discovery/probes/ssh_banner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = corvana::discovery::parse_ssh_banner({reinterpret_cast<const char*>(data), size});
  if (line.size() > 48 * 4) __builtin_trap();  // 48 code points at most
  return 0;
}
