// The options of UdpSocket (udp.hpp), the same on both systems over the shim
// (socket_shim.hpp); the rest of the class is each system's (posix/udp.cpp,
// windows/udp_win.cpp).
#include "platform/socket_core.hpp"
#include "platform/socket_shim.hpp"
#include "platform/udp.hpp"

namespace corvana::platform {

bool UdpSocket::set_reuse_address(bool on) {
  return shim::set_option(shim::from_int(fd_), shim::Option::kReuseAddress, on ? 1 : 0);
}

bool UdpSocket::set_broadcast(bool on) {
  return shim::set_option(shim::from_int(fd_), shim::Option::kBroadcast, on ? 1 : 0);
}

bool UdpSocket::set_multicast_ttl(int ttl) {
  return shim::set_option(shim::from_int(fd_), shim::Option::kMulticastTtl, ttl);
}

bool UdpSocket::set_receive_timeout(double seconds) {
  return shim::set_receive_timeout_us(shim::from_int(fd_), internal::receive_timeout_us(seconds));
}

bool UdpSocket::join_group(uint32_t group) { return shim::join_group(shim::from_int(fd_), group); }

}  // namespace corvana::platform
