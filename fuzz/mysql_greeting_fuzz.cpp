// libFuzzer harness: the MySQL greeting's version reader.
#include <cstddef>
#include <cstdint>

#include "discovery/probes/mysql_banner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string v = corvana::discovery::parse_mysql_greeting({reinterpret_cast<const char*>(data), size});
  // Never more than the bytes after offset 5 (decoding only drops bytes).
  if (!v.empty() && v.size() > size - 5) __builtin_trap();
  return 0;
}
