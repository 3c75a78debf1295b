/*
 * Builds the two fixed Ubiquiti discovery requests, broadcasts both to port 10001 through
 * netcore::collect_udp, and turns each answer into a UbntInfo keyed by its sender. _parse_ubnt
 * walks the type-length-value fields after the 4-byte header with a ByteReader and keeps the types
 * it knows.
 */
#include "discovery/ubnt.hpp"

#include "util/byte_reader.hpp"
#include "util/text.hpp"

namespace corvana::discovery {

std::string _build_ubnt_probe_v1() { return std::string("\x01\x00\x00\x00", 4); }
std::string _build_ubnt_probe_v2() { return std::string("\x02\x08\x00\x00", 4); }

std::optional<UbntInfo> _parse_ubnt(std::string_view datagram) {
  if (datagram.size() < 4) return std::nullopt;
  UbntInfo info;
  ByteReader r(datagram, 4);
  // Three bytes are the smallest field header (type and length), so u8() and be16() are
  // dereferenced without checks; fewer left ends the walk and the trailing bytes are ignored.
  while (r.remaining() >= 3) {
    const uint8_t type = *r.u8();
    const uint16_t length = *r.be16();
    const std::string_view value = r.take(length);  // cut short at the end of the datagram
    switch (type) {
      case 1:
      case 2:
        // A type 1 field of length 10 gives the MAC from its first 6 bytes; a later type 1 or 2
        // field replaces it.
        if (length >= 6) info.mac = hex_pairs(value.substr(0, 6));
        break;
      case 3: info.firmware = field_text(decode_utf8_lossy(value)); break;
      case 11: info.name = field_text(decode_utf8_lossy(value)); break;
      case 12:
      case 20:
        if (info.model.empty()) info.model = field_text(decode_utf8_lossy(value));
        break;
      default: break;
    }
  }
  if (info.mac.empty() && info.name.empty() && info.model.empty()) return std::nullopt;
  return info;
}

netcore::ResultMap<UbntInfo> ubnt_discover(double duration, netcore::ListenReport* report) {
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kEphemeral;
  plan.buffer = 4096;
  plan.probes = {{_build_ubnt_probe_v1(), netcore::LIMITED_BROADCAST, 10001},
                 {_build_ubnt_probe_v2(), netcore::LIMITED_BROADCAST, 10001}};
  return netcore::collect_udp<UbntInfo>(plan, duration, report, [](std::string_view data, const std::string& sender) {
    return netcore::keyed_by(sender, _parse_ubnt(data));
  });
}

}  // namespace corvana::discovery
