// Liveness probes polled together on one thread: ICMP echo requests and TCP
// connection attempts started without waiting, their outcomes collected by
// wait(). The sweep and the port check run every request of theirs through
// one ProbeSet, so their thread count does not grow with what they check.
//
// Linux: one non-blocking echo socket of the set's own (datagram where the
// system allows it, else raw), non-blocking connects, epoll. Windows: the
// system's ICMP helper (IcmpSendEcho2), each request completed by the system
// through a routine queued to the set's thread (run while wait() waits), and
// non-blocking connects polled with select().
//
// A ProbeSet belongs to the thread that made it (on Linux it sends from the
// network namespace it was made in). Nothing here throws; every wait keeps
// to the calling thread's wait limits (platform.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.hpp"

namespace corvana::platform {

class ProbeSet {
 public:
  using Clock = std::chrono::steady_clock;

  struct Outcome {
    enum class Kind {
      kEchoReply,      // the address answered the echo; rtt_ms set
      kEchoRefused,    // an ICMP error came back for the request; refusal set
      kConnected,      // the connection was established (and is closed now)
      kConnectFailed,  // refused, unreachable or another error
    };
    uint64_t tag = 0;
    Kind kind = Kind::kEchoReply;
    double rtt_ms = 0;  // from the send to the reply, a monotonic clock
    EchoRefusal refusal;
  };

  enum class Start {
    kStarted,      // the outcome comes through wait(), unless dropped first
    kRefused,      // the system refused to send (echo: *refusal says why) or
                   // the connection failed at once; nothing comes later
    kBusy,         // no buffer space or socket to spare now: try again later
  };

  ProbeSet();
  ~ProbeSet();  // closes every socket, forgets every request
  ProbeSet(const ProbeSet&) = delete;
  ProbeSet& operator=(const ProbeSet&) = delete;

  // False when no echo method can be had here (then send_echo always
  // refuses). On Linux without an echo socket of the set's own (no privilege,
  // and the system allows no unprivileged ICMP socket to this user's group),
  // each request is the system's `ping` command instead, at most kMaxPings
  // at once.
  bool can_echo() const;
  // How many more echo requests may be under way now (SIZE_MAX where only
  // the system's buffer space limits them, see kBusy, or where none can be
  // sent at all).
  size_t echo_room() const;
  static constexpr size_t kMaxPings = 128;

  // One echo request to the address, its outcome under the tag, for a wait
  // of timeout_ms (the caller drops it then; the Windows helper also ends it
  // then). A tag is in use until its outcome came or it was dropped.
  Start send_echo(uint64_t tag, uint32_t addr, int timeout_ms, EchoRefusal* refusal);
  // Forgets an echo request whose wait passed (a late reply is then ignored).
  void drop_echo(uint64_t tag);

  // One TCP connection attempt for a wait of timeout_s (the caller drops it
  // then; Windows fits its SYN retransmissions to it), its socket drawn from
  // the socket budget without waiting (kBusy when it is spent). Nothing is sent.
  Start start_connect(uint64_t tag, uint32_t addr, uint16_t port, double timeout_s);
  // Closes an attempt whose time passed or that is no longer wanted.
  void drop_connect(uint64_t tag);

  // Requests still waiting for their outcome.
  size_t pending() const;

  // A descriptor whose readability also ends wait() (-1: none). Linux only;
  // elsewhere ignored.
  void watch(int fd);

  // Waits until at least one outcome came, the watched descriptor is
  // readable, or `until` passes (capped by the wait limits; with a stop to
  // look at, in slices of at most 50 ms, returning at once after a stop).
  // Appends the outcomes to *out; true when the watched descriptor is readable.
  bool wait(Clock::time_point until, std::vector<Outcome>* out);

 private:
  Start ping_echo(uint64_t tag, uint32_t addr, int timeout_ms, EchoRefusal* refusal);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace corvana::platform
