// libFuzzer harness: the RTSP check's answer test.
#include <cstddef>
#include <cstdint>

#include "discovery/probes/rtsp_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)corvana::discovery::parse_rtsp_answer({reinterpret_cast<const char*>(data), size});
  return 0;
}
