// Waiting on one socket with poll until a deadline: shared by the TCP, TLS and
// UDP query code of this folder.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace corvana::platform::posix {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_after(double seconds) {
  if (seconds < 0) seconds = 0;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

enum class Ready { kReady, kTimeout, kError };

// Waits until fd reports one of events (or an error or hang-up, which the next
// call on the socket then reports) or the deadline passes.
inline Ready wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Round up so that a wait never ends early by a fraction of a millisecond.
    const int ms = left <= 0 ? 0 : static_cast<int>(left) + 1;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, ms);
    if (rc > 0) return Ready::kReady;
    if (rc == 0) {
      if (Clock::now() >= deadline) return Ready::kTimeout;
      continue;
    }
    if (errno != EINTR) return Ready::kError;
  }
}

}  // namespace corvana::platform::posix
