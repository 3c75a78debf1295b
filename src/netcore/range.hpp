// IPv4 scan ranges: parsing what the user typed into the addresses to sweep.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::netcore {

// A parsed range: its network and the addresses that a sweep visits, which are
// first, first + 1, ..., first + count - 1 (ascending, host order).
struct Range {
  uint32_t network = 0;  // network address, host bits cleared
  int prefix = 32;       // 0..32
  uint32_t first = 0;    // first address to sweep
  uint64_t count = 0;    // number of addresses to sweep; never 0

  // The address at index i (i < count).
  uint32_t at(uint64_t i) const { return static_cast<uint32_t>(first + i); }
  // Canonical text of the network, e.g. "192.168.1.0/24".
  std::string network_text() const;
};

// Parses a range the way the scan engine accepts it: surrounding Unicode white
// space removed; a dotted IPv4 address (four decimal octets 0-255 without
// leading zeros), alone or followed by "/" and a prefix length 0-32, a dotted
// netmask or a dotted host mask. Host bits are allowed and cleared. The sweep
// is every address strictly between network and broadcast for prefixes 0-30,
// both addresses for /31, the one address for /32. Anything else (IPv6, inner
// white space, an empty text) gives nothing.
std::optional<Range> parse_range(const std::string& text);

// A strict dotted IPv4 address (no leading zeros, no white space), host order.
std::optional<uint32_t> parse_dotted(const std::string& text);

}  // namespace corvana::netcore
