// Windows: Winsock start-up and the socket budget's size (the budgeted
// sockets and the waits on them: platform/socket_core.cpp).
#include "platform/windows/sockets_win.hpp"

#include <windows.h>

#include <thread>

#include "platform/platform.hpp"
#include "platform/socket_budget.hpp"

namespace corvana::platform {
namespace {

// Windows has no per-process limit of open sockets to raise (a socket is a
// kernel handle, and a process may hold millions). What runs out first is
// the ephemeral port range (16,384 ports by default, each held for a while
// in TIME_WAIT after a check closes its connection) and non-paged memory. The
// budget is therefore the largest one the shared sizing gives (4096), as on
// a Linux system with a large open-file limit; the notional limit below is
// what that sizing needs for it.
constexpr long kNotionalLimit = 4096 + 128;

}  // namespace

namespace internal {

size_t system_socket_budget() { return budget_for_limit(kNotionalLimit); }

}  // namespace internal

long raise_open_file_limit() {
  internal::set_socket_budget(internal::budget_for_limit(kNotionalLimit));
  return kNotionalLimit;
}

namespace win {

bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

sockaddr_in ipv4_address(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}

}  // namespace win
}  // namespace corvana::platform
