#include "scanengine/enrich.hpp"

namespace corvana::scanengine {

// Not built yet: the service probes arrive with their own module. Until then
// no host gets details.
std::string enrich(const std::string&, const std::vector<int>&, bool, const std::string&) { return ""; }

}  // namespace corvana::scanengine
