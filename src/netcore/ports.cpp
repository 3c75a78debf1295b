#include "netcore/ports.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/platform.hpp"
#include "platform/probes.hpp"

namespace corvana::netcore {

const std::vector<uint16_t> DEFAULT_SCAN_PORTS = {21,   22,   23,   53,   80,   88,   139,  389,  443,
                                                  445,  554,  636,  1433, 3268, 3306, 3389, 5000, 5432,
                                                  8000, 8080, 8123, 8291, 8443, 8728, 9100, 37777};

std::vector<uint16_t> scan_ports(uint32_t addr, const std::vector<uint16_t>& ports, double timeout,
                                 int workers) {
  using Clock = platform::ProbeSet::Clock;
  if (ports.empty()) return {};
  // Every attempt goes through one probe set on the calling thread, at most
  // `workers` at once, each with its own time-out from its start; one that
  // finds the socket budget spent waits for a socket (a port is never called
  // closed for want of one). The waits keep to the caller's limits.
  const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  const size_t at_once = static_cast<size_t>(std::max(workers, 1));
  constexpr auto kBusyRetry = std::chrono::milliseconds(10);
  const platform::WaitLimits limits = platform::current_wait_limits();
  platform::ProbeSet probes;
  std::vector<char> open(ports.size(), 0);
  std::deque<std::pair<size_t, Clock::time_point>> deadlines;  // in start order
  std::vector<char> pending(ports.size(), 0);
  std::vector<platform::ProbeSet::Outcome> outcomes;
  size_t next = 0, under_way = 0;
  while ((next < ports.size() || under_way > 0) && !limits.ended()) {
    auto now = Clock::now();
    bool busy = false;
    while (next < ports.size() && under_way < at_once) {
      const auto r = probes.start_connect(next, addr, ports[next], timeout);
      if (r == platform::ProbeSet::Start::kBusy) {
        busy = true;
        break;
      }
      if (r == platform::ProbeSet::Start::kStarted) {
        pending[next] = 1;
        ++under_way;
        deadlines.emplace_back(next, now + wait);
      }
      ++next;
    }
    while (!deadlines.empty() && deadlines.front().second <= now) {
      const size_t i = deadlines.front().first;
      deadlines.pop_front();
      if (!pending[i]) continue;
      pending[i] = 0;
      --under_way;
      probes.drop_connect(i);
    }
    if (next >= ports.size() && under_way == 0) break;
    auto until = deadlines.empty() ? now + kBusyRetry : deadlines.front().second;
    if (busy) until = std::min(until, now + kBusyRetry);
    outcomes.clear();
    probes.wait(until, &outcomes);
    for (const auto& o : outcomes) {
      const auto i = static_cast<size_t>(o.tag);
      if (i >= ports.size() || !pending[i]) continue;
      pending[i] = 0;
      --under_way;
      open[i] = o.kind == platform::ProbeSet::Outcome::Kind::kConnected;
    }
  }
  std::vector<uint16_t> result;
  for (size_t i = 0; i < ports.size(); ++i)
    if (open[i]) result.push_back(ports[i]);
  std::sort(result.begin(), result.end());
  return result;
}

std::string ports_str(const std::vector<uint16_t>& ports) {
  std::string out;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (i) out += ", ";
    const auto it = COMMON_PORTS().find(ports[i]);
    out += std::to_string(ports[i]) + "/" + (it == COMMON_PORTS().end() ? "?" : it->second);
  }
  return out;
}

}  // namespace corvana::netcore
