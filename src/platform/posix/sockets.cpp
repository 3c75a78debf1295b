#include "platform/posix/sockets.hpp"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.hpp"
#include "platform/socket_budget.hpp"

namespace corvana::platform {
namespace {

long soft_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096 + 128;
  return static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
}

}  // namespace

namespace internal {

size_t system_socket_budget() { return budget_for_limit(soft_open_file_limit()); }

}  // namespace internal

long raise_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  const long soft = soft_open_file_limit();
  internal::set_socket_budget(internal::budget_for_limit(soft));
  return soft;
}

namespace posix {

sockaddr_in ipv4_address(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}

}  // namespace posix
}  // namespace corvana::platform
