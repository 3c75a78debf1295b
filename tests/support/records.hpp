// A stored-ready device record for tests that fill an inventory directly.
#pragma once

#include <string>

#include "scanengine/records.hpp"

namespace corvana::testing_support {

// A Dahua camera with port 80, keyed by its MAC, seen at one fixed moment.
inline scanengine::DeviceRecord camera_record(const std::string& ip, const std::string& mac,
                                              const std::string& hostname, const std::string& details = "") {
  scanengine::DeviceRecord d;
  d.ip = ip;
  d.mac = mac;
  d.hostname = hostname;
  d.vendor = "Dahua";
  d.ports = {80};
  d.ports_str = "80/HTTP";
  d.details = details;
  d.sources = {"scan"};
  d.type = "IP Camera";
  d.confidence = 65;
  d.evidence = {"MAC vendor: Dahua"};
  d.key = mac;
  d.first_seen = d.last_seen = "2026-12-15 10:00:00";
  return d;
}

}  // namespace corvana::testing_support
