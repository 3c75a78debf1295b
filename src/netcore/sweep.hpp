// The liveness sweep of a range: every address checked once (an echo, then
// the TCP liveness ports), with at most a given number of requests per
// second on the wire, and the answers handed over in completion order.
//
// sweep() blocks its caller and runs every request on the calling thread
// (platform/probes.hpp), asking each address as soon as the rate allows;
// where no echo socket of its own can be had, each echo is the system's ping
// command, a fixed number at a time. With raw ARP on a directly connected range
// (arp_sweep.hpp, on its own thread), ARP paces the range and an address
// that gave no ARP reply is not live; should the ARP sweep fail part way
// (its helper died or stopped writing), the addresses it had not covered are
// checked as without it. Without it, new addresses there are paced to keep
// the kernel's neighbour table from filling. An address that
// stayed silent but answered raw ARP or is in the neighbour table with a
// MAC gets one more check after the first wave. Owns every thread or socket
// it uses for the duration of the call. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "netcore/liveness.hpp"
#include "netcore/range.hpp"

namespace corvana::netcore {

// Requests per second on the wire, all kinds together (echo requests, TCP
// connection attempts, ARP requests): the default is polite on a busy office
// LAN (about 1 Mbit/s of minimum-size frames); the bounds are those a setting
// or --rate may give.
inline constexpr uint32_t kDefaultSweepRate = 2000;
inline constexpr uint32_t kMinSweepRate = 10;
inline constexpr uint32_t kMaxSweepRate = 100000;

struct SweepSettings {
  SweepLiveness how;
  uint32_t rate = kDefaultSweepRate;
};

// What the sweep found for one address.
struct SweepAnswer {
  uint32_t addr = 0;
  HostCheck check;
  // The MAC that answered a raw ARP request for the address (upper case,
  // with colons), where the sweep used raw ARP and an answer came; else "".
  std::string mac;
};

// Checks every address of the range and calls on_answer once per address,
// live or not, from the calling thread, in the order the checks end. A check
// that fails counts as not alive. Returns when every address has had its
// answer, when on_answer returns false, or, within 0.5 s, when the calling
// thread's wait limits end (platform::WaitScope).
void sweep(const Range& range, const SweepSettings& settings, const std::function<bool(SweepAnswer&&)>& on_answer);

// The sweep's check of one address (host order): an echo, then (see
// SweepLiveness) the TCP liveness ports. Blocks its caller.
HostCheck check_host(uint32_t addr, const SweepLiveness& how);

}  // namespace corvana::netcore
