// A scripted network for engine tests without privileges: each address's
// sweep answer and when it comes, its MAC in the neighbour table, open ports,
// names, details and how long its record build takes, and each listener's
// answers, with counters of what the engine asked. Every wait of the fake
// keeps to the calling thread's wait limits, as the system's routines do, so
// a stop and the record budget end it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanengine/network.hpp"

namespace corvana::testing_support {

class FakeNetwork final : public scanengine::Network {
 public:
  using ms = std::chrono::milliseconds;

  // One address as the fake answers for it; an address without a script is
  // silent (not alive, answered at once).
  struct Host {
    bool alive = true;
    ms answer_after{0};  // its sweep answer comes this long after the sweep began
    std::optional<double> rtt_ms;
    std::string mac;  // in the neighbour table; "" for none
    std::vector<uint16_t> ports;
    std::string name;  // the reverse lookup's
    discovery::HostNames names;
    ms names_after{0};          // the names loop answers this long after the question
    bool names_silent = false;  // the names question is never answered (it waits out names_wait)
    std::string details;  // the probes'
    ms build_time{0};     // how long its reverse lookup waits
    bool stall = false;   // its reverse lookup waits until the wait limits end
  };
  void script(const std::string& ip, Host host);

  // A listener of `source` that answers after `after`, or that listens until
  // it is halted (stall). The listeners are given in the order scripted,
  // whatever the options.
  void listener(const std::string& source, scanengine::SourceAnswers answers, ms after = ms{0}, bool stall = false);

  // The sweep waits this long before its first answer (and until the wait
  // limits end when stall_sweep is set).
  ms sweep_delay{0};
  bool stall_sweep = false;
  // How long a names question waits for its answer (the system's 0.7 s).
  ms names_wait{700};
  std::vector<platform::InterfaceAddress> local = {{"eth0", 0x0A000001, 24, true, false}};

  // What the engine asked: the calls of a step ("sweep", "ports", "name",
  // "names", "probe", "echo", "arp") for one address.
  int asked(const std::string& step, const std::string& ip) const;
  // The most reverse lookups (one per record build) that waited at once.
  int peak_builds() const;
  // The addresses whose reverse lookups ended, in the order they ended.
  std::vector<std::string> builds_ended() const;
  // The most names questions open at once, and the addresses whose questions
  // the names loop answered, in the order it answered them.
  int peak_names_open() const;
  std::vector<std::string> names_answered() const;

  void sweep(const netcore::Range& range, const netcore::SweepSettings& settings,
             const std::function<bool(netcore::SweepAnswer&&)>& on_answer) override;
  netcore::ArpTable neighbours() override;
  bool on_link(uint32_t) override { return true; }
  std::vector<platform::InterfaceAddress> interfaces() override { return local; }
  std::optional<uint32_t> route_source(uint32_t, uint16_t) override { return 0x0A000001; }
  std::vector<uint16_t> open_ports(uint32_t addr) override;
  std::string reverse_name(uint32_t addr) override;
  std::unique_ptr<discovery::HostNamesAsker> host_names_loop() override;
  std::string probe(uint32_t addr, const std::vector<int>& ports, bool snmp, const std::string& community) override;
  bool echo(uint32_t addr) override;
  std::vector<scanengine::Listener> listeners(const scanengine::ScanOptions& options) override;
  std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                          double wait) override;

 private:
  struct Script {
    std::string source;
    scanengine::SourceAnswers answers;
    ms after{0};
    bool stall = false;
  };
  Host host_of(const std::string& ip);
  void count(const std::string& step, const std::string& ip);

  mutable std::mutex mu_;
  std::map<std::string, Host> hosts_;
  std::vector<Script> listeners_;
  std::map<std::pair<std::string, std::string>, int> asked_;
  int building_ = 0, peak_builds_ = 0;
  std::vector<std::string> ended_;
  int names_open_ = 0, peak_names_open_ = 0;
  std::vector<std::string> names_answered_;
  friend class FakeNamesLoop;
};

}  // namespace corvana::testing_support
