// Discovery benchmark: parse throughput of each discovery parser on its seed
// corpus, and the mDNS listener under a flood of datagrams within its window.
//   discovery_bench CORPUS_DIR [FLOOD_COUNT] [DURATION]
// Run it inside a network namespace where 224.0.0.0/4 routes to loopback
// (bench/discovery_bench.sh sets that up).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/dahua.hpp"
#include "discovery/hikvision.hpp"
#include "discovery/mdns.hpp"
#include "discovery/mssql.hpp"
#include "discovery/onvif.hpp"
#include "discovery/ubnt.hpp"
#include "netcore/mndp.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvana;

// Reads each entry of the directory as raw bytes, one string per file, in the order the directory
// iterator yields them; a missing directory makes the iterator throw.
std::vector<std::string> seeds(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out.push_back(ss.str());
  }
  return out;
}

// CPU time of the calling thread alone in seconds, so the listener's figure leaves out the sender
// running on the main thread.
double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void throughput(const std::string& name, const std::vector<std::string>& corpus,
                const std::function<bool(std::string_view)>& parse) {
  uint64_t n = 0, accepted = 0, bytes = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Elapsed time is checked only between whole passes, so every pass over the corpus completes and
  // a run lasts at least 0.5 s.
  while (elapsed < 0.5) {
    for (const auto& d : corpus) {
      accepted += parse(d) ? 1 : 0;
      bytes += d.size();
      ++n;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  // Rates divide by the measured elapsed time, which is at least 0.5 s; the percentage is accepted
  // datagrams over all offered, counting every pass.
  std::printf("parse %-6s %2zu seeds  %10.0f datagrams/s  %7.1f MB/s  (accepted %.0f%%)\n", name.c_str(),
              corpus.size(), n / elapsed, bytes / elapsed / 1e6, 100.0 * accepted / n);
}

// Sends `count` datagrams round-robin from the corpus to 127.0.0.1:5353, from
// 16 sender addresses (127.0.0.2 ...), as fast as the socket takes them, or
// spread evenly over `spread` seconds.
uint64_t flood(const std::vector<std::string>& corpus, uint64_t count, double spread) {
  std::vector<int> fds;
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002 + i);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    fds.push_back(fd);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint64_t sent = 0;
  const auto start = Clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    // When paced, datagram i waits until start + spread·i/count; for example, spread 2.4 s and
    // count 50,000 gives one datagram every 48 µs.
    if (spread > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(spread * i / count));
    const std::string& d = corpus[i % corpus.size()];
    // Sockets and corpus entries are each taken round-robin by i; a send counts only when sendto
    // returns a positive length, so failed sends are left out of the total.
    if (::sendto(fds[i % fds.size()], d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++sent;
  }
  for (int fd : fds) ::close(fd);
  return sent;
}

void flood_run(const char* label, const std::vector<std::string>& corpus, uint64_t count, double duration,
               double spread) {
  // Filled by mdns_discover on the listener thread and read only after the join.
  netcore::ListenReport report;
  double cpu = 0, window = 0;
  size_t records = 0;
  std::thread listener([&] {
    const double c0 = thread_cpu();
    const auto t0 = Clock::now();
    // The listener's window and CPU are measured around its own discover call, so they exclude the
    // 100 ms head start and the sender.
    records = discovery::mdns_discover(duration, &report).size();
    window = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu = thread_cpu() - c0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the listener is bound by then
  const auto s0 = Clock::now();
  const uint64_t sent = flood(corpus, count, spread);
  const double send_time = std::chrono::duration<double>(Clock::now() - s0).count();
  listener.join();
  // The received percentage is guarded against zero sends; the limit column prints duration + 0.5
  // s beside the measured window.
  std::printf(
      "flood %-7s sent %6llu in %.2f s  received %6llu (%.1f%%)  parsed %6llu  records %zu  port %u  "
      "window %.3f s (limit %.1f)  listener CPU %.3f s\n",
      label, static_cast<unsigned long long>(sent), send_time, static_cast<unsigned long long>(report.received),
      sent ? 100.0 * report.received / sent : 0.0, static_cast<unsigned long long>(report.accepted), records,
      report.local_port, window, duration + 0.5, cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [FLOOD_COUNT] [DURATION]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Defaults are 50,000 datagrams and a 3 s window.
  const uint64_t count = argc > 2 ? std::stoull(argv[2]) : 50000;
  const double duration = argc > 3 ? std::stod(argv[3]) : 3.0;
  // Fixed source address given to the parsers that take the sender.
  const std::string sender = "10.0.0.1";

  throughput("mdns", seeds(dir / "mdns"), [&](std::string_view d) {
    // Constructed inside the lambda, so building the collector is counted in the mDNS rate.
    discovery::MdnsCollector c;
    return c.offer(d, sender);
  });
  throughput("dahua", seeds(dir / "dahua"), [](std::string_view d) { return discovery::_parse_dahua(d).has_value(); });
  throughput("onvif", seeds(dir / "onvif"),
             [&](std::string_view d) { return discovery::_parse_onvif(d, sender).has_value(); });
  throughput("sadp", seeds(dir / "sadp"),
             [&](std::string_view d) { return discovery::_parse_sadp(d, sender).has_value(); });
  throughput("ubnt", seeds(dir / "ubnt"), [](std::string_view d) { return discovery::_parse_ubnt(d).has_value(); });
  throughput("ssrp", seeds(dir / "ssrp"), [](std::string_view d) { return discovery::_parse_ssrp(d).has_value(); });
  throughput("mndp", seeds(dir / "mndp"), [](std::string_view d) { return netcore::parse_mndp(d).has_value(); });

  const auto corpus = seeds(dir / "mdns");
  flood_run("burst", corpus, count, duration, 0);
  // Sending is paced over 80% of the window and starts about 0.1 s after the listener, so the last
  // datagram leaves at about 2.5 s of a 3 s window.
  flood_run("paced", corpus, count, duration, duration * 0.8);
  return 0;
}
