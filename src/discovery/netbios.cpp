#include "discovery/netbios.hpp"

#include "util/byte_reader.hpp"
#include "util/byte_writer.hpp"
#include "util/text.hpp"

namespace corvana::discovery {

namespace {

constexpr uint16_t kTypeNbstat = 0x21;
constexpr uint16_t kClassIn = 0x01;
constexpr size_t kMaxNameLen = 15;

// Skips an encoded name (labels, or labels ending in a compression pointer);
// false when the message ends inside it or it runs past 255 bytes.
bool skip_name(ByteReader& r) {
  for (size_t seen = 0; seen < 256;) {
    const auto len = r.u8();
    if (!len) return false;
    if (*len == 0) return true;
    if ((*len & 0xC0) == 0xC0) return r.u8().has_value();
    if ((*len & 0xC0) != 0) return false;
    if (r.remaining() < *len) return false;
    r.skip(*len);
    seen += *len + 1;
  }
  return false;
}

// A 15-byte name field without its padding and with unprintable bytes dropped.
std::string clean(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return strip(out).substr(0, kMaxNameLen);
}

}  // namespace

std::string netbios_status_query(uint16_t id) {
  std::string q;
  append_be16(q, id);
  append_be16(q, 0x0000);  // a query, opcode 0, no broadcast
  append_be16(q, 1);       // one question
  append_be16(q, 0);
  append_be16(q, 0);
  append_be16(q, 0);
  // "*" padded with NULs to 16 bytes, first-level encoded: each half byte as 'A' + value.
  q += static_cast<char>(32);
  const char name[16] = {'*'};
  for (char c : name) {
    q += static_cast<char>('A' + ((static_cast<unsigned char>(c) >> 4) & 0x0f));
    q += static_cast<char>('A' + (static_cast<unsigned char>(c) & 0x0f));
  }
  q += '\0';
  append_be16(q, kTypeNbstat);
  append_be16(q, kClassIn);
  return q;
}

std::optional<NetbiosStatus> parse_netbios_status(std::string_view datagram) {
  ByteReader r(datagram);
  const auto id = r.be16();
  const auto flags = r.be16();
  const auto qd = r.be16();
  const auto an = r.be16();
  if (!id || !flags || !qd || !an || !r.be16() || !r.be16()) return std::nullopt;
  // Response bit, opcode 0 (query), RCODE 0.
  if ((*flags & 0x8000) == 0 || (*flags & 0x7800) != 0 || (*flags & 0x000f) != 0) return std::nullopt;
  if (*an == 0) return std::nullopt;
  // A node status response carries no question, but skip any that a stack sends.
  for (uint16_t i = 0; i < *qd && i < 4; ++i) {
    if (!skip_name(r) || r.remaining() < 4) return std::nullopt;
    r.skip(4);
  }
  if (!skip_name(r)) return std::nullopt;
  const auto type = r.be16();
  const auto cls = r.be16();
  if (!type || !cls || *type != kTypeNbstat || *cls != kClassIn) return std::nullopt;
  if (r.remaining() < 6) return std::nullopt;
  r.skip(4);  // TTL
  const auto rdlength = r.be16();
  if (!rdlength) return std::nullopt;
  ByteReader rd(r.take(*rdlength));
  const auto count = rd.u8();
  if (!count) return std::nullopt;

  NetbiosStatus st;
  st.id = *id;
  std::string fallback;  // a unique name with suffix 0x20 (server service), for hosts with no 0x00
  for (unsigned i = 0; i < *count; ++i) {
    if (rd.remaining() < 18) return st;  // the table is cut short: no statistics either
    const std::string_view raw = rd.take(15);
    const auto suffix = rd.u8();
    const auto nflags = rd.be16();
    const bool group = (*nflags & 0x8000) != 0;
    const std::string name = clean(raw);
    if (name.empty()) continue;
    if (!group && *suffix == 0x00 && st.name.empty()) st.name = name;
    if (!group && *suffix == 0x20 && fallback.empty()) fallback = name;
    if (group && *suffix == 0x00 && st.workgroup.empty()) st.workgroup = name;
  }
  if (st.name.empty()) st.name = fallback;
  const std::string_view unit = rd.take(6);
  if (unit.size() == 6 && unit.find_first_not_of('\0') != std::string_view::npos) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < 6; ++i) {
      if (i) st.mac += ':';
      const auto b = static_cast<unsigned char>(unit[i]);
      st.mac += kHex[b >> 4];
      st.mac += kHex[b & 0x0f];
    }
  }
  return st;
}

}  // namespace corvana::discovery
