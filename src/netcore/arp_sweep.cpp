// Placeholder until the raw ARP sweep lands: raw ARP is never available.
#include "netcore/arp_sweep.hpp"

namespace corvana::netcore {

std::unique_ptr<ArpSweep> ArpSweep::start(const Range&, uint32_t) { return nullptr; }

}  // namespace corvana::netcore
