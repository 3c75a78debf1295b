// libFuzzer harness: the SNMP answer scan for sysDescr.
#include <cstddef>
#include <cstdint>

#include "discovery/probes/snmp_sysdescr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string d = corvana::discovery::parse_sysdescr_answer({reinterpret_cast<const char*>(data), size});
  if (d.size() > size) __builtin_trap();
  return 0;
}
