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

using Clock = std::chrono::steady_clock;

long soft_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096 + 128;
  return static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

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

int open_ipv4_socket(int type, int protocol) {
  const WaitLimits limits = current_wait_limits();
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0) return fd;
    if (!out_of_descriptors(errno) || limits.ended()) return -1;
    // Another part of the process (or another program) holds the descriptors:
    // wait for one to be closed.
    std::this_thread::sleep_until(limits.cap(Clock::now() + pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

BudgetSocket::BudgetSocket(int type, int protocol) {
  if (!take_sockets(1)) return;
  slot_ = true;
  fd_ = open_ipv4_socket(type, protocol);
}

BudgetSocket::~BudgetSocket() {
  if (fd_ >= 0) ::close(fd_);
  if (slot_) give_sockets(1);
}

void close_budget_socket(int fd) {
  if (fd < 0) return;
  ::close(fd);
  give_sockets(1);
}

}  // namespace posix
}  // namespace corvana::platform
