#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/platform.hpp"
#include "platform/posix/poll_wait.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {
namespace {

using posix::ipv4_address;

}  // namespace

std::optional<uint32_t> udp_local_address(uint32_t addr, uint16_t port) {
  posix::BudgetSocket sock(SOCK_DGRAM, 0);
  const int fd = sock.get();
  if (fd < 0) return std::nullopt;
  std::optional<uint32_t> result;
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      result = ntohl(local.sin_addr.s_addr);
  }
  return result;
}

std::string reverse_lookup(uint32_t addr) {
  const sockaddr_in sa = ipv4_address(addr, 0);
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "";
  return host;
}

std::optional<ResolverFiles> resolver_files() {
  const auto read = [](const char* path) {
    std::ifstream in(path);
    if (!in) return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  ResolverFiles f;
  f.nsswitch = read("/etc/nsswitch.conf");
  f.hosts = read("/etc/hosts");
  f.resolv_conf = read("/etc/resolv.conf");
  return f;
}

NeighbourText neighbour_table_text() {
  NeighbourText result;
  std::ifstream in("/proc/net/arp");
  if (!in) return result;
  std::ostringstream ss;
  ss << in.rdbuf();
  result.text = ss.str();
  return result;
}

}  // namespace corvana::platform
