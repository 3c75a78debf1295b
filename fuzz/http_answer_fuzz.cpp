// libFuzzer harness: the web probe's answer parser (Server header and title).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/probes/http_title.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto r = corvana::discovery::parse_http_answer({reinterpret_cast<const char*>(data), size});
  // The title is at most 60 code points of valid UTF-8: never more than 240 bytes.
  if (r.title.size() > 240) __builtin_trap();
  return 0;
}
