#include "netcore/ports.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/platform.hpp"

namespace corvana::netcore {

const std::vector<uint16_t> DEFAULT_SCAN_PORTS = {21,   22,   23,   53,   80,   88,   139,  389,  443,
                                                  445,  554,  636,  1433, 3268, 3306, 3389, 5000, 5432,
                                                  8000, 8080, 8123, 8291, 8443, 8728, 9100, 37777};

std::vector<uint16_t> scan_ports(const std::string& ip, const std::vector<uint16_t>& ports, double timeout,
                                 int workers) {
  const auto addr = platform::parse_ipv4(ip);
  if (!addr || ports.empty()) return {};
  std::vector<char> open(ports.size(), 0);
  std::atomic<size_t> next{0};
  const size_t n = std::min<size_t>(ports.size(), static_cast<size_t>(std::max(workers, 1)));
  std::vector<std::thread> pool;
  pool.reserve(n);
  // The checks keep to the caller's stop and time limit.
  const platform::WaitLimits limits = platform::current_wait_limits();
  for (size_t t = 0; t < n; ++t) {
    pool.emplace_back([&] {
      const platform::WaitScope scope(limits);
      for (size_t i = next++; i < ports.size(); i = next++)
        open[i] = platform::tcp_connect_check(*addr, ports[i], timeout) == platform::ConnectResult::kEstablished;
    });
  }
  for (auto& th : pool) th.join();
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
