// Helpers for tests that run a scan: wait for its end, find a record.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "scanengine/engine.hpp"

namespace corvana::testing_support {

// Polls progress until the scan is no longer running, at most `seconds`.
inline scanengine::ScanState wait_end(scanengine::ScanEngine& e, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  scanengine::ScanState s = e.progress();
  while (s.running && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = e.progress();
  }
  return s;
}

// The record of the address in the snapshot, or nullptr.
inline const scanengine::DeviceRecord* find(const scanengine::ScanState& s, const std::string& ip) {
  for (const auto& d : s.devices)
    if (d.ip == ip) return &d;
  return nullptr;
}

}  // namespace corvana::testing_support
