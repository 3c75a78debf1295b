#include "netcore/mndp.hpp"

#include "util/byte_reader.hpp"
#include "util/text.hpp"

namespace corvana::netcore {

std::optional<MndpInfo> parse_mndp(std::string_view datagram) {
  if (datagram.size() < 8) return std::nullopt;
  MndpInfo info;
  ByteReader r(datagram, 4);
  while (r.remaining() >= 4) {
    const uint16_t type = *r.be16();
    const uint16_t length = *r.be16();
    if (length > r.remaining()) break;  // a field cut short is ignored, and ends the walk
    const std::string_view value = r.take(length);
    switch (type) {
      case 1:
        if (value.size() == 6) info.mac = hex_pairs(value);
        break;
      case 5: info.identity = field_text(decode_utf8_lossy(value)); break;
      case 7: info.version = field_text(decode_utf8_lossy(value)); break;
      case 8: info.platform = field_text(decode_utf8_lossy(value)); break;
      case 12: info.board = field_text(decode_utf8_lossy(value)); break;
      default: break;
    }
  }
  if (info.mac.empty() && info.identity.empty()) return std::nullopt;
  return info;
}

std::string _build_mndp_request() { return std::string(4, '\0'); }

ResultMap<MndpInfo> mndp_discover(double duration, ListenReport* report) {
  ListenPlan plan;
  plan.bind = BindRule::kWellKnownElseEphemeral;
  plan.port = 5678;
  plan.buffer = 4096;
  plan.probes = {{_build_mndp_request(), LIMITED_BROADCAST, 5678}};
  return collect_udp<MndpInfo>(plan, duration, report, [](std::string_view data, const std::string& sender) {
    return keyed_by(sender, parse_mndp(data));
  });
}

}  // namespace corvana::netcore
