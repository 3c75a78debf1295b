// The timing of the benchmark programs: a function run several times, its
// median and longest wall-clock time and its median processor time (the
// machine may be shared: wall time then includes waiting for a core,
// processor time does not), printed one line per figure against its limit.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace corvana::bench {

struct Figure {
  double median_ms, max_ms, cpu_median_ms;
};

inline Figure measure(int runs, const std::function<void()>& fn) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    fn();
    cpu.push_back(1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2]};
}

inline void report(const char* what, const Figure& f, double limit_ms) {
  std::printf("%-60s median %7.2f ms  max %7.2f ms  cpu %7.2f ms  (limit %4.0f ms) %s\n", what, f.median_ms,
              f.max_ms, f.cpu_median_ms, limit_ms, f.median_ms < limit_ms ? "ok" : "OVER");
}

}  // namespace corvana::bench
