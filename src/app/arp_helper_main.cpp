// corvana-arp: the raw ARP sweep of one on-link range for a program that may
// not open raw sockets itself. It is installed with the capability CAP_NET_RAW
// and nothing else, opens its one socket, then drops every privilege before
// it sends a request. Its command line and output: netcore/arp_helper.hpp.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netcore/arp_helper.hpp"
#include "netcore/arp_sweep.hpp"
#include "platform/platform.hpp"
#include "platform/raw_arp.hpp"

using namespace corvana;

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::program_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  const netcore::ArpHelperArguments checked = netcore::check_arp_helper_arguments(args, platform::ipv4_interfaces());
  if (!checked.request) {
    std::fprintf(stderr, "corvana-arp: %s\n", checked.error.c_str());
    return 2;
  }
  const netcore::ArpHelperRequest& req = *checked.request;
  auto socket = platform::ArpSocket::open(req.interface, req.own.addr);
  if (!socket) {
    std::fprintf(stderr, "corvana-arp: cannot open a raw ARP socket on %s (it needs the capability cap_net_raw)\n",
                 req.interface.c_str());
    return 1;
  }
  std::string error;
  if (!platform::drop_privileges(&error)) {
    std::fprintf(stderr, "corvana-arp: cannot drop privileges: %s\n", error.c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  // Lines go out whole: the replies from the sweep, the progress from a
  // thread of its own.
  std::mutex out_mu;
  const auto write = [&](const std::string& line) {
    const std::lock_guard<std::mutex> lock(out_mu);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  };
  // The first line says the socket is open and the sweep begins.
  write(netcore::arp_helper_sent_line(0));
  uint64_t told = 0;  // the last count written: the progress thread's, then (after the join) main's
  std::atomic<bool> sending{true};
  std::thread progress([&] {
    while (sending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(netcore::kArpSentEveryMs));
      const uint64_t n = sent.load();
      if (n != told) {
        told = n;
        write(netcore::arp_helper_sent_line(n));
      }
    }
  });
  // Each address and MAC once.
  std::set<std::pair<uint32_t, platform::MacBytes>> written;
  netcore::sweep_arp_socket(
      *socket, req.range, req.own.addr, req.rate, stop,
      [&](uint32_t addr, const platform::MacBytes& mac) {
        if (written.size() >= req.range.count || !written.emplace(addr, mac).second) return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        write(netcore::arp_helper_line(addr, platform::mac_text(mac), static_cast<uint64_t>(ms)));
      },
      &sent);
  sending = false;
  progress.join();
  if (sent.load() != told) write(netcore::arp_helper_sent_line(sent.load()));
  write("done\n");
  return 0;
}
