#include "netcore/udp_listener.hpp"

#include <chrono>
#include <string>

#include "platform/platform.hpp"
#include "platform/udp.hpp"

namespace corvana::netcore {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kReceiveTimeout = 0.5;
// With a stop to look at, the receives wait in slices of this length.
constexpr double kStopSlice = 0.05;
constexpr int kMulticastTtl = 2;

// A socket with address reuse and broadcast permitted, in this order.
bool open_socket(platform::UdpSocket& sock) {
  return sock.open() && sock.set_reuse_address(true) && sock.set_broadcast(true);
}

// Steps up to the bind; false when the socket cannot be set up.
bool set_up(const ListenPlan& plan, platform::UdpSocket& sock, ListenReport& report) {
  if (!open_socket(sock)) return false;
  if (plan.ttl == TtlTiming::kBeforeBind && !sock.set_multicast_ttl(kMulticastTtl)) return false;
  switch (plan.bind) {
    case BindRule::kWellKnownWithGroup:
      if (sock.bind(plan.port) && sock.join_group(plan.group)) {
        report.joined = true;
        break;
      }
      // A socket bound to the port cannot be bound again: go on without the
      // group on a fresh socket with a port of the system's choice.
      if (!open_socket(sock) || !sock.bind(0)) return false;
      break;
    case BindRule::kWellKnownElseEphemeral:
      if (!sock.bind(plan.port) && !sock.bind(0)) return false;
      break;
    case BindRule::kEphemeral:
      if (!sock.bind(0)) return false;
      break;
  }
  if (plan.ttl == TtlTiming::kAfterBind && !sock.set_multicast_ttl(kMulticastTtl)) return false;
  return sock.set_receive_timeout(kReceiveTimeout);
}

}  // namespace

bool is_dotted_ipv4(std::string_view text) {
  if (text.size() < 7 || text.size() > 15) return false;
  const std::string s(text);
  const auto addr = platform::parse_ipv4(s);
  return addr && platform::format_ipv4(*addr) == s;
}

ListenReport listen_udp(const ListenPlan& plan, double duration, const DatagramHandler& handler) {
  ListenReport report;
  platform::UdpSocket sock;  // closed by its destructor on every path
  // The window keeps to the calling thread's wait limits: it ends by their
  // time limit, and within a slice once their stop is set.
  const platform::WaitLimits limits = platform::current_wait_limits();
  try {
    if (!set_up(plan, sock, report)) return report;
    if (limits.stop && !sock.set_receive_timeout(kStopSlice)) return report;
    report.set_up = true;
    report.local_port = sock.local_port();
    for (const Probe& p : plan.probes)
      if (sock.send_to(p.bytes.data(), p.bytes.size(), p.addr, p.port)) ++report.sent;

    const auto deadline = limits.cap(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(duration > 0 ? duration : 0)));
    std::string buffer(plan.buffer, '\0');
    while (Clock::now() < deadline && !limits.ended()) {
      const auto r = sock.receive_from(buffer.data(), buffer.size());
      if (r.status == platform::UdpSocket::RecvStatus::kTimeout) continue;
      if (r.status == platform::UdpSocket::RecvStatus::kError) {
        report.ended_early = true;
        break;
      }
      ++report.received;
      if (r.truncated) ++report.truncated;
      if (handler(std::string_view(buffer.data(), r.size), platform::format_ipv4(r.sender))) ++report.accepted;
    }
  } catch (...) {
    report.ended_early = true;  // keep what the handler stored before
  }
  return report;
}

}  // namespace corvana::netcore
