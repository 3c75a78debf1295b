// The IEEE registry's first load: wall time, the tables' bytes and the growth
// of the resident set, then the cost of one lookup.
//   build/bench/registry_bench
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>

#include "netcore/vendor_registry.hpp"

namespace {

// Returns the VmRSS figure in kB from the first line that starts with "VmRSS:"; std::stol skips
// the spaces before the number, and -1 means the line was not found.
long rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  const long before = rss_kb();
  const auto t0 = Clock::now();
  const std::clock_t c0 = std::clock();
  // The first call does the load, so the wall and CPU times taken around it are the load cost.
  const auto& reg = corvana::netcore::system_registry();
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  const long after = rss_kb();
  const int n = 1000000;
  size_t hits = 0;
  const auto t1 = Clock::now();
  char mac[18];
  for (int i = 0; i < n; ++i) {
    // Multiplying by 2654435761 modulo 2^32 scatters consecutive i over all 32 bits; masking the
    // top byte with 0xfc clears the first octet's two low bits.
    const unsigned v = static_cast<unsigned>(i) * 2654435761u;
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:00:01", v >> 24 & 0xfc, v >> 16 & 0xff, v >> 8 & 0xff, v & 0xff);
    hits += !reg.lookup(mac).empty();
  }
  // The per-lookup time includes formatting the MAC with snprintf.
  const double lookup_ns = std::chrono::duration<double, std::nano>(Clock::now() - t1).count() / n;
  std::printf("registry: %zu prefixes, first load %.1f ms wall, %.1f ms CPU, tables %.2f MB, RSS growth %.2f MB\n", reg.size(), load_ms, cpu_ms,
              reg.memory_bytes() / 1048576.0, (after - before) / 1024.0);
  std::printf("lookup: %.0f ns each (%zu of %d random MACs named)\n", lookup_ns, hits, n);
  return 0;
}
