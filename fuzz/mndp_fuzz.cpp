// parse_mndp on arbitrary datagrams.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcore/mndp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only a crash or a sanitizer report fails this input; the parse result itself is discarded
  // unchecked.
  corvana::netcore::parse_mndp(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
