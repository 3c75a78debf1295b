#include "scanengine/engine.hpp"

namespace corvana::scanengine {

// Not built yet: finalisation (events, device keys, the inventory rows) arrives
// with the store. Until then a scan's result is not stored.
void ScanEngine::_finalize(const std::string&, ByIp&) {}

}  // namespace corvana::scanengine
