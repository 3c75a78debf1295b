// The names a host gives of itself beyond reverse DNS: one NetBIOS node status
// query (UDP 137) and one reverse mDNS query (unicast to UDP 5353), sent
// together from two ephemeral ports, with one shared wait for both answers.
//
// ask_host_names may be called from any thread, several at once; it owns its
// two sockets for the call. Never throws.
//
// For a scan of many hosts, the names loop (start_host_names_loop) asks the
// same two questions of every host from one socket and one thread: each
// host's wait runs from its own question, and a host that never answers
// holds no other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The names questions of many hosts in flight at once.
//
// Threads: ask may be called from any thread, several at once, also while
// the caller holds a lock that no answer callback takes. Answers are given on
// the asker's own thread, never from within ask. Destroying the asker gives
// every open question its answer with what was heard so far, then returns;
// no answer comes after that.
class HostNamesAsker {
 public:
  using Answer = std::function<void(const HostNames&)>;
  virtual ~HostNamesAsker() = default;
  // Sends the NetBIOS and reverse mDNS questions to `addr` (host order) and
  // calls `answer` once with what was heard: when both have answered (or the
  // network refused them), or when the asker's wait has passed since this
  // call, whichever is first.
  virtual void ask(uint32_t addr, Answer answer) = 0;
};

// The system's names loop: one UDP socket (of the socket budget) for both
// questions of every host and one thread, which receives the answers, matches
// each to its question by sender, transaction id and protocol, and ends the
// wait of a question the network refused. Each question waits at most
// `wait_s` seconds from its own ask. Without a socket every question is
// answered at once, empty. Never throws out of ask or the thread.
std::unique_ptr<HostNamesAsker> start_host_names_loop(double wait_s = kHostNamesWait);

}  // namespace corvana::discovery
