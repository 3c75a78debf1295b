// The socket algorithms, written once for both systems over the shim
// (socket_core.hpp, socket_shim.hpp), with the TCP connection checks that
// platform.hpp declares and the connect of TcpConnection (tcp.hpp).
#include "platform/socket_core.hpp"

#include <memory>
#include <thread>
#include <vector>

#include "platform/network.hpp"
#include "platform/socket_budget.hpp"
#include "platform/tcp.hpp"

namespace corvana::platform {
namespace internal {

Clock::time_point deadline_after(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN too
  if (seconds > kLongestTimeoutS) seconds = kLongestTimeoutS;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int wait_ms(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(
      std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), kLongestWaitMs));
}

Ready wait_socket(Handle h, short events, Clock::time_point deadline) {
  const int rc = wait_sliced(deadline, [&](int ms) { return shim::poll_one(h, events, ms); });
  return rc > 0 ? Ready::kReady : rc == 0 ? Ready::kTimeout : Ready::kError;
}

Handle open_ipv4_socket(int type, int protocol) {
  const WaitLimits limits = current_wait_limits();
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    const Handle h = shim::open_socket(type, protocol);
    if (h != kNoHandle) return h;
    if (!shim::out_of_sockets(shim::last_error()) || limits.ended()) return kNoHandle;
    // Another part of the process (or another program) holds the sockets:
    // wait for one to be closed.
    std::this_thread::sleep_until(limits.cap(Clock::now() + pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

BudgetSocket::BudgetSocket(int type, int protocol) {
  if (!take_sockets(1)) return;
  slot_ = true;
  h_ = open_ipv4_socket(type, protocol);
}

BudgetSocket::~BudgetSocket() {
  if (h_ != kNoHandle) shim::close_socket(h_);
  if (slot_) give_sockets(1);
}

void close_budget_socket(Handle h) {
  if (h == kNoHandle) return;
  shim::close_socket(h);
  give_sockets(1);
}

namespace {

// Waits until at least one of the pending connects finishes: > 0 when some
// did (their `ready` entries set), 0 for a time-out or a stop, -1 on failure.
int wait_connects(const Handle* hs, size_t n, bool* ready, Clock::time_point deadline) {
  return wait_sliced(deadline, [&](int ms) { return shim::wait_connects(hs, n, ready, ms); });
}

}  // namespace

Attempt connect_until(Handle h, uint32_t addr, uint16_t port, double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  const Attempt a = shim::start_connect(h, addr, port, timeout_s);
  if (a != Attempt::kPending) return a;
  bool ready = false;
  const int rc = wait_connects(&h, 1, &ready, deadline);
  if (rc == 0) return Attempt::kPending;
  if (rc < 0 || !ready) return Attempt::kFailed;
  return shim::finished_connect(h);
}

int64_t receive_timeout_us(double seconds) {
  if (!(seconds > 0)) return 0;
  constexpr double kLongestUs = 4e12;  // 4e9 ms, within Windows' DWORD of milliseconds
  const double us = seconds * 1e6;
  if (us >= kLongestUs) return static_cast<int64_t>(kLongestUs);
  return std::max<int64_t>(static_cast<int64_t>(us), 1);
}

}  // namespace internal

using internal::Attempt;
using internal::Handle;
using internal::kNoHandle;

std::unique_ptr<TcpConnection> TcpConnection::connect(uint32_t addr, uint16_t port, double timeout_s) {
  const shim::Kind tcp = shim::nonblocking_tcp();
  internal::BudgetSocket sock(tcp.type, tcp.protocol);
  if (sock.get() == kNoHandle) return nullptr;
  if (internal::connect_until(sock.get(), addr, port, timeout_s) != Attempt::kEstablished) return nullptr;
  return std::unique_ptr<TcpConnection>(new TcpConnection(shim::to_int(sock.release())));
}

ConnectResult tcp_connect_check(uint32_t addr, uint16_t port, double timeout_s) {
  // A check that finds no socket waits for one: a port is never called closed
  // for want of a socket.
  const shim::Kind tcp = shim::nonblocking_tcp();
  internal::BudgetSocket sock(tcp.type, tcp.protocol);
  if (sock.get() == kNoHandle) return ConnectResult::kError;
  switch (internal::connect_until(sock.get(), addr, port, timeout_s)) {
    case Attempt::kEstablished: return ConnectResult::kEstablished;
    case Attempt::kRefused: return ConnectResult::kRefused;
    case Attempt::kPending: return ConnectResult::kTimeout;
    default: return ConnectResult::kError;
  }
}

bool tcp_connect_any(uint32_t addr, const std::vector<uint16_t>& ports, double timeout_s) {
  // Every attempt's socket is taken from the budget at once (taking them one
  // by one could leave checks holding part of what they need, each waiting
  // for the others). A check that cannot have them waits; it never counts a
  // host as dead for want of a socket. More ports than one wait can watch
  // (Windows' select) are tried in groups, one after another, each with the
  // time-out.
  if (ports.empty() || !internal::take_sockets(ports.size())) return false;
  const size_t group = std::max<size_t>(shim::max_connects_waited(), 1);
  const shim::Kind tcp = shim::nonblocking_tcp();
  bool established = false;
  for (size_t first = 0; first < ports.size() && !established; first += group) {
    const size_t n = std::min(group, ports.size() - first);
    const auto deadline = internal::deadline_after(timeout_s);
    std::vector<Handle> socks(n, kNoHandle);
    size_t pending = 0;
    for (size_t i = 0; i < n && !established; ++i) {
      const Handle h = internal::open_ipv4_socket(tcp.type, tcp.protocol);
      if (h == kNoHandle) continue;
      const Attempt a = shim::start_connect(h, addr, ports[first + i], timeout_s);
      if (a == Attempt::kPending) {
        socks[i] = h;
        ++pending;
        continue;
      }
      established = a == Attempt::kEstablished;
      shim::close_socket(h);
    }
    std::unique_ptr<bool[]> ready(new bool[n]());
    while (!established && pending > 0) {
      const int rc = internal::wait_connects(socks.data(), n, ready.get(), deadline);
      if (rc <= 0) break;
      for (size_t i = 0; i < n; ++i) {
        if (socks[i] == kNoHandle || !ready[i]) continue;
        if (shim::finished_connect(socks[i]) == Attempt::kEstablished) established = true;
        shim::close_socket(socks[i]);
        socks[i] = kNoHandle;
        --pending;
      }
    }
    for (Handle h : socks)
      if (h != kNoHandle) shim::close_socket(h);
  }
  internal::give_sockets(ports.size());
  return established;
}

}  // namespace corvana::platform
