#include "netcore/liveness.hpp"

#include "netcore/arp_reads.hpp"
#include "netcore/range.hpp"
#include "netcore/reverse_dns.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {

const std::vector<uint16_t> TCP_PING_PORTS = {80, 443, 445, 22, 8291, 3389, 53, 139, 554, 8000};

LocalNetwork choose_local_network(std::optional<uint32_t> routed,
                                  const std::vector<platform::InterfaceAddress>& interfaces) {
  // Wider networks than a /24 are proposed as the /24 around the address: a
  // first scan of 65,534 addresses is never what the user meant.
  const auto limited = [](int prefix) { return prefix < 24 ? 24 : (prefix > 32 ? 32 : prefix); };
  if (routed) {
    for (const auto& i : interfaces)
      if (i.addr == *routed) return {*routed, limited(i.prefix)};
    return {*routed, 24};
  }
  for (const auto& i : interfaces)
    if (i.up && !i.loopback) return {i.addr, limited(i.prefix)};
  return {};
}

namespace {

LocalNetwork local_network() {
  const auto target = platform::parse_ipv4("8.8.8.8");
  return choose_local_network(platform::udp_local_address(*target, 80), platform::ipv4_interfaces());
}

}  // namespace

std::string get_local_ip() { return platform::format_ipv4(local_network().addr); }

std::string default_network() {
  const LocalNetwork n = local_network();
  const auto r = parse_range(platform::format_ipv4(n.addr) + "/" + std::to_string(n.prefix));
  return r ? r->network_text() : "192.168.1.0/24";
}

bool icmp_ping(const std::string& ip, int timeout_ms) {
  const auto addr = platform::parse_ipv4(ip);
  return addr && platform::icmp_echo(*addr, timeout_ms);
}

bool tcp_ping(const std::string& ip, const std::vector<uint16_t>& ports, double timeout) {
  const auto addr = platform::parse_ipv4(ip);
  return addr && platform::tcp_connect_any(*addr, ports, timeout);
}

HostCheck check_host(const std::string& ip, const SweepLiveness& how) {
  constexpr int kEchoWaitMs = 700;
  HostCheck check;
  const auto addr = platform::parse_ipv4(ip);
  if (!addr) return check;
  const auto started = ArpReads::Clock::now();
  const platform::EchoResult echo = platform::icmp_echo_check(*addr, kEchoWaitMs);
  if (echo.answered) {
    check.alive = true;
    if (echo.rtt_ms > 0) check.rtt_ms = echo.rtt_ms;
    return check;
  }
  check.refusal = echo.refusal;
  const auto echo_end = ArpReads::Clock::now();
  // The shortcut holds only when the echo request went out and its whole wait
  // passed; a send that failed at once says nothing about ARP.
  const bool waited = echo_end - started >= std::chrono::milliseconds(kEchoWaitMs * 9 / 10);
  if (how.on_link && how.skip_unresolved && how.reads && waited) {
    const auto table = how.reads->read_after(echo_end);
    if (!table->count(ip)) return check;
  }
  check.alive = tcp_ping(ip);
  if (check.alive) check.refusal = {};
  return check;
}

std::string get_hostname(uint32_t addr) {
  if (const auto files = platform::resolver_files()) return reverse_lookup_with(addr, *files);
  return platform::reverse_lookup(addr);
}

}  // namespace corvana::netcore
