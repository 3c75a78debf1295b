#include "discovery/hikvision.hpp"

#include "discovery/xml_text.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace corvana::discovery {

std::string camera_mac(std::string_view text) { return mac_or_empty(text); }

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
  info.model = field_text(_element(text, "DeviceDescription"));
  if (info.model.empty()) info.model = field_text(_element(text, "DeviceType"));
  info.serial = field_text(_element(text, "DeviceSN"));
  info.firmware = field_text(_element(text, "SoftwareVersion"));
  info.mac = camera_mac(_element(text, "MAC"));
  info.mask = field_text(_element(text, "IPv4SubnetMask"));
  info.gw = field_text(_element(text, "IPv4Gateway"));
  const std::string activated = to_lower(_element(text, "Activated"));
  if (activated == "true") info.initialized = true;
  if (activated == "false") info.initialized = false;
  // Anyone can write any address into an answer: the sender's address is the
  // key, and a dotted address the answer names for itself is only kept beside
  // it (any other text is dropped).
  const std::string named = _element(text, "IPv4Address");
  if (named != sender && netcore::is_dotted_ipv4(named)) info.stated_ip = named;
  return std::make_pair(sender, std::move(info));
}

netcore::ResultMap<CameraInfo> hikvision_discover(double duration, netcore::ListenReport* report) {
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kWellKnownWithGroup;
  plan.port = 37020;
  plan.group = netcore::MCAST;
  plan.ttl = netcore::TtlTiming::kAfterBind;
  plan.buffer = 8192;
  plan.probes = {{_build_sadp_probe(random_uuid(HexCase::kUpper)), netcore::MCAST, 37020}};
  return netcore::collect_udp<CameraInfo>(plan, duration, report, &_parse_sadp);
}

}  // namespace corvana::discovery
