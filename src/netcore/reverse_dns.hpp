// Reverse name lookup of an IPv4 address the way the system's resolver does it
// (glibc's getnameinfo with a required name): the sources of the "hosts" line
// of nsswitch.conf in their order, "files" being the hosts file and "dns" one
// PTR question for D.C.B.A.in-addr.arpa to the name servers of resolv.conf,
// with the resolver's own time-outs, attempts and server order. It is our own
// so that a lookup can be abandoned: every wait keeps to the calling thread's
// wait limits (platform WaitScope), and a stop ends it within about 50 ms.
//
// The parsers are pure and bounded whatever the input; reverse_lookup_with
// owns the socket. Other sources of the hosts line (myhostname, mdns4_minimal,
// resolve and the like) are not consulted: the program asks mDNS itself.
//
// All functions are thread-safe and never throw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace corvana::netcore {

// What resolv.conf says about name servers.
struct ResolverConfig {
  std::vector<uint32_t> servers;  // IPv4 "nameserver" lines in order, at most 3; 127.0.0.1 when none
  int timeout_s = 5;              // "options timeout:N", 1..30
  int attempts = 2;               // "options attempts:N", 1..5
  bool rotate = false;            // "options rotate"
};
ResolverConfig parse_resolv_conf(std::string_view text);

enum class HostsSource { kFiles, kDns };
// The "files" and "dns" entries of the "hosts:" line of nsswitch.conf, in
// their order (others are skipped); dns then files when there is no such line.
std::vector<HostsSource> parse_hosts_sources(std::string_view nsswitch);

// The canonical name (the first name) of the first line of a hosts file whose
// address is addr (host order); nothing when no line has it.
std::optional<std::string> hosts_file_name(std::string_view hosts, uint32_t addr);

// The question: the id, recursion desired, one question (the reverse name of
// addr, PTR, class IN).
std::string ptr_query(uint16_t id, uint32_t addr);

// What one datagram says about the question of ptr_query(id, addr).
struct PtrAnswer {
  enum class Kind {
    kForeign,        // not the answer to this question (id, question, form): keep waiting
    kName,           // the name, in `name`
    kNoName,         // a final answer without a usable name (NXDOMAIN, no PTR, a bad name)
    kServerFailure,  // SERVFAIL, NOTIMP or REFUSED: ask the next server
  };
  Kind kind = Kind::kForeign;
  std::string name;  // kName: the PTR target, case kept, without the trailing dot
};
// The first PTR record of the answer section whose owner is the reverse name,
// or the name a CNAME chain in that section leads to (RFC 2317 delegation).
// A target that is not a host name (letters, digits, '-' and '_' only, not
// starting with '-') gives kNoName, as the system's resolver does.
PtrAnswer parse_ptr_answer(std::string_view msg, uint16_t id, uint32_t addr);

// The name of addr as the system gives it, read from these resolver files, or
// "" when there is none, the servers do not answer, or the wait limits end
// the lookup.
std::string reverse_lookup_with(uint32_t addr, const platform::ResolverFiles& files);

}  // namespace corvana::netcore
