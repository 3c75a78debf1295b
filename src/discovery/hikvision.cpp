#include "discovery/hikvision.hpp"

#include "discovery/xml_text.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace corvana::discovery {

std::string camera_mac(std::string_view text) {
  std::string mac = ascii_upper(text);
  for (char& c : mac)
    if (c == '-') c = ':';
  return mac;
}

std::string _build_sadp_probe(const std::string& uuid) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Probe><Uuid>{" + uuid +
         "}</Uuid><Types>inquiry</Types></Probe>";
}

std::optional<std::pair<std::string, CameraInfo>> _parse_sadp(std::string_view datagram, const std::string& sender) {
  const std::string text = decode_utf8_lossy(datagram);
  // Also keeps out our own inquiry when the group loops it back.
  if (text.find("ProbeMatch") == std::string::npos && text.find("IPv4Address") == std::string::npos)
    return std::nullopt;
  CameraInfo info;
  info.model = _element(text, "DeviceDescription");
  if (info.model.empty()) info.model = _element(text, "DeviceType");
  info.serial = _element(text, "DeviceSN");
  info.firmware = _element(text, "SoftwareVersion");
  info.mac = camera_mac(_element(text, "MAC"));
  info.mask = _element(text, "IPv4SubnetMask");
  info.gw = _element(text, "IPv4Gateway");
  const std::string activated = to_lower(_element(text, "Activated"));
  if (activated == "true") info.initialized = true;
  if (activated == "false") info.initialized = false;
  std::string key = _element(text, "IPv4Address");
  if (key.empty()) key = sender;
  return std::make_pair(std::move(key), std::move(info));
}

netcore::ResultMap<CameraInfo> hikvision_discover(double duration, netcore::ListenReport* report) {
  netcore::ResultMap<CameraInfo> found;
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kWellKnownWithGroup;
  plan.port = 37020;
  plan.group = netcore::MCAST;
  plan.ttl = netcore::TtlTiming::kAfterBind;
  plan.buffer = 8192;
  plan.probes = {{_build_sadp_probe(random_uuid(HexCase::kUpper)), netcore::MCAST, 37020}};
  const auto r = netcore::listen_udp(plan, duration, [&](std::string_view data, const std::string& sender) {
    auto answer = _parse_sadp(data, sender);
    if (!answer) return false;
    found.put(answer->first, std::move(answer->second));
    return true;
  });
  if (report) *report = r;
  return found;
}

}  // namespace corvana::discovery
