#include "scanengine/network.hpp"

#include "netcore/liveness.hpp"
#include "netcore/ports.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/enrich.hpp"

namespace corvana::scanengine {
namespace {

class SystemNetwork final : public Network {
 public:
  void sweep(const netcore::Range& range, const netcore::SweepSettings& settings,
             const std::function<bool(netcore::SweepAnswer&&)>& on_answer) override {
    netcore::sweep(range, settings, on_answer);
  }
  netcore::ArpTable neighbours() override { return netcore::load_arp_table(); }
  bool on_link(uint32_t addr) override { return platform::is_on_link(addr); }
  std::vector<platform::InterfaceAddress> interfaces() override { return platform::ipv4_interfaces(); }
  std::optional<uint32_t> route_source(uint32_t addr, uint16_t port) override {
    return platform::udp_local_address(addr, port);
  }
  std::vector<uint16_t> open_ports(uint32_t addr) override { return netcore::scan_ports(addr); }
  std::string reverse_name(uint32_t addr) override { return netcore::get_hostname(addr); }
  std::unique_ptr<discovery::HostNamesAsker> host_names_loop() override { return discovery::start_host_names_loop(); }
  std::string probe(uint32_t addr, const std::vector<int>& ports, bool snmp, const std::string& community) override {
    return enrich(addr, ports, snmp, community);
  }
  // The echo routine takes the address as text.
  bool echo(uint32_t addr) override { return platform::icmp_echo(addr, 700); }
  std::vector<Listener> listeners(const ScanOptions& options) override { return ScanEngine::listeners_for(options); }
  std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                          double wait) override {
    return platform::arp_answers(addrs, wait);
  }
};

}  // namespace

Network& system_network() {
  static SystemNetwork network;
  return network;
}

}  // namespace corvana::scanengine
