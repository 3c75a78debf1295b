// The limits of a thread's network waits and the socket budget.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace corvana::platform {

// ---- Limits of this thread's network waits ------------------------------------------

// While a WaitScope lives, every network wait of the thread that made it (a
// connection set-up, send, receive, TLS handshake, port or liveness check, and
// a wait for a socket of the budget below) ends by `not_after` at the latest,
// and within about 50 ms once *stop is true; the step then reports a time-out.
// A scope replaces the limits of the scope around it until it ends, so take
// the outer limits into the new ones (current_wait_limits) where both apply.
// Threads that a routine starts for its own work take the limits over
// themselves (the port scan does).
struct WaitLimits {
  const std::atomic<bool>* stop = nullptr;  // must outlive the scope
  std::chrono::steady_clock::time_point not_after = std::chrono::steady_clock::time_point::max();
  // True when the stop is set or the limit has passed.
  bool ended() const;
  // The earlier of `deadline` and `not_after`.
  std::chrono::steady_clock::time_point cap(std::chrono::steady_clock::time_point deadline) const {
    return deadline < not_after ? deadline : not_after;
  }
};

// The calling thread's limits (none outside every scope).
WaitLimits current_wait_limits();

class WaitScope {
 public:
  explicit WaitScope(WaitLimits limits);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  WaitLimits previous_;
};

// ---- Descriptors ------------------------------------------------------------------------

// Raises the soft limit of open files to the hard limit and sizes the socket
// budget below from the new limit. Call once at start, before any scan; gives
// the soft limit now in force. Windows has no such limit for sockets: there
// the budget takes its largest size (4096) and the figure given is the
// notional limit that size stands for.
long raise_open_file_limit();

// The short-lived sockets of connection checks, probes and queries draw on a
// budget kept below the open-file limit (the rest is left for the database,
// the listeners and the window). A caller that finds it spent waits for a
// socket instead of failing, so that no check reports a closed port or a dead
// host for want of a descriptor. The budget's size.
size_t socket_budget();

}  // namespace corvana::platform
