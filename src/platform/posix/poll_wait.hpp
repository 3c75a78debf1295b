// Waiting on sockets until a deadline, for the TCP, TLS, UDP query and raw
// ARP code of this folder: the shared algorithms (platform/socket_core.hpp)
// under the names this folder uses. Every wait keeps to the calling thread's
// wait limits (platform.hpp): it ends by their time limit and soon after
// their stop, as a time-out.
#pragma once

#include <poll.h>

#include <chrono>

#include "platform/socket_core.hpp"

namespace corvana::platform::posix {

using internal::Clock;
using internal::deadline_after;
using internal::Ready;
using internal::wait_ms;

// Waits until fd reports one of events (or an error or hang-up, which the next
// call on the socket then reports) or the deadline passes.
inline Ready wait_fd(int fd, short events, Clock::time_point deadline) {
  return internal::wait_socket(fd, events, deadline);
}

}  // namespace corvana::platform::posix
