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
#include "platform/posix/echo_wire.hpp"
#include "platform/posix/sockets.hpp"
#include "util/text.hpp"

namespace corvana::platform {
namespace {

using posix::EchoMode;
using posix::errno_name;

class EchoSocket {
 public:
  EchoSocket() { fd_ = posix::open_echo_socket(&mode_); }

  EchoMode mode() const { return mode_; }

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
    unsigned char pkt[posix::kEchoRequestSize];
    posix::echo_request(ident_, seq, pkt);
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
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms / 2);
    for (;;) {
      sent = std::chrono::steady_clock::now();
      const int rc = posix::send_echo(fd_, pkt, size, sa);
      if (rc >= 0) return rc;
      if (std::chrono::steady_clock::now() >= give_up) return -1;
      if (current_wait_limits().ended()) return -1;  // a stop: no further tries
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Reads every ICMP error waiting in the socket's error queue and ends the
  // wait of each request it is about; the number of errors read.
  int read_errors() {
    int read = 0;
    while (const auto e = posix::read_echo_error(fd_, mode_, ident_, &read)) {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = waiters_.find(e->seq);
      if (it != waiters_.end() && it->second->addr == e->target && !it->second->done) {
        it->second->refusal = e->refusal;
        cv_.notify_all();
      }
    }
    return read;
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
      uint16_t seq;
      if (!posix::echo_reply_seq(buf, static_cast<size_t>(n), mode_, ident_, &seq)) continue;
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
  EchoMode mode_ = EchoMode::kCommand;
  const uint16_t ident_ = posix::echo_ident();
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

EchoResult ping_command(uint32_t addr, int timeout_ms) {
  char wait[32];
  std::snprintf(wait, sizeof wait, "%.1f", timeout_ms / 1000.0);
  const ProcessOutput out = run_capture({"ping", "-n", "-c", "1", "-W", wait, format_ipv4(addr)});
  EchoResult r;
  r.answered = out.started && out.exit_code == 0 && posix::ping_reply(out.out, &r.rtt_ms);
  return r;
}

}  // namespace

EchoResult icmp_echo_check(uint32_t addr, int timeout_ms) {
  EchoSocket& s = socket_for_namespace();
  if (s.mode() == EchoMode::kCommand) return ping_command(addr, timeout_ms);
  return s.ping(addr, timeout_ms);
}

bool icmp_echo(uint32_t addr, int timeout_ms) { return icmp_echo_check(addr, timeout_ms).answered; }

std::string icmp_method() {
  switch (socket_for_namespace().mode()) {
    case EchoMode::kDatagram: return "datagram";
    case EchoMode::kRaw: return "raw";
    default: return "command";
  }
}

}  // namespace corvana::platform
