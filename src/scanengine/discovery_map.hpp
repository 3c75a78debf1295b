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
#include <variant>
#include <vector>

#include "discovery/camera_info.hpp"
#include "discovery/mdns.hpp"
#include "discovery/onvif.hpp"
#include "discovery/ubnt.hpp"
#include "netcore/mndp.hpp"
#include "netcore/udp_listener.hpp"

namespace corvana::scanengine {

// One source's answers: dotted address to the protocol's record ("mssql":
// text), in the order the addresses first answered. std::monostate stands for
// a listener that failed; it counts as an empty map.
using SourceAnswers =
    std::variant<std::monostate, netcore::ResultMap<netcore::MndpInfo>, netcore::ResultMap<discovery::CameraInfo>,
                 netcore::ResultMap<discovery::OnvifInfo>, netcore::ResultMap<discovery::MdnsInfo>,
                 netcore::ResultMap<discovery::UbntInfo>, netcore::ResultMap<std::string>>;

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
