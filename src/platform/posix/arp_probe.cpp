/*
 * Finds which hardware addresses answer ARP for IPv4 addresses on the local networks, and lowers
 * the process's privileges. An ArpSocket is a non-blocking packet socket bound to one interface
 * and to ARP frames: open must succeed before ask broadcasts a request, wait polls for input and
 * next_reply drains the queue. arp_answers gives each address to the first fitting interface,
 * opens that interface's socket on first need, asks, then reads every socket until its deadline.
 */
#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/poll_wait.hpp"
#include "platform/raw_arp.hpp"

namespace corvana::platform {
namespace {

// The Ethernet address of an interface, from the system's list.
std::optional<MacBytes> interface_mac(const std::string& name) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<MacBytes> mac;
  // The first match ends the loop; only AF_PACKET entries carry a link-layer address, and one not
  // 6 bytes long is passed over.
  for (ifaddrs* i = list; i && !mac; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || !i->ifa_name || name != i->ifa_name) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_halen != 6) continue;
    MacBytes m;
    std::memcpy(m.data(), ll->sll_addr, 6);
    mac = m;
  }
  ::freeifaddrs(list);
  return mac;
}

// Prefix lengths are clamped to 0..32 so the shift never reaches 32 bits: prefix 24 gives
// ~(0xFFFFFFFF >> 24) = 0xFFFFFF00.
uint32_t mask_of(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFU : ~(0xFFFFFFFFU >> prefix); }

}  // namespace

std::unique_ptr<ArpSocket> ArpSocket::open(const std::string& name, uint32_t own_addr) {
  const int index = static_cast<int>(::if_nametoindex(name.c_str()));
  if (index <= 0) return nullptr;
  const std::optional<MacBytes> mac = interface_mac(name);
  if (!mac) return nullptr;
  // SOCK_DGRAM lets the kernel add and strip the Ethernet header, and ETH_P_ARP limits the frames
  // to ARP; the bind below narrows them to this interface.
  const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP));
  if (fd < 0) return nullptr;
  sockaddr_ll bind_to{};
  bind_to.sll_family = AF_PACKET;
  bind_to.sll_protocol = htons(ETH_P_ARP);
  bind_to.sll_ifindex = index;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ArpSocket> s(new ArpSocket());
  s->fd_ = fd;
  s->index_ = index;
  s->own_addr_ = own_addr;
  s->mac_ = *mac;
  return s;
}

ArpSocket::~ArpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArpSocket::ask(uint32_t target) {
  const auto pkt = arp_request(mac_, own_addr_, target);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = index_;
  to.sll_halen = 6;
  // An all-ones link address sends the request as an Ethernet broadcast.
  std::memset(to.sll_addr, 0xFF, 6);
  for (;;) {
    if (::sendto(fd_, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) return true;
    if (errno == EINTR) continue;
    // A full send queue: wait for room briefly rather than lose the request.
    if (errno == EAGAIN || errno == ENOBUFS) {
      if (posix::wait_fd(fd_, POLLOUT, posix::deadline_after(0.05)) == posix::Ready::kReady) continue;
    }
    return false;
  }
}

bool ArpSocket::wait(std::chrono::steady_clock::time_point deadline) {
  return posix::wait_fd(fd_, POLLIN, deadline) == posix::Ready::kReady;
}

std::optional<ArpSender> ArpSocket::next_reply() {
  uint8_t buf[128];
  for (;;) {
    // The socket is non-blocking, so an empty queue ends the loop with nothing; frames that
    // arp_reply_sender turns into no sender are read and skipped.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (auto s = arp_reply_sender(buf, static_cast<size_t>(n), own_addr_, &mac_)) return s;
  }
}

bool drop_privileges(std::string* error) {
  auto fail = [&](const char* step) {
    *error = std::string(step) + ": " + std::strerror(errno);
    return false;
  };
  // Only a root process changes identity, in the order groups, group, user: after setresuid the
  // first two would no longer be allowed. *error must point to a string.
  if (::getuid() == 0 || ::geteuid() == 0) {
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0) return fail("setgroups");
    if (::setresgid(gid, gid, gid) != 0) return fail("setresgid");
    if (::setresuid(uid, uid, uid) != 0) return fail("setresuid");
  }
  // The bounding set can only be lowered with CAP_SETPCAP; without it the
  // empty permitted set below is what counts.
  for (int cap = 0; cap <= 63; ++cap)
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL && errno != EPERM)
      return fail("PR_CAPBSET_DROP");
  // EINVAL is not a failure here; capset with both data words zeroed then empties the effective,
  // permitted and inheritable sets.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return fail("PR_CAP_AMBIENT");
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capset, &head, data) != 0) return fail("capset");
  // A later exec can then gain no privileges back through set-user-ID files or file capabilities.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail("PR_SET_NO_NEW_PRIVS");
  return true;
}

