// The names a host gives of itself beyond reverse DNS: one NetBIOS node status
// query (UDP 137) and one reverse mDNS query (unicast to UDP 5353), sent
// together from two ephemeral ports, with one shared wait for both answers.
//
// ask_host_names may be called from any thread, several at once; it owns its
// two sockets for the call. Never throws.
#pragma once

#include <string>

namespace corvana::discovery {

struct HostNames {
  std::string mdns;       // e.g. "printer.local"; "" when none
  std::string netbios;    // e.g. "FILESRV"; "" when none
  std::string workgroup;  // the NetBIOS workgroup or domain; "" when none
  std::string mac;        // the MAC that node status reports; never all zeros
};

// The usual wait of a NetBIOS scanner for a node status answer.
constexpr double kHostNamesWait = 0.7;

// Asks the host at `ip` and waits at most `wait_s` seconds in all (less when
// both answer, or when the host refuses a port). Only datagrams from that
// address with the right ids count. Empty fields for what did not answer, and
// all empty for a text that is not a dotted address.
HostNames ask_host_names(const std::string& ip, double wait_s = kHostNamesWait);

}  // namespace corvana::discovery
