/*
 * Builds an SNMPv2c GetRequest for sysDescr by nesting BER type-length-value elements, sends it
 * over UDP to port 161, and parses the first datagram that comes back from the queried address.
 * The encoded OID is made once and used both in the request and as the search key in the answer,
 * so the parser looks only for that byte string and the element right after it. Lengths are
 * written in BER short or long form, and the parser reads both.
 */
#include "discovery/probes/snmp_sysdescr.hpp"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/platform.hpp"
#include "platform/udp_query.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr size_t kAnswerMax = 2048;

// Base 128, most significant digit first, bit 7 on every byte but the last.
void append_arc(std::string& out, uint64_t arc) {
  // Ten base-128 digits hold any 64-bit value (10 × 7 = 70 bits).
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>(arc & 0x7F);
    arc >>= 7;
  } while (arc);
  while (n > 1) out += static_cast<char>(digits[--n] | 0x80);
  out += digits[0];
}

const std::string& sysdescr_oid() {
  // Built on first use and shared; kSysDescr is well formed, so the throws of _encode_oid are not
  // reached here.
  static const std::string oid = _encode_oid(kSysDescr);
  return oid;
}

}  // namespace

std::string _ber_len(size_t length) {
  if (length < 128) return std::string(1, static_cast<char>(length));
  std::string bytes;
  // Each lower byte is put in front, and the loop ends at zero, so the bytes are big-endian with
  // no leading zeros.
  for (size_t v = length; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  return static_cast<char>(0x80 | bytes.size()) + bytes;
}

std::string _tlv(uint8_t tag, std::string_view value) {
  std::string out(1, static_cast<char>(tag));
  out += _ber_len(value.size());
  out.append(value);
  return out;
}

std::string _encode_oid(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  uint64_t cur = 0;
  bool digits = false;
  for (size_t i = 0; i <= dotted.size(); ++i) {
    if (i == dotted.size() || dotted[i] == '.') {
      if (!digits) throw std::invalid_argument("bad OID");
      arcs.push_back(cur);
      cur = 0;
      digits = false;
    } else if (dotted[i] >= '0' && dotted[i] <= '9' && cur < (uint64_t{1} << 56)) {
      cur = cur * 10 + static_cast<uint64_t>(dotted[i] - '0');
      digits = true;
    } else {
      throw std::invalid_argument("bad OID");
    }
  }
  if (arcs.size() < 2) throw std::invalid_argument("bad OID");
  std::string body;
  // BER folds the first two arcs into one byte value: 1.3 gives 40 × 1 + 3 = 43 (2B).
  append_arc(body, 40 * arcs[0] + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) append_arc(body, arcs[i]);
  return _tlv(0x06, body);
}

std::string snmp_sysdescr_request(std::string_view community) {
  // The request identifier as a four-byte big-endian INTEGER (its top bit is
  // clear, so no sign byte is needed).
  std::string id_bytes;
  for (int shift = 24; shift >= 0; shift -= 8) id_bytes += static_cast<char>((SNMP_REQUEST_ID >> shift) & 0xFF);
  const std::string request_id = _tlv(0x02, id_bytes);
  // Error status and error index, both 0 in a request.
  const std::string zero = _tlv(0x02, std::string(1, '\0'));
  // The varbind pairs the OID with NULL (tag 5, empty), the value placeholder of a Get.
  const std::string varbind = _tlv(0x30, sysdescr_oid() + _tlv(0x05, ""));
  // Tag A0 is the GetRequest PDU; the single varbind is wrapped once more in a SEQUENCE as the
  // varbind list.
  const std::string pdu = _tlv(0xA0, request_id + zero + zero + _tlv(0x30, varbind));
  const std::string version = _tlv(0x02, std::string(1, '\x01'));  // SNMPv2c
  return _tlv(0x30, version + _tlv(0x04, community) + pdu);
}

std::string parse_sysdescr_answer(std::string_view answer) {
  const size_t at = answer.find(sysdescr_oid());
  if (at == std::string_view::npos) return "";
  std::string_view rest = answer.substr(at + sysdescr_oid().size());
  // Needs at least the tag byte and the first length byte.
  if (rest.size() < 2) return "";
  const uint8_t tag = static_cast<uint8_t>(rest[0]);
  const uint8_t first = static_cast<uint8_t>(rest[1]);
  rest.remove_prefix(2);
  size_t length = first;
  if (first & 0x80) {
    // Long form: the low seven bits count the length bytes; only those present
    // are used, and a length beyond the answer is cut to it anyway.
    const size_t count = first & 0x7F;
    const size_t present = count < rest.size() ? count : rest.size();
    length = 0;
    for (size_t i = 0; i < present; ++i) {
      // Saturates at SIZE_MAX instead of wrapping, and substr then just takes the rest of the
      // answer; the bytes 82 01 2C give 300.
      length = length > (SIZE_MAX >> 8) ? SIZE_MAX : (length << 8) | static_cast<uint8_t>(rest[i]);
    }
    rest.remove_prefix(present);
  }
  if (tag != 0x04) return "";
  return strip(decode_utf8_lossy(rest.substr(0, length)));
}

std::string snmp_sysdescr(uint32_t addr, const std::string& community, double timeout_s) {
  try {
    auto sock = platform::UdpQuery::open();
    if (!sock || !sock->send_to(addr, 161, snmp_sysdescr_request(community))) return "";
    using Clock = std::chrono::steady_clock;
    // A time-out of 0 or less makes the deadline now, so the loop returns "" before any receive.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_s > 0 ? timeout_s : 0));
    for (;;) {
      const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (left <= 0) return "";
      platform::UdpQuery::Datagram d = sock->receive(kAnswerMax, left);
      if (d.status != platform::IoStatus::kOk) return "";
      // A datagram from another sender is dropped and the wait goes on with what is left; the
      // first one from addr is parsed whatever it holds.
      if (d.from == addr) return parse_sysdescr_answer(d.bytes);
    }
  } catch (...) {
    return "";
  }
}

}  // namespace corvana::discovery