bool resolves_mac_natively(uint32_t) { return false; }
std::optional<std::string> resolve_mac(uint32_t) { return std::nullopt; }

std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                         double wait_s) {
  // One socket per up interface with an IPv4 network that holds an address asked about.
  struct Link {
    InterfaceAddress where;
    uint32_t mask = 0;
    std::unique_ptr<ArpSocket> socket;
    bool tried = false;
  };
  std::vector<Link> ls;
  for (InterfaceAddress& i : ipv4_interfaces())
    if (i.up && !i.loopback && i.prefix < 32) ls.push_back({i, mask_of(i.prefix), nullptr, false});
  std::map<uint32_t, std::vector<std::string>> heard;
  std::vector<uint32_t> asked;
  bool any_link = false;
  for (uint32_t a : addrs)
    for (Link& l : ls)
      if ((l.where.addr & l.mask) == (a & l.mask) && a != l.where.addr) {
        if (!l.tried) {
          l.tried = true;
          l.socket = ArpSocket::open(l.where.name, l.where.addr);
        }
        // An interface without an Ethernet address is no link for ARP.
        if (!l.socket && !interface_mac(l.where.name)) continue;
        // A link with an Ethernet address counts even when its socket did not open; only a request
        // that went out joins asked.
        any_link = true;
        if (l.socket && l.socket->ask(a)) asked.push_back(a);
        break;
      }
  std::vector<ArpSocket*> owners;
  for (Link& l : ls)
    if (l.socket) owners.push_back(l.socket.get());
  // Nothing asked (no address on any link) is an answer; no socket is none.
  if (owners.empty()) return any_link ? std::nullopt : std::optional(heard);
  // Sorted for the binary_search below, which drops replies from addresses never asked.
  std::sort(asked.begin(), asked.end());
  const auto deadline = posix::deadline_after(wait_s);
  for (;;) {
    bool any = false;
    for (ArpSocket* s : owners)
      while (auto from = s->next_reply()) {
        any = true;
        if (!std::binary_search(asked.begin(), asked.end(), from->addr)) continue;
        std::vector<std::string>& macs = heard[from->addr];
        const std::string mac = mac_text(from->mac);
        // One hardware address heard twice for an address is kept once; different ones are all
        // kept.
        if (std::find(macs.begin(), macs.end(), mac) == macs.end()) macs.push_back(mac);
      }
    if (any) continue;
    // Every socket is waited on in turn in short slices.
    bool ready = false;
    // Several sockets wait 10 ms each so a quiet one does not hold the others up; a single socket
    // waits up to 1000 ms; both stop at the deadline.
    for (ArpSocket* s : owners)
      if (s->wait(std::min(deadline, posix::Clock::now() + std::chrono::milliseconds(owners.size() > 1 ? 10 : 1000))))
        ready = true;
    // The loop ends only after a pass with nothing read, nothing ready, and the deadline passed or
    // the wait limits ended.
    if (!ready && (posix::Clock::now() >= deadline || current_wait_limits().ended())) break;
  }
  return heard;
}

}  // namespace corvana::platform
