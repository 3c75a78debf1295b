// ARP on the wire: a raw ARP socket bound to one interface (Linux, AF_PACKET,
// which needs root or CAP_NET_RAW), the Windows IP Helper's own resolution
// (SendARP, which needs no privilege), and shedding privileges once such a
// socket is open.
//
// Thread-safe; an ArpSocket is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/arp_frame.hpp"

namespace corvana::platform {

class ArpSocket {
 public:
  // A socket that sends requests on the interface `name` from its address
  // `own_addr` and its MAC, and receives the replies to them; nullptr when the
  // interface has no Ethernet address or raw ARP cannot be used here (no
  // privilege for it, or not on Linux).
  static std::unique_ptr<ArpSocket> open(const std::string& name, uint32_t own_addr);
  ~ArpSocket();
  ArpSocket(const ArpSocket&) = delete;
  ArpSocket& operator=(const ArpSocket&) = delete;

  const MacBytes& mac() const { return mac_; }
  uint32_t own_addr() const { return own_addr_; }
  // One broadcast request for `target`; false when the system refused it.
  bool ask(uint32_t target);
  // Waits until a packet waits or `deadline` passes (capped by the thread's
  // wait limits, platform.hpp); true when one waits.
  bool wait(std::chrono::steady_clock::time_point deadline);
  // The sender of the next reply to this socket's requests that waits, never
  // blocking; packets that are no such reply are skipped.
  std::optional<ArpSender> next_reply();

 private:
  ArpSocket() = default;
  int fd_ = -1;
  int index_ = 0;
  uint32_t own_addr_ = 0;
  MacBytes mac_{};
};

// Clears every capability of the process (permitted, effective, inheritable,
// ambient and the bounding set as far as allowed) and forbids gaining any
// again (no new privileges); a process running as root also takes the user
// nobody's identity. False with *error set when a step fails.
[[nodiscard]] bool drop_privileges(std::string* error);

// True where resolve_mac works: on Windows, when the system answers SendARP
// for this computer's own address `own_addr` (Wine's SendARP refuses every
// call as not supported, and then the caller sweeps some other way).
bool resolves_mac_natively(uint32_t own_addr);
// The MAC that answers ARP for an address on a directly connected network
// (upper case, with colons), asked through the system (SendARP, blocking for
// up to about three seconds); nothing when none answered or where the system
// offers no such call.
std::optional<std::string> resolve_mac(uint32_t target);

}  // namespace corvana::platform
