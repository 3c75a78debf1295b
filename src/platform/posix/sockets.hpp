// Sockets for this folder: the IPv4 socket address, and sockets drawn from the
// process's socket budget (platform.hpp), which wait for a free descriptor
// rather than fail while the process or the system is out of them.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "platform/socket_budget.hpp"

namespace corvana::platform::posix {

// addr and port in host order.
sockaddr_in ipv4_address(uint32_t addr, uint16_t port);

// The budget's counting (socket_budget.hpp), shared with the Windows form.
using internal::give_sockets;
using internal::take_sockets;

// An IPv4 socket (close-on-exec added to type) for a caller that holds a
// budget slot for it. While the process or the system has no descriptor to
// spare it waits and tries again; -1 when the wait limits end first or the
// system refuses for another reason.
int open_ipv4_socket(int type, int protocol);

// One budgeted socket: taken from the budget and opened, closed and given
// back when destroyed. fd() is -1 when it could not be had.
class BudgetSocket {
 public:
  BudgetSocket(int type, int protocol);
  ~BudgetSocket();
  BudgetSocket(const BudgetSocket&) = delete;
  BudgetSocket& operator=(const BudgetSocket&) = delete;
  int fd() const { return fd_; }
  // Hands the descriptor and its budget slot to the caller, who must close it
  // with close_budget_socket.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    slot_ = false;
    return fd;
  }

 private:
  int fd_ = -1;
  bool slot_ = false;
};

// Closes a descriptor that BudgetSocket::release handed out and gives its slot back.
void close_budget_socket(int fd);

}  // namespace corvana::platform::posix
