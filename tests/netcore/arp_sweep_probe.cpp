// A program for the tests: runs ArpSweep over the range in its first argument
// at the rate in its second, as the process it was started as, and writes
// "ADDRESS MAC" per reply as the sweep hands them over and "sent N" whenever
// the count of requests sent has grown, or "none" when the sweep cannot be
// used here.
#include <poll.h>

#include <cstdio>
#include <string>

#include "netcore/arp_sweep.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  using namespace corvana;
  if (argc != 3) return 2;
  const auto range = netcore::parse_range(argv[1]);
  if (!range) return 2;
  auto sweep = netcore::ArpSweep::start(*range, static_cast<uint32_t>(std::stoul(argv[2])));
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
