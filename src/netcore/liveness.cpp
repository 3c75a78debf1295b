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

std::string get_hostname(uint32_t addr) {
  if (const auto files = platform::resolver_files()) return reverse_lookup_with(addr, *files);
  return platform::reverse_lookup(addr);
}

}  // namespace corvana::netcore
