// Sockets for this folder: the IPv4 socket address, and sockets drawn from the
// process's socket budget (platform.hpp), which wait for a free descriptor
// rather than fail while the process or the system is out of them
// (BudgetSocket, open_ipv4_socket: platform/socket_core.hpp).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "platform/socket_budget.hpp"
#include "platform/socket_core.hpp"

namespace corvana::platform::posix {

// addr and port in host order.
sockaddr_in ipv4_address(uint32_t addr, uint16_t port);

// The budget's counting (socket_budget.hpp) and the budgeted sockets
// (socket_core.hpp), shared with the Windows form.
using internal::BudgetSocket;
using internal::close_budget_socket;
using internal::give_sockets;
using internal::open_ipv4_socket;
using internal::take_sockets;

}  // namespace corvana::platform::posix
