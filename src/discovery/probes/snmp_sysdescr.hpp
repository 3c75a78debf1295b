// The SNMP probe: one SNMPv2c GetRequest for sysDescr (1.3.6.1.2.1.1.1.0) over
// UDP port 161, and the small BER encoder that builds it.
//
// The read community is a credential. It is sent to the queried host only, and
// never appears in a result, a log or an error text.
//
// Everything but snmp_sysdescr is pure. snmp_sysdescr blocks its caller for at
// most its time-out; it keeps no state, never throws, does not retry, and
// gives "" when nothing was learned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::discovery {

// The community of an agent's conventional read-only access.
inline constexpr const char* SNMP_DEFAULT_COMMUNITY = "public";

// The fixed request-id of every query (27 0F 00 01).
inline constexpr uint32_t SNMP_REQUEST_ID = 655294465;

// BER length octets: below 128 one byte; otherwise 0x80 plus the number of
// big-endian bytes, then those bytes without leading zeros (300: 82 01 2C).
std::string _ber_len(size_t length);

// One element: the tag byte, the BER length of value, then value.
std::string _tlv(uint8_t tag, std::string_view value);

// The OBJECT IDENTIFIER element (tag 6) of a dotted OID such as
// "1.3.6.1.2.1.1.1.0": the first two arcs as 40 * X + Y, every arc in base 128
// with bit 7 set on all but its last byte. The text must be at least two
// decimal arcs separated by dots; anything else throws std::invalid_argument.
std::string _encode_oid(std::string_view dotted);

// The GetRequest datagram for sysDescr with the community (its UTF-8 bytes).
std::string snmp_sysdescr_request(std::string_view community);

// The answer searched for the encoded sysDescr OID; the element after its
// first occurrence, when it is an OCTET STRING, decoded as UTF-8 (invalid
// bytes dropped) and trimmed. A value shorter than its length gives the bytes
// present. "" when the OID is missing or the value has another tag (NULL,
// noSuchObject, ...). Nothing else of the answer is examined.
std::string parse_sysdescr_answer(std::string_view answer);

// Sends the request to addr:161 (addr in host order) and waits up to timeout_s
// seconds for the first datagram from addr (datagrams from other addresses are
// skipped without extending the wait), reading at most 2048 bytes of it; then
// parse_sysdescr_answer. The community is sent exactly as given.
std::string snmp_sysdescr(uint32_t addr, const std::string& community = SNMP_DEFAULT_COMMUNITY,
                          double timeout_s = 0.8);

}  // namespace corvana::discovery
