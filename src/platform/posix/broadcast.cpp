/*
 * Sends one UDP datagram to the IPv4 broadcast address on a port through a new socket with
 * SO_BROADCAST, closed afterwards; true only when the whole datagram went out, else *error, when
 * given, holds the system's message.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {

bool udp_broadcast(const uint8_t* data, size_t size, uint16_t port, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const int on = 1;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
  if (ok) {
    const sockaddr_in to = posix::ipv4_address(INADDR_BROADCAST, port);
    ok = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(size);
  }
  if (!ok && error) *error = std::strerror(errno);
  ::close(fd);
  return ok;
}

}  // namespace corvana::platform
