#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/poll_wait.hpp"

namespace corvana::platform {
namespace {

// One up, non-loopback interface with an IPv4 network: where requests for
// the addresses of that network go out.
struct Link {
  std::string name;
  int index = 0;
  uint32_t addr = 0, mask = 0;
  unsigned char mac[6] = {};
  bool has_mac = false;
  int fd = -1;
};

std::vector<Link> links() {
  std::vector<Link> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
    Link l;
    l.name = i->ifa_name ? i->ifa_name : "";
    l.index = static_cast<int>(::if_nametoindex(l.name.c_str()));
    l.addr = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    l.mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    if (l.index > 0 && l.mask != 0xFFFFFFFFU) out.push_back(std::move(l));
  }
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_halen != 6) continue;
    for (Link& l : out)
      if (l.index == ll->sll_ifindex) {
        std::memcpy(l.mac, ll->sll_addr, 6);
        l.has_mac = true;
      }
  }
  ::freeifaddrs(list);
  return out;
}

// The ARP packet of Ethernet and IPv4 (RFC 826), without the link header.
constexpr size_t kArpSize = 28;

void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
uint32_t get32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::string mac_text(const unsigned char* m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

}  // namespace

std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                         double wait_s) {
  std::vector<Link> ls = links();
  std::map<uint32_t, std::vector<std::string>> heard;
  std::vector<std::pair<Link*, uint32_t>> asks;
  for (uint32_t a : addrs)
    for (Link& l : ls)
      if (l.has_mac && (l.addr & l.mask) == (a & l.mask) && a != l.addr) {
        asks.emplace_back(&l, a);
        break;
      }
  bool opened_any = false;
  for (auto& [l, a] : asks) {
    if (l->fd == -1) {
      l->fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP));
      if (l->fd < 0) continue;
      sockaddr_ll bind_to{};
      bind_to.sll_family = AF_PACKET;
      bind_to.sll_protocol = htons(ETH_P_ARP);
      bind_to.sll_ifindex = l->index;
      if (::bind(l->fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
        ::close(l->fd);
        l->fd = -2;  // not again
        continue;
      }
      opened_any = true;
    }
    if (l->fd < 0) continue;
    unsigned char pkt[kArpSize] = {0, 1, 8, 0, 6, 4, 0, 1};
    std::memcpy(pkt + 8, l->mac, 6);
    put32(pkt + 14, l->addr);
    put32(pkt + 24, a);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = l->index;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    (void)::sendto(l->fd, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (!opened_any) {
    for (Link& l : ls)
      if (l.fd >= 0) ::close(l.fd);
    // Nothing asked (no address on any link) is an answer; no socket is none.
    if (asks.empty()) return heard;
    return std::nullopt;
  }
  std::vector<pollfd> fds;
  std::vector<Link*> owners;
  for (Link& l : ls)
    if (l.fd >= 0) {
      fds.push_back({l.fd, POLLIN, 0});
      owners.push_back(&l);
    }
  const auto deadline = posix::deadline_after(wait_s);
  for (;;) {
    const int rc = posix::poll_until(fds.data(), fds.size(), deadline);
    if (rc <= 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      unsigned char buf[128];
      ssize_t n;
      while ((n = ::recv(fds[i].fd, buf, sizeof buf, 0)) >= static_cast<ssize_t>(kArpSize)) {
        // A reply (operation 2) of Ethernet/IPv4 addressed to this computer's
        // address on that link, from one of the addresses asked about.
        if (buf[0] != 0 || buf[1] != 1 || buf[2] != 8 || buf[3] != 0 || buf[4] != 6 || buf[5] != 4) continue;
        if (buf[6] != 0 || buf[7] != 2 || get32(buf + 24) != owners[i]->addr) continue;
        const uint32_t from = get32(buf + 14);
        const bool asked = std::any_of(asks.begin(), asks.end(), [&](auto& q) { return q.second == from; });
        if (!asked) continue;
        std::vector<std::string>& macs = heard[from];
        const std::string mac = mac_text(buf + 8);
        if (std::find(macs.begin(), macs.end(), mac) == macs.end()) macs.push_back(mac);
      }
    }
  }
  for (Link& l : ls)
    if (l.fd >= 0) ::close(l.fd);
  return heard;
}

}  // namespace corvana::platform
