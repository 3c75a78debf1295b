// The network as this computer sees it: echo requests and TCP checks, the
// local address towards a host, reverse lookups, the resolver's files, the
// neighbour table, directly connected networks and their interfaces, raw ARP
// answers and the limited broadcast.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvana::platform {

// ---- Liveness ------------------------------------------------------------------

// One ICMP echo request to the address; true when an echo reply from it came
// back within timeout_ms. On Linux it uses one shared ICMP socket per network
// namespace (an unprivileged datagram socket where the system allows it, else
// a raw socket); on Windows the system's ICMP helper (IcmpSendEcho2); and the
// system's ping command where neither can be had. Up to hundreds of calls may
// wait at once.
bool icmp_echo(uint32_t addr, int timeout_ms);

// Why an echo request got no reply, where the system told: an ICMP error that
// came back for it (kIcmp: its type and code and the address that sent it,
// e.g. 3/13 "communication administratively prohibited" from a router), or
// this computer refused to send it (kSend: the error's name, e.g. "EPERM"
// from a firewall rule, "EACCES" from a prohibit route, "ENETUNREACH").
// kNone: no word came, the wait passed.
struct EchoRefusal {
  enum class Kind { kNone, kIcmp, kSend };
  Kind kind = Kind::kNone;
  int icmp_type = 0;
  int icmp_code = 0;
  uint32_t from = 0;  // kIcmp: the sender of the error
  std::string error;  // kSend: the error's symbolic name
  bool operator==(const EchoRefusal&) const = default;
};

// What one echo request came to: answered, with the time from the send to
// the reply in milliseconds (a monotonic clock; 0 where the method cannot
// tell, the ping command giving its own figure where it prints one); or
// not, with the refusal where there was one. An ICMP error ends the wait at once.
struct EchoResult {
  bool answered = false;
  double rtt_ms = 0;
  EchoRefusal refusal;
};
EchoResult icmp_echo_check(uint32_t addr, int timeout_ms);

// Which echo method icmp_echo uses in this network namespace: "datagram",
// "raw" or "command" on Linux, "icmp-api" or "command" on Windows.
std::string icmp_method();

enum class ConnectResult { kEstablished, kRefused, kTimeout, kError };

// A TCP connection attempt with a time-out; the socket is closed at once in
// every case. Nothing is sent.
ConnectResult tcp_connect_check(uint32_t addr, uint16_t port, double timeout_s);

// The local address that the routing table picks towards addr:port (a UDP
// connect, which sends nothing); nothing on any failure.
std::optional<uint32_t> udp_local_address(uint32_t addr, uint16_t port);

// Reverse name lookup through the system resolver; "" on any failure. It
// keeps to no wait limits: used where the system's resolver keeps no files
// that the program's own lookup could read (resolver_files, Windows).
std::string reverse_lookup(uint32_t addr);

// The texts of the files that the system's resolver reads, each "" when
// absent or unreadable: on Linux /etc/nsswitch.conf, /etc/hosts and
// /etc/resolv.conf (as the calling thread's mount namespace shows them).
// Nothing on systems whose resolver keeps no such files (Windows).
struct ResolverFiles {
  std::string nsswitch;
  std::string hosts;
  std::string resolv_conf;
};
std::optional<ResolverFiles> resolver_files();

// The system's IPv4 neighbour table as text: the kernel's table
// (/proc/net/arp) on Linux; on Windows the native table (GetIpNetTable2)
// written in the same form, without the multicast and broadcast groups that
// Windows lists there, else the output of `arp -a` when the native table
// cannot be read. Empty text when neither can be read.
struct NeighbourText {
  enum class Format { kProcNetArp, kArpA } format = Format::kProcNetArp;
  std::string text;
};
NeighbourText neighbour_table_text();

// ---- Directly connected networks ------------------------------------------------

// True when the address lies inside the network of one of this computer's
// IPv4 interfaces (other than loopback), so that it is reached without a router
// and must answer ARP before any packet reaches it.
bool is_on_link(uint32_t addr);

// One IPv4 address of one of this computer's interfaces.
struct InterfaceAddress {
  std::string name;     // e.g. "eth0"
  uint32_t addr = 0;    // host order
  int prefix = 32;      // prefix length of its netmask, 0..32
  bool up = false;      // the interface is administratively up
  bool loopback = false;
};
// Every IPv4 address of every interface, in the order the system lists them
// (by interface index on Linux); empty when the list cannot be read.
std::vector<InterfaceAddress> ipv4_interfaces();

// Who answers ARP for each address, asked by raw ARP: one broadcast request
// per address on the up interface whose network holds it, then every reply
// that comes within wait_s (and the calling thread's wait limits): address
// to each MAC that answered for it (upper case, with colons), in order of
// arrival; addresses nobody answered for are left out. Nothing when raw ARP
// cannot be used here (no privilege for it, or not on Linux).
std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                         double wait_s);

// TCP connection attempts to all the ports at once, each with the time-out;
// true as soon as one is established (the others are closed), false when every
// attempt failed. Gives the same answer as trying the ports one after another.
bool tcp_connect_any(uint32_t addr, const std::vector<uint16_t>& ports, double timeout_s);

// Sends one datagram to 255.255.255.255:port from an unbound IPv4 UDP socket
// with broadcasting permitted; the socket is closed on every path. On failure
// returns false and sets *error to the system's description.
[[nodiscard]] bool udp_broadcast(const uint8_t* data, size_t size, uint16_t port, std::string* error);

}  // namespace corvana::platform
