// The answers of the discovery listeners of one scan, by source name
// ("mndp", "hik", "dahua", "onvif", "mdns", "ubnt", "mssql").
//
// Each listener thread stores its one result under its own name while holding
// `mu`; the worker reads the map under `mu` after the joins.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace corvana::scanengine {

// One source's answers: dotted address to the protocol's record (or text).
using SourceAnswers = std::map<std::string, Json>;

struct DiscoveryMap {
  std::mutex mu;
  std::map<std::string, SourceAnswers> by_source;  // guarded by mu
};

// One discovery listener: its source name and its routine, which listens for
// the given number of seconds and gives its answers (its fixed empty answer on
// failure). Routines may throw; the runner then stores an empty map.
struct Listener {
  std::string source;
  std::function<SourceAnswers(double seconds)> routine;
};

}  // namespace corvana::scanengine
