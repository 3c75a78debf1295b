// parse_netbios_status over any datagram: never reads past it, names stay short.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/netbios.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  const auto st = corvana::discovery::parse_netbios_status(msg);
  if (st && (st->name.size() > 15 || st->workgroup.size() > 15 || (st->mac.size() != 0 && st->mac.size() != 17)))
    __builtin_trap();
  return 0;
}
