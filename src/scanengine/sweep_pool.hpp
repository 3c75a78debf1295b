// The sweep pool of one scan: the liveness sweep on a thread of its own, which
// queues its answers in completion order, the names loop (one thread for the
// names questions of every live host), and the record builds of live hosts
// on up to 16 further threads, started as builds are queued and kept until the
// sweep is cancelled. A build's end is signalled through the same lock and
// condition variable as an answer, so the scan's worker waits on one thing;
// the worker joins every thread of the pool before the scan ends (join()).
//
// Everything the threads touch lies in the pool, which they share by
// reference count; the network they ask must outlive the pool's threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netcore/arp.hpp"
#include "netcore/arp_reads.hpp"
#include "netcore/range.hpp"
#include "netcore/sweep.hpp"
#include "scanengine/network.hpp"
#include "scanengine/records.hpp"
#include "util/mutex.hpp"

namespace corvana::scanengine {

// The names one live host gave, handed over by the scan's names loop (which
// asked as soon as the sweep found the host) to the host's record build.
// Any thread.
class HeardNames {
 public:
  // Gives the names; the first call counts.
  void give(const discovery::HostNames& names) EXCLUDES(mu_);
  // Waits until the names are given or the calling thread's wait limits end
  // (a stop, the record budget): the names given, else all empty.
  discovery::HostNames wait() EXCLUDES(mu_);

 private:
  Mutex mu_;
  CondVar cv_;
  bool given_ GUARDED_BY(mu_) = false;
  discovery::HostNames names_ GUARDED_BY(mu_);
};

// One live host's record, built off the worker thread: MAC (the one a raw ARP
// reply gave the sweep, else the scan's first snapshot, else a fresh read
// shared with other builds), ports, name, vendor,
// port text, details and the source tag. With the extra names on (`heard`
// set), the names that the names loop hears while the ports are scanned are
// waited for before the name is chosen. Not classified.
std::shared_ptr<DeviceRecord> build_record(Network& net, uint32_t addr, const netcore::ArpTable& snapshot,
                                           netcore::ArpReads& reads, bool on_link, const ScanOptions& options,
                                           const std::string& swept_mac = "", HeardNames* heard = nullptr);

struct SweepPool {
  using Clock = std::chrono::steady_clock;

  Mutex mu;
  CondVar cv;
  netcore::Range range;
  netcore::SweepSettings settings;
  std::shared_ptr<netcore::ArpReads> reads;
  Network* net = nullptr;

  bool cancelled GUARDED_BY(mu) = false;
  // Set with a stop or the cancelling: every network wait of the checks and
  // builds of this sweep looks at it and ends soon after (platform WaitScope).
  std::atomic<bool> halted{false};
  bool stop_requested GUARDED_BY(mu) = false;  // wakes the worker
  std::deque<netcore::SweepAnswer> results GUARDED_BY(mu);

  // Record builds. The fields of a Build are the pool's: touched under mu.
  struct Build {
    uint32_t addr = 0;
    std::string mac;  // the sweep's, where raw ARP gave one
    bool done = false;
    bool cut_short = false;             // a stop or the budget ended its waits
    std::shared_ptr<DeviceRecord> rec;  // set before done
    std::shared_ptr<HeardNames> names;  // where the names loop asked
  };
  std::function<std::shared_ptr<DeviceRecord>(uint32_t, const std::string&, HeardNames*)> build;
  // The names loop, where the scan asks for the extra names: every live host
  // is asked as its build is queued, so that no build holds a names wait of
  // its own. Taken out and destroyed by the worker once the builders are joined.
  std::unique_ptr<discovery::HostNamesAsker> names GUARDED_BY(mu);
  std::chrono::milliseconds budget{};  // of each record build
  std::deque<std::shared_ptr<Build>> build_queue GUARDED_BY(mu);
  std::vector<std::thread> builders GUARDED_BY(mu);
  int idle_builders GUARDED_BY(mu) = 0;
  static constexpr size_t kMaxBuilds = 16;

  // Starts the sweep's thread.
  static std::thread start(std::shared_ptr<SweepPool> self);

  // Queues a record build, starting a builder when none is idle.
  std::shared_ptr<Build> submit(std::shared_ptr<SweepPool> self, uint32_t addr, std::string mac) REQUIRES(mu);

  // Ends the sweep: queued checks and builds never start, and the network
  // waits of those under way end soon.
  void cancel() REQUIRES(mu);

  // Cancels, then joins every builder (the sweep's thread is the caller's).
  void join() EXCLUDES(mu);

 private:
  static void work(std::shared_ptr<SweepPool> self);
  static void build_loop(std::shared_ptr<SweepPool> self);
};

}  // namespace corvana::scanengine
