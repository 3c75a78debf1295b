// The sweep pool of one scan: the liveness sweep on a thread of its own, which
// queues its answers in completion order, and the record builds of live hosts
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

// One live host's record, built off the worker thread: MAC (the one a raw ARP
// reply gave the sweep, else the scan's first snapshot, else a fresh read
// shared with other builds), ports, name, vendor,
// port text, details and the source tag. With the extra names on, the NetBIOS
// and reverse mDNS questions go out first and are answered while the ports are
// scanned. Not classified.
std::shared_ptr<DeviceRecord> build_record(Network& net, uint32_t addr, const netcore::ArpTable& snapshot,
                                           netcore::ArpReads& reads, bool on_link, const ScanOptions& options,
                                           const std::string& swept_mac = "");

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
  };
  std::function<std::shared_ptr<DeviceRecord>(uint32_t, const std::string&)> build;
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
