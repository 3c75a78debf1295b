#include "scanengine/engine.hpp"

namespace corvana::scanengine {

// Not built yet: the discovery protocols and their merge arrive with the
// discovery module. Until then no listener runs and nothing is merged.
std::vector<Listener> ScanEngine::listeners_for(const ScanOptions&) { return {}; }

void ScanEngine::_merge(DiscoveryMap&, ByIp&) {}

}  // namespace corvana::scanengine
