// IPv4 scan ranges: parsing what the user typed into the addresses to sweep.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::netcore {

// A run of consecutive addresses: first, first + 1, ..., first + count - 1.
struct Span {
  uint32_t first = 0;
  uint64_t count = 0;
  bool operator==(const Span&) const = default;
};

// A parsed range: its network and the addresses that a sweep visits, in
// ascending order (host order). A network or a start-end range is one span;
// a list is the union of its parts, as disjoint spans that do not touch.
struct Range {
  uint32_t network = 0;  // network address, host bits cleared (a list's or a start-end range's: its first address)
  int prefix = 32;       // 0..32 (a list's or a start-end range's: 32)
  uint32_t first = 0;    // first address to sweep
  uint64_t count = 0;    // number of addresses to sweep; never 0
  std::vector<Span> spans;  // ascending, disjoint, not adjacent; together `count` addresses
  // The network text the scan is stored under: the text without surrounding
  // white space, except that a start-end part loses the blanks around its
  // dash and a list's parts are joined by ", ".
  std::string key;

  // The address at index i (i < count).
  uint32_t at(uint64_t i) const;
  // The last address to sweep.
  uint32_t last() const { return at(count - 1); }
  // Whether the sweep visits the address.
  bool contains(uint32_t addr) const;
  // Whether the sweep visits every address of `other`.
  bool covers(const Range& other) const;
  // Canonical text of the network, e.g. "192.168.1.0/24".
  std::string network_text() const;
};

// Parses a range the way the scan engine accepts it: surrounding Unicode white
// space removed; a dotted IPv4 address (four decimal octets 0-255 without
// leading zeros), alone or followed by "/" and a prefix length 0-32, a dotted
// netmask or a dotted host mask. Host bits are allowed and cleared. The sweep
// is every address strictly between network and broadcast for prefixes 0-30,
// both addresses for /31, the one address for /32. Also accepted: a
// start-end range "A-B", B either a whole dotted address or the last octet of
// A's network (10.0.0.1-50), B not below A, both ends swept, blanks around the
// dash allowed; and a comma-separated list of any of these forms (blanks
// around each part allowed), the union of its parts. Anything else (IPv6,
// other inner white space, an empty text or an empty list part) gives nothing.
std::optional<Range> parse_range(const std::string& text);

// A strict dotted IPv4 address (no leading zeros, no white space), host order.
std::optional<uint32_t> parse_dotted(const std::string& text);

}  // namespace corvana::netcore
