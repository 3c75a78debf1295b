// Network: everything a scan asks of the network and of this computer's
// network settings, behind one interface, so that the engine can run against
// another one than the system's. system_network() forwards each call to the
// netcore, discovery and platform routine that does it.
//
// Every wait of a call keeps to the calling thread's wait limits
// (platform::WaitScope), as those routines do; an implementation must too,
// or a stop and the record budget cannot end it.
//
// Threads: every method may be called from any thread, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/host_names.hpp"
#include "netcore/arp.hpp"
#include "netcore/range.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"
#include "scanengine/discovery_map.hpp"
#include "scanengine/records.hpp"

namespace corvana::scanengine {

class Network {
 public:
  virtual ~Network() = default;

  // The liveness sweep of the range, as netcore::sweep.
  virtual void sweep(const netcore::Range& range, const netcore::SweepSettings& settings,
                     const std::function<bool(netcore::SweepAnswer&&)>& on_answer) = 0;
  // The neighbour table as it is now: dotted address to MAC.
  virtual netcore::ArpTable neighbours() = 0;
  // The address lies on a directly connected network.
  virtual bool on_link(uint32_t addr) = 0;
  // This computer's IPv4 interfaces.
  virtual std::vector<platform::InterfaceAddress> interfaces() = 0;
  // The local address a datagram to addr:port would leave from; nothing
  // without a route.
  virtual std::optional<uint32_t> route_source(uint32_t addr, uint16_t port) = 0;

  // The steps of one live host's record build; addresses in host order.
  // The open ports of the scan's list, ascending.
  virtual std::vector<uint16_t> open_ports(uint32_t addr) = 0;
  // The reverse lookup's name, or "".
  virtual std::string reverse_name(uint32_t addr) = 0;
  // The names loop of one scan: the NetBIOS and reverse mDNS names that live
  // hosts give, asked as each host is found (discovery::HostNamesAsker). The
  // scan destroys it before it ends.
  virtual std::unique_ptr<discovery::HostNamesAsker> host_names_loop() = 0;
  // The details text of the probes the open ports call for (enrich()).
  virtual std::string probe(uint32_t addr, const std::vector<int>& ports, bool snmp, const std::string& community) = 0;
  // One echo request answered.
  virtual bool echo(uint32_t addr) = 0;

  // The discovery listeners of a scan with these options, in start order.
  virtual std::vector<Listener> listeners(const ScanOptions& options) = 0;
  // Raw ARP answers to one request for each address within `wait` seconds;
  // nothing where raw ARP cannot be used.
  virtual std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(
      const std::vector<uint32_t>& addrs, double wait) = 0;
};

// The system's network, one for the process.
Network& system_network();

}  // namespace corvana::scanengine
