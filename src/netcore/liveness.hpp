// Local network and host liveness: which address this computer uses, which
// range to propose, whether an address belongs to a live host, and its name.
//
// All functions are thread-safe; none throws in ordinary use. The sweep
// (sweep.hpp) checks each address's liveness.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace corvana::netcore {

// The TCP liveness ports, in the order they are tried.
extern const std::vector<uint16_t> TCP_PING_PORTS;

// This computer's IPv4 address on the local network: the one on the route to
// 8.8.8.8 (a UDP connect, which sends nothing), which is the address of the
// interface that carries the default route; without a default route, the
// first up, non-loopback IPv4 interface's; "127.0.0.1" only when there is
// neither.
std::string get_local_ip();

// The range to propose: the network of get_local_ip() with its interface's own
// prefix length, at most 256 addresses (a /16 interface gives the /24 around
// the address), e.g. "192.168.1.0/24".
std::string default_network();

// The choice behind both, over what the system reported: `routed` is the
// source address towards 8.8.8.8 (nothing when there is no such route),
// `interfaces` the system's interface list. Returns the address and its
// prefix (already limited to 24..32).
struct LocalNetwork {
  uint32_t addr = 0x7F000001U;
  int prefix = 24;
};
LocalNetwork choose_local_network(std::optional<uint32_t> routed,
                                  const std::vector<platform::InterfaceAddress>& interfaces);

class ArpReads;

// How the sweep checks liveness on a range.
struct SweepLiveness {
  // The range lies on a directly connected network.
  bool on_link = false;
  // Report an address that gave no echo reply and did not answer ARP within
  // the echo wait as not live, without TCP attempts (no connection can be set
  // up to an address that does not answer ARP). Only used when on_link.
  bool skip_unresolved = true;
  // The scan's shared neighbour-table reads; required for skip_unresolved.
  ArpReads* reads = nullptr;
};

// What the sweep's check of one address found.
struct HostCheck {
  bool alive = false;
  // The echo's round-trip time in milliseconds, where an echo reply came
  // (nothing for a host that answered only by TCP, or a method that cannot
  // time it).
  std::optional<double> rtt_ms;
  // Why the echo went unanswered, where the system said (kNone for a live
  // host, a silent address or a bad address text).
  platform::EchoRefusal refusal;
};

// The name reverse lookup gives for the IPv4 address (host order), or "": the
// system's answer (reverse_dns.hpp), with every wait kept to the calling
// thread's wait limits where the system's resolver files can be read (Linux).
std::string get_hostname(uint32_t addr);

}  // namespace corvana::netcore
