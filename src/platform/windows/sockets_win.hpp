// Winsock for this folder: the start-up, IPv4 socket addresses, and the
// shared socket algorithms (platform/socket_core.hpp: budgeted sockets, waits
// that keep to the calling thread's wait limits, connects) under the names
// this folder uses. Internal to the Windows form of the platform layer.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>

#include "platform/platform.hpp"
#include "platform/socket_core.hpp"
#include "platform/socket_shim.hpp"

namespace corvana::platform::win {

using internal::Clock;

// Starts Winsock (version 2.2) once for the whole process, whichever thread
// asks first; false when it cannot be started. Never cleaned up: sockets live
// until the process ends.
bool winsock_ready();

// The classes of the shared headers keep a socket in an int (shim::to_int,
// shim::from_int); INVALID_SOCKET becomes -1 and back.
inline int socket_to_int(SOCKET s) { return shim::to_int(s); }
inline SOCKET int_to_socket(int fd) { return shim::from_int(fd); }

// addr and port in host order.
sockaddr_in ipv4_address(uint32_t addr, uint16_t port);

// Non-inheritable, non-blocking IPv4 sockets, budgeted or not; the waits and
// the connect's stages (a non-blocking connect: its SYN retransmissions
// fitted to the time-out, then started; a started one's outcome read once
// select() reports it).
using internal::BudgetSocket;
using internal::close_budget_socket;
using internal::deadline_after;
using internal::open_ipv4_socket;
using internal::Ready;
using internal::wait_ms;
using internal::wait_sliced;
using internal::wait_socket;
using shim::Attempt;
using shim::finished_connect;
using shim::start_connect;

}  // namespace corvana::platform::win
