// The ubnt answer parser on arbitrary datagrams.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/ubnt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  corvana::discovery::_parse_ubnt(msg);
  return 0;
}
