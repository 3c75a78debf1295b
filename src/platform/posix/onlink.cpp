#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/platform.hpp"
#include "platform/posix/poll_wait.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {

bool is_on_link(uint32_t addr) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
    const uint32_t local = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    if (mask != 0xFFFFFFFFU && (local & mask) == (addr & mask)) found = true;
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<InterfaceAddress> ipv4_interfaces() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress a;
    a.name = i->ifa_name ? i->ifa_name : "";
    a.addr = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask =
        i->ifa_netmask ? ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr) : 0xFFFFFFFFU;
    a.prefix = __builtin_popcount(mask);
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

bool tcp_connect_any(uint32_t addr, const std::vector<uint16_t>& ports, double timeout_s) {
  // Every attempt's socket is taken from the budget at once (taking them one
  // by one could leave checks holding part of what they need, each waiting
  // for the others). A check that cannot have them waits; it never counts a
  // host as dead for want of a descriptor.
  if (ports.empty() || !posix::take_sockets(ports.size())) return false;
  const auto deadline = posix::deadline_after(timeout_s);
  std::vector<pollfd> fds;
  bool established = false;
  for (uint16_t port : ports) {
    const int fd = posix::open_ipv4_socket(SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    const sockaddr_in sa = posix::ipv4_address(addr, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
      established = true;
      ::close(fd);
      break;
    }
    if (errno != EINPROGRESS) {
      ::close(fd);
      continue;
    }
    fds.push_back({fd, POLLOUT, 0});
  }
  size_t pending = fds.size();
  while (!established && pending > 0) {
    const int rc = posix::poll_until(fds.data(), fds.size(), deadline);
    if (rc <= 0) break;
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) established = true;
      ::close(p.fd);
      p.fd = -1;  // poll ignores negative descriptors
      --pending;
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  posix::give_sockets(ports.size());
  return established;
}

}  // namespace corvana::platform
