// ICMP echo through one shared socket per network namespace.
//
// Every caller registers a waiter keyed by the echo sequence number, sends its
// request, and sleeps on a condition variable, in slices so that the calling
// thread's wait limits are seen; one receiver thread reads all replies and
// wakes the waiter whose address and sequence match. The receiver runs only
// while someone waits: it ends within about 50 ms once nobody does, and the
// next request starts a new one.
//
// ICMP errors about the requests (a router's "host unreachable" or
// "administratively prohibited") come through the socket's error queue
// (IP_RECVERR) and end the waiter's wait with the refusal; a send that the
// system refuses (a firewall rule, a prohibit route) reports its error.
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#ifndef ICMP_ECHO
#define ICMP_ECHO 8
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/platform.hpp"
#include "platform/posix/sockets.hpp"
#include "util/text.hpp"

namespace corvana::platform {
namespace {

enum class Mode { kDatagram, kRaw, kCommand };

uint16_t checksum(const unsigned char* data, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (len & 1) sum += static_cast<uint32_t>(data[len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The symbolic name of a send error, e.g. "EACCES".
std::string errno_name(int err) {
  static const std::pair<int, const char*> kNames[] = {
      {EPERM, "EPERM"},           {EACCES, "EACCES"},           {ENETUNREACH, "ENETUNREACH"},
      {EHOSTUNREACH, "EHOSTUNREACH"}, {ENETDOWN, "ENETDOWN"},   {EHOSTDOWN, "EHOSTDOWN"},
      {EINVAL, "EINVAL"},         {EADDRNOTAVAIL, "EADDRNOTAVAIL"}, {EMSGSIZE, "EMSGSIZE"},
      {ECONNREFUSED, "ECONNREFUSED"}, {ENOBUFS, "ENOBUFS"}};
  for (const auto& [value, name] : kNames)
    if (value == err) return name;
  return "errno " + std::to_string(err);
}

class EchoSocket {
 public:
  EchoSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
      mode_ = Mode::kDatagram;
    } else {
      fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      if (fd_ >= 0) {
        mode_ = Mode::kRaw;
        // Only echo replies reach this socket.
        icmp_filter filter{};
        filter.data = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
      }
    }
    if (fd_ >= 0) {
      int size = 1 << 20;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      // A request to an address that has not answered ARP yet waits in the
      // kernel, charged to this socket, until the address resolves or fails
      // (about 3 s). The sweep lets hundreds wait at once; with the default
      // buffer the requests after about 550 of them fail to send. Beyond the
      // system's limit only with the privilege to override it.
      if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      const int on = 1;
      ::setsockopt(fd_, SOL_IP, IP_RECVERR, &on, sizeof on);
    }
  }

  Mode mode() const { return mode_; }

  EchoResult ping(uint32_t addr, int timeout_ms) {
    auto waiter = std::make_shared<Waiter>();
    waiter->addr = addr;
    uint16_t seq;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Find a free sequence number; at most a few hundred are in use.
      do {
        seq = next_seq_++;
      } while (waiters_.count(seq));
      waiters_[seq] = waiter;
      // The socket outlives every receiver (it is never destroyed), and a
      // receiver that has decided to end no longer reads it; it never holds
      // the process's exit up.
      if (!receiving_) {
        receiving_ = true;
        std::thread([this] { receive_loop(); }).detach();
      }
    }
    unsigned char pkt[8 + 24]{};
    pkt[0] = ICMP_ECHO;
    pkt[4] = static_cast<unsigned char>(ident_ >> 8);
    pkt[5] = static_cast<unsigned char>(ident_ & 0xFF);
    pkt[6] = static_cast<unsigned char>(seq >> 8);
    pkt[7] = static_cast<unsigned char>(seq & 0xFF);
    std::memcpy(pkt + 8, "corvana echo request....", 24);
    const uint16_t sum = checksum(pkt, sizeof pkt);
    pkt[2] = static_cast<unsigned char>(sum >> 8);
    pkt[3] = static_cast<unsigned char>(sum & 0xFF);
    const sockaddr_in sa = posix::ipv4_address(addr, 0);
    EchoResult result;
    std::chrono::steady_clock::time_point sent;
    const int refused = send(pkt, sizeof pkt, sa, timeout_ms, sent);
    if (refused == 0) {
      const WaitLimits limits = current_wait_limits();
      const auto deadline = limits.cap(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
      std::unique_lock<std::mutex> lock(mu_);
      while (!waiter->done && waiter->refusal.kind == EchoRefusal::Kind::kNone && !limits.ended() &&
             std::chrono::steady_clock::now() < deadline) {
        const auto slice = limits.stop ? std::min(deadline, std::chrono::steady_clock::now() + kSlice) : deadline;
        cv_.wait_until(lock, slice);
      }
      result.answered = waiter->done;
      if (waiter->done)
        result.rtt_ms = std::chrono::duration<double, std::milli>(waiter->replied - sent).count();
      else
        result.refusal = waiter->refusal;
    } else if (refused > 0) {
      result.refusal.kind = EchoRefusal::Kind::kSend;
      result.refusal.error = errno_name(refused);
    }
    std::lock_guard<std::mutex> lock(mu_);
    waiters_.erase(seq);
    return result;
  }

 private:
  struct Waiter {
    uint32_t addr = 0;
    bool done = false;                              // guarded by mu_
    std::chrono::steady_clock::time_point replied;  // guarded by mu_; set with done
    EchoRefusal refusal;                            // guarded by mu_: an ICMP error came for the request
  };

  // Sends the request, setting `sent` to the time of the send that went out;
  // 0 when it went out, the system's error when the system refused it, -1
  // when it could not go out for want of buffer space or a stop. A send
  // refused for want of buffer space (held by requests still waiting for ARP)
  // is tried again as space frees up, for at most half the echo wait and until
  // a stop; the wait for the reply starts once the request is out. Another
  // refusal is tried twice more at once: with IP_RECVERR an ICMP error about
  // an earlier request to another address is also pending on the socket, and
  // the next call on it (this send) reports that error once instead.
  int send(const unsigned char* pkt, size_t size, const sockaddr_in& sa, int timeout_ms,
           std::chrono::steady_clock::time_point& sent) {
    constexpr int kRefusalTries = 3;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms / 2);
    int refusals = 0;
    for (;;) {
      sent = std::chrono::steady_clock::now();
      if (::sendto(fd_, pkt, size, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) >= 0) return 0;
      const int err = errno;
      if (err == EINTR) continue;
      if (err != ENOBUFS && err != EAGAIN) {
        if (++refusals < kRefusalTries) continue;
        return err;
      }
      if (std::chrono::steady_clock::now() >= give_up) return -1;
      if (current_wait_limits().ended()) return -1;  // a stop: no further tries
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Reads every ICMP error waiting in the socket's error queue and ends the
  // wait of each request it is about; the number of errors read.
  int read_errors() {
    int read = 0;
    for (;;) {
      unsigned char data[64];
      alignas(cmsghdr) unsigned char control[256];
      sockaddr_in target{};
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_name = &target;
      msg.msg_namelen = sizeof target;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (n < 0) return read;
      ++read;
      const sock_extended_err* ee = nullptr;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
          ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      if (!ee || ee->ee_origin != SO_EE_ORIGIN_ICMP) continue;
      // The data is the request the error is about, from its ICMP header on.
      if (n < 8 || data[0] != ICMP_ECHO) continue;
      const uint16_t id = static_cast<uint16_t>(data[4] << 8 | data[5]);
      const uint16_t seq = static_cast<uint16_t>(data[6] << 8 | data[7]);
      if (mode_ == Mode::kRaw && id != ident_) continue;
      EchoRefusal r;
      r.kind = EchoRefusal::Kind::kIcmp;
      r.icmp_type = ee->ee_type;
      r.icmp_code = ee->ee_code;
      sockaddr_in offender{};
      std::memcpy(&offender, SO_EE_OFFENDER(ee), sizeof offender);
      if (offender.sin_family == AF_INET) r.from = ntohl(offender.sin_addr.s_addr);
      const uint32_t dst = ntohl(target.sin_addr.s_addr);
      std::lock_guard<std::mutex> lock(mu_);
      auto it = waiters_.find(seq);
      if (it != waiters_.end() && it->second->addr == dst && !it->second->done) {
        it->second->refusal = r;
        cv_.notify_all();
      }
    }
  }

  void receive_loop() {
    unsigned char buf[2048];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (waiters_.empty()) {
          receiving_ = false;
          return;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(kSlice.count()));
      if (rc <= 0) continue;  // a quiet slice, or EINTR: look at the waiters again
      if (p.revents & POLLERR) read_errors();
      if (!(p.revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
      const auto now = std::chrono::steady_clock::now();
      if (n < 0) {
        // A pending ICMP error is reported once by the next call; its details
        // are in the error queue.
        if (errno == EINTR || errno == EAGAIN || read_errors() > 0) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      size_t off = 0;
      if (mode_ == Mode::kRaw) {
        if (n < 20) continue;
        off = static_cast<size_t>(buf[0] & 0x0F) * 4;
      }
      if (static_cast<size_t>(n) < off + 8) continue;
      const unsigned char* icmp = buf + off;
      if (icmp[0] != ICMP_ECHOREPLY) continue;
      const uint16_t id = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
      const uint16_t seq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
      // The kernel owns the identifier of datagram sockets and filters by it.
      if (mode_ == Mode::kRaw && id != ident_) continue;
      const uint32_t src = ntohl(from.sin_addr.s_addr);
      std::lock_guard<std::mutex> lock(mu_);
      auto it = waiters_.find(seq);
      if (it != waiters_.end() && it->second->addr == src && !it->second->done) {
        it->second->done = true;
        it->second->replied = now;
        cv_.notify_all();
      }
    }
  }

  static constexpr std::chrono::milliseconds kSlice{50};

  int fd_ = -1;
  Mode mode_ = Mode::kCommand;
  const uint16_t ident_ = static_cast<uint16_t>(::getpid() & 0xFFFF);
  std::mutex mu_;
  std::condition_variable cv_;
  uint16_t next_seq_ = 1;                                        // guarded by mu_
  bool receiving_ = false;                                       // guarded by mu_: a receiver runs
  std::unordered_map<uint16_t, std::shared_ptr<Waiter>> waiters_;  // guarded by mu_
};

// The namespace of the calling thread, so that a process that moves between
// network namespaces (as the tests do) gets one socket in each.
uint64_t current_netns() {
  struct stat st{};
  if (::stat("/proc/thread-self/ns/net", &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_ino);
}

EchoSocket& socket_for_namespace() {
  // Deliberately leaked: a receiver thread may outlive main's return.
  static auto* mu = new std::mutex;
  static auto* sockets = new std::map<uint64_t, EchoSocket*>;
  const uint64_t ns = current_netns();
  std::lock_guard<std::mutex> lock(*mu);
  auto& slot = (*sockets)[ns];
  if (!slot) slot = new EchoSocket;
  return *slot;
}

// The reply line's "time=0.045 ms", in milliseconds; 0 without one.
double ping_time(const std::string& out) {
  const size_t at = out.find("time=");
  if (at == std::string::npos) return 0;
  const double ms = std::strtod(out.c_str() + at + 5, nullptr);
  return ms > 0 ? ms : 0;
}

EchoResult ping_command(uint32_t addr, int timeout_ms) {
  char wait[32];
  std::snprintf(wait, sizeof wait, "%.1f", timeout_ms / 1000.0);
  const ProcessOutput out = run_capture({"ping", "-n", "-c", "1", "-W", wait, format_ipv4(addr)});
  EchoResult r;
  r.answered = out.started && out.exit_code == 0 && ascii_upper(out.out).find("TTL=") != std::string::npos;
  if (r.answered) r.rtt_ms = ping_time(out.out);
  return r;
}

}  // namespace

EchoResult icmp_echo_check(uint32_t addr, int timeout_ms) {
  EchoSocket& s = socket_for_namespace();
  if (s.mode() == Mode::kCommand) return ping_command(addr, timeout_ms);
  return s.ping(addr, timeout_ms);
}

bool icmp_echo(uint32_t addr, int timeout_ms) { return icmp_echo_check(addr, timeout_ms).answered; }

std::string icmp_method() {
  switch (socket_for_namespace().mode()) {
    case Mode::kDatagram: return "datagram";
    case Mode::kRaw: return "raw";
    default: return "command";
  }
}

}  // namespace corvana::platform
