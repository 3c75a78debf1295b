/*
 * Builds the two binary search probes, parses each answer into a CameraInfo and runs the listen
 * that collects them. Parsing tries a JSON object inside the datagram first. It then falls back to
 * a bare record when the first byte is one of three recognised values. dahua_discover sends each
 * probe to both the limited broadcast and the multicast group on port 37810, and keys every parsed
 * answer by its sender.
 */
#include "discovery/dahua.hpp"

#include <initializer_list>

#include "util/json.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

// Strings are taken as they are; numbers, objects and other kinds become their compact JSON text.
// Both go through field_text.
std::string as_text(const Json& v) { return field_text(v.is_string() ? v.get<std::string>() : dump_compact(v)); }

// The first key of the list that holds a non-empty value, as text.
std::optional<std::string> first_set(const Json& obj, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    const auto it = obj.find(k);
    // A key whose value truthy rejects is skipped and the next spelling is tried; nullopt when no
    // key qualifies.
    if (it != obj.end() && truthy(*it)) return as_text(*it);
  }
  return std::nullopt;
}

std::optional<CameraInfo> from_json(std::string_view datagram) {
  // Only the span from the first "{" to the last "}" is read, so a binary header or trailer around
  // the JSON is ignored.
  const size_t open = datagram.find('{');
  const size_t close = datagram.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // A device's answer: its nesting is bounded before anything is built.
  const std::optional<Json> parsed = read_json(decode_utf8_lossy(datagram.substr(open, close - open + 1)), nullptr);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& doc = *parsed;
  const Json* params = &doc;
  // "params" and "deviceInfo" are each optional, but when present they must be objects, or the
  // answer is rejected as JSON.
  if (const auto it = doc.find("params"); it != doc.end()) params = &*it;
  if (!params->is_object()) return std::nullopt;
  const Json* dev = params;
  if (const auto it = params->find("deviceInfo"); it != params->end()) dev = &*it;
  if (!dev->is_object()) return std::nullopt;

  CameraInfo info;
  // The model falls back to a fixed name; the other fields fall back to "".
  info.model = first_set(*dev, {"deviceType", "DeviceType"}).value_or("Dahua");
  info.serial = first_set(*dev, {"serialNo", "SerialNo"}).value_or("");
  info.firmware = first_set(*dev, {"version", "Version"}).value_or("");
  info.mac = camera_mac(first_set(*dev, {"mac", "MAC"}).value_or(""));
  info.mask = first_set(*dev, {"mask", "Mask"}).value_or("");
  info.gw = first_set(*dev, {"gateway", "Gateway"}).value_or("");
  // "Init" wins over "init", even when it holds null.
  auto init = dev->find("Init");
  if (init == dev->end()) init = dev->find("init");
  // A null value, or no key at all, leaves initialized unset.
  if (init != dev->end() && !init->is_null()) info.initialized = truthy(*init);
  return info;
}

}  // namespace

std::string _build_dahua_probe1() {
  std::string p(20, '\0');
  p[0] = static_cast<char>(0xA3);
  p[1] = 0x01;
  return p;
}

std::string _build_dahua_probe2() {
  std::string p(8, '\0');
  p[0] = static_cast<char>(0xA3);
  return p;
}

std::optional<CameraInfo> _parse_dahua(std::string_view datagram) {
  if (auto info = from_json(datagram)) return info;
  // Reached when no JSON object was found or it did not read; a datagram shorter than 4 bytes is
  // rejected.
  if (datagram.size() >= 4) {
    const auto first = static_cast<uint8_t>(datagram[0]);
    if (first == 0xA3 || first == 0xB3 || first == 0x20) {
      CameraInfo bare;
      bare.model = "Dahua";
      return bare;
    }
  }
  return std::nullopt;
}

netcore::ResultMap<CameraInfo> dahua_discover(double duration, netcore::ListenReport* report) {
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kEphemeral;
  plan.buffer = 8192;
  const std::string p1 = _build_dahua_probe1(), p2 = _build_dahua_probe2();
  // Each probe goes to both the broadcast and the group, which means four datagrams per window.
  plan.probes = {{p1, netcore::LIMITED_BROADCAST, 37810},
                 {p1, netcore::MCAST, 37810},
                 {p2, netcore::LIMITED_BROADCAST, 37810},
                 {p2, netcore::MCAST, 37810}};
  return netcore::collect_udp<CameraInfo>(plan, duration, report, [](std::string_view data, const std::string& sender) {
    // The sender's address is the key, so a later answer from the same host replaces the earlier
    // one.
    return netcore::keyed_by(sender, _parse_dahua(data));
  });
}

}  // namespace corvana::discovery
