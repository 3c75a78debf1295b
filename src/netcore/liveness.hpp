// Local network and host liveness: which address this computer uses, which
// range to propose, whether an address belongs to a live host, and its name.
//
// All functions are thread-safe; none throws in ordinary use. The sweep runs
// host_alive on up to 128 threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvana::netcore {

// The TCP liveness ports, in the order they are tried.
extern const std::vector<uint16_t> TCP_PING_PORTS;

// This computer's IPv4 address on the route to 8.8.8.8 (a UDP connect, which
// sends nothing), or "127.0.0.1" when there is no route.
std::string get_local_ip();

// The /24 around get_local_ip(), e.g. "192.168.1.0/24"; "192.168.1.0/24" when
// that cannot be formed.
std::string default_network();

// One ICMP echo answered within timeout_ms.
bool icmp_ping(const std::string& ip, int timeout_ms = 700);

// A TCP connection to one of the ports was established. All ports are tried at
// once, each with its own time-out; the answer is true as soon as one
// connection is established, false when every attempt failed (which is the
// answer trying them in turn would give, up to ten times sooner). A refusal
// counts as a failure.
bool tcp_ping(const std::string& ip, const std::vector<uint16_t>& ports = TCP_PING_PORTS,
              double timeout = 0.6);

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

// host_alive as the sweep runs it.
bool host_alive(const std::string& ip, const SweepLiveness& how);

// The name reverse lookup gives for the address, or "".
std::string get_hostname(const std::string& ip);

}  // namespace corvana::netcore
