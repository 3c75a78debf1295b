// The onvif answer parser on arbitrary datagrams.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/onvif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  corvana::discovery::_parse_onvif(msg, "10.0.0.1");
  return 0;
}
