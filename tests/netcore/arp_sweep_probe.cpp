// A program for the tests: runs ArpSweep over the range in its first argument
// at the rate in its second, as the process it was started as, and writes
// "ADDRESS MAC" per reply as the sweep hands them over and "sent N" whenever
// the count of requests sent has grown, or "none" when the sweep cannot be
// used here.
//
// With a third argument "sweep" it runs the whole liveness sweep (sweep.hpp)
// of the on-link range instead: "ADDRESS live MAC" for each live address (the
// MAC where raw ARP gave one, else "-"), then "threads N", the most threads
// this process had while answers came, and "answers N twice M", the
// addresses answered and those answered more than once.
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "netcore/arp_reads.hpp"
#include "netcore/arp_sweep.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"

namespace {

// This process's thread count now.
int threads_now() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

int whole_sweep(const corvana::netcore::Range& range, uint32_t rate) {
  using namespace corvana;
  netcore::ArpReads reads;
  netcore::SweepSettings settings;
  settings.how.on_link = true;
  settings.how.reads = &reads;
  settings.rate = rate;
  std::set<uint32_t> answered;
  size_t twice = 0;
  int threads = 0;
  netcore::sweep(range, settings, [&](netcore::SweepAnswer&& a) {
    threads = std::max(threads, threads_now());
    if (!answered.insert(a.addr).second) ++twice;
    if (a.check.alive)
      std::printf("%s live %s\n", platform::format_ipv4(a.addr).c_str(), a.mac.empty() ? "-" : a.mac.c_str());
    return true;
  });
  std::printf("threads %d\nanswers %zu twice %zu\n", threads, answered.size(), twice);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvana;
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "sweep")) return 2;
  const auto range = netcore::parse_range(argv[1]);
  if (!range) return 2;
  const auto rate = static_cast<uint32_t>(std::stoul(argv[2]));
  if (argc == 4) return whole_sweep(*range, rate);
  auto sweep = netcore::ArpSweep::start(*range, rate);
  if (!sweep) {
    std::puts("none");
    return 0;
  }
  uint64_t sent = 0;
  for (;;) {
    const bool last = sweep->finished();
    for (const auto& r : sweep->take_replies())
      std::printf("%s %s\n", platform::format_ipv4(r.addr).c_str(), r.mac.c_str());
    if (sweep->requests_sent() != sent) {
      sent = sweep->requests_sent();
      std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
    }
    if (last) break;
    pollfd p{sweep->ready_fd(), POLLIN, 0};
    ::poll(&p, sweep->ready_fd() >= 0 ? 1 : 0, 10);
  }
  return 0;
}
