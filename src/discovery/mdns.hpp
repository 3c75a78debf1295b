// mDNS / DNS-SD discovery: one query for 23 service types to 224.0.0.251:5353,
// then every mDNS message heard in the window (answers, announcements, other
// hosts' queries alike), merged per sender into a device label, a friendly
// host name, a model from TXT records and the list of service types.
//
// _build_mdns_query, _read_name and _parse_mdns are pure; MdnsCollector holds
// one window's records (one thread); mdns_discover owns one socket for its
// window and may be called from any thread.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

struct MdnsInfo {
  std::string label;     // from the first MDNS_MAP row matched by the earliest matching message
  std::string name;      // host name without ".local", lower case
  std::string services;  // service types, sorted, joined with ",", at most 120 characters
  std::string model;     // from a TXT model=, md= or am= string
  bool operator==(const MdnsInfo&) const = default;
};

// The service types asked for, in question order.
extern const std::array<const char*, 23> MDNS_SERVICES;

// Pattern and label; the first row whose pattern occurs in a name wins.
struct MdnsMapRow {
  const char* pattern;
  const char* label;
};
extern const std::array<MdnsMapRow, 19> MDNS_MAP;

// The 637-byte query: id 0, flags 0, 23 questions (PTR, class IN with the
// unicast-response bit), no compression.
std::string _build_mdns_query();

// A DNS name read at `off`: labels joined with "." and the offset just after
// the name (after the first compression pointer, when one was followed).
// A pointer is followed only when it points before every byte of the name
// read so far (backward, so no byte is read twice), and at most 60 of them;
// a pointer that breaks either rule, a pointer cut off by the end of the
// message, a label that would take the name past 255 bytes in wire form or
// past 127 labels, or the end of the message end the name with the labels
// read so far. The cost is bounded by the name limits, whatever the message;
// never reads past it.
struct NameRead {
  std::string name;
  size_t end = 0;
};
NameRead _read_name(std::string_view msg, size_t off);

// Every name of one message (question names, owner names, PTR targets and SRV
// targets), lower-cased, and its TXT strings in message order; at most 128
// distinct names and 128 TXT strings (the first ones). A short or malformed
// message gives what was gathered up to the problem. The work grows linearly
// with the message.
struct MdnsParse {
  std::set<std::string> names;
  std::vector<std::string> txt;
};
MdnsParse _parse_mdns(std::string_view msg);

// One window's records: offer() takes each datagram (true when it was used);
// finish() gives the records with their service lists as text. A sender keeps
// at most 64 service types.
class MdnsCollector {
 public:
  // `own_address` (dotted) is this computer's address towards the group: the
  // multicast loopback hands our own query back from it, and that echo is no
  // answer. The same query from any other address counts like any message.
  explicit MdnsCollector(std::string own_address = "") : own_address_(std::move(own_address)) {}
  bool offer(std::string_view datagram, const std::string& sender);
  netcore::ResultMap<MdnsInfo> finish() const;

 private:
  struct Work {
    MdnsInfo info;
    std::set<std::string> services;
  };
  std::string own_address_;
  std::string own_query_ = _build_mdns_query();
  netcore::ResultMap<Work> records_;
};

// Listens for `duration` seconds (port 5353 in the group, else an ephemeral
// port) and gives the devices by sender address; an empty map when the socket
// cannot be set up. Never throws.
netcore::ResultMap<MdnsInfo> mdns_discover(double duration = 3.0, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
