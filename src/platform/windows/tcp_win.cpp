// Windows: TCP connections with non-blocking Winsock: sending and receiving
// (the connect, and the connection checks, are shared: platform/socket_core.cpp,
// over windows/socket_shim_win.cpp).
#include "platform/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/platform.hpp"
#include "platform/windows/sockets_win.hpp"

namespace corvana::platform {
namespace {

using win::deadline_after;
using win::int_to_socket;
using win::Ready;
using win::wait_socket;

}  // namespace

TcpConnection::~TcpConnection() { win::close_budget_socket(int_to_socket(fd_)); }

IoStatus TcpConnection::send_all(std::string_view data, double timeout_s) {
  const SOCKET s = int_to_socket(fd_);
  // One deadline covers the whole call, so the timeout bounds the total time across every wait,
  // not each wait.
  const auto deadline = deadline_after(timeout_s);
  while (!data.empty()) {
    // Winsock raises no signal on a reset connection.
    const int chunk = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
    const int n = ::send(s, data.data(), chunk, 0);
    if (n > 0) {
      // A partial send only advances the view; the loop sends the rest.
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // The non-blocking socket's buffer is full: wait until it is writable or the shared deadline
    // passes, then retry.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const Ready r = wait_socket(s, POLLOUT, deadline);
      if (r == Ready::kTimeout) return IoStatus::kTimeout;
      if (r == Ready::kError) return IoStatus::kError;
      continue;
    }
    // Bytes already sent stay sent; the status does not say how many.
    return IoStatus::kError;
  }
  return IoStatus::kOk;
}

IoStatus TcpConnection::receive(size_t max, double timeout_s, std::string* out) {
  // Returns without touching the socket or out.
  if (max == 0) return IoStatus::kOk;
  const SOCKET s = int_to_socket(fd_);
  const auto deadline = deadline_after(timeout_s);
  const int want = max > (1u << 30) ? (1 << 30) : static_cast<int>(max);
  const size_t old = out->size();
  // recv writes straight after the existing content; every exit trims out back, to old + n or to
  // old, so no unfilled bytes remain.
  out->resize(old + static_cast<size_t>(want));
  for (;;) {
    const int n = ::recv(s, out->data() + old, want, 0);
    if (n > 0) {
      out->resize(old + static_cast<size_t>(n));
      // Returns after the first read, which may bring fewer than max bytes.
      return IoStatus::kOk;
    }
    // Zero means the peer closed the connection in order.
    if (n == 0) {
      out->resize(old);
      return IoStatus::kClosed;
    }
    // Any other error leaves the loop for the shared cleanup below.
    if (WSAGetLastError() != WSAEWOULDBLOCK) break;
    const Ready r = wait_socket(s, POLLIN, deadline);
    if (r == Ready::kTimeout) {
      out->resize(old);
      return IoStatus::kTimeout;
    }
    if (r == Ready::kError) break;
  }
  out->resize(old);
  return IoStatus::kError;
}

}  // namespace corvana::platform
