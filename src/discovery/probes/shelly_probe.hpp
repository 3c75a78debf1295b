// The Shelly probe: asks a web server on port 80 for the device information of
// Shelly smart-home devices, "/shelly" first, then "/rpc/Shelly.GetDeviceInfo".
//
// parse_shelly_answer is pure. shelly_probe makes at most two connections, each
// step waiting at most one time-out and each path (connection, request,
// reading) at most three; it keeps no state, never throws, and gives nothing
// when no path answered like a Shelly device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace corvana::discovery {

struct ShellyInfo {
  std::string model;  // "model", else "app", else "type" (the first not empty), at most 60
                      // characters; "Shelly" when none
  std::string mac;    // "mac": 12 characters become six upper-case pairs joined by ":"; "" when absent
  Json gen = 1;       // "gen" as sent; 1 when absent
  bool operator==(const ShellyInfo&) const = default;
};

// One answer (status line, headers, body as received): the body after the
// first CR LF CR LF, from its first "{" through its last "}", decoded as UTF-8
// (invalid bytes dropped) and read as JSON nested at most kMaxReadDepth levels. A result when that object holds at
// least one of "type", "model", "app", "mac" and "id"; nothing otherwise.
// Values that are not texts are written as compact JSON (model, mac).
std::optional<ShellyInfo> parse_shelly_answer(std::string_view answer);

// Both paths in order, each on a new connection to addr:80 (addr in host
// order, its dotted form the Host header); a connection that cannot be set up
// ends the probe at once. A path whose reading fails or times out before the
// peer closes (or 4096 bytes are in) is abandoned.
std::optional<ShellyInfo> shelly_probe(uint32_t addr, double timeout_s = 1.2);

// The request text for one path to the dotted address ip.
std::string shelly_request(const std::string& path, const std::string& ip);

}  // namespace corvana::discovery
