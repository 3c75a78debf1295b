// Reverse mDNS: the PTR question for a host's D.C.B.A.in-addr.arpa name, sent
// by unicast to the host's port 5353 from an ephemeral port, so that its
// responder gives a legacy unicast answer (RFC 6762, 6.7) to that port; and
// the parser that takes the host's name (e.g. "printer.local") from the answer.
//
// Both functions are pure and bounded whatever the input; the query is sent by
// host_names.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::discovery {

// "D.C.B.A.in-addr.arpa" for the address A.B.C.D (host order).
std::string reverse_name(uint32_t addr);

// The query: the id, no flags, one question (the reverse name, PTR, class IN).
std::string mdns_reverse_query(uint16_t id, uint32_t addr);

// The PTR target that the answer gives for the reverse name of addr: the first
// PTR record among its answer, authority and additional records whose owner is
// that name (any case). Nothing unless the message is a response with id `id`
// and no error, and has such a record. The name is lower-cased, loses its
// unprintable bytes and any trailing dot, and is cut to 63 characters.
std::optional<std::string> parse_mdns_reverse_answer(std::string_view msg, uint16_t id, uint32_t addr);

}  // namespace corvana::discovery
