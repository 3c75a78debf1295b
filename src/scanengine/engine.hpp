// ScanEngine: one scan at a time on a worker thread, its progress state, the
// host sweep, and the steps after it (discovery merge, finalisation). It asks
// everything of the network through a Network (network.hpp), the system's
// unless another is given; the store is the data directory's (store.hpp).
//
// Threads: start, stop, progress and default_subnet may be called from any
// thread, several at once. The worker thread runs _run; the sweep pool
// (sweep_pool.hpp) runs the liveness sweep on a thread of its own and builds
// the records of live hosts (ARP, ports, name, vendor, probes) on up to 16,
// which the worker publishes in the order the liveness results completed;
// listener threads run the discovery routines (listeners_run.hpp). Pool and
// listener threads share nothing with the engine but reference-counted state
// of their own; every wait of theirs looks at the stop, and the worker joins
// them all before the scan counts as ended, so no thread of a scan outlives
// it. The destructor stops a running scan and waits for the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netcore/range.hpp"
#include "platform/platform.hpp"
#include "scanengine/discovery_map.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/records.hpp"
#include "scanengine/scan_steps.hpp"
#include "util/json.hpp"
#include "util/mutex.hpp"

namespace corvana::scanengine {

class Network;              // network.hpp
Network& system_network();  // network.hpp
struct SweepPool;           // sweep_pool.hpp

// The longest a live host's record build may wait on the network, all its
// steps together (port scan, probes); the probes' own deadlines add up to more
// only for a host that stalls every one of them.
inline constexpr std::chrono::milliseconds kRecordBudget{15000};

class ScanEngine {
 public:
  // Creates the database tables; a failure there throws (the program cannot
  // run without its database). `network` must outlive the engine.
  explicit ScanEngine(Network& network = system_network());
  ~ScanEngine();
  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;

  // The default range, e.g. "192.168.1.0/24".
  std::string default_subnet() const;

  // The range text is one of the forms of netcore::parse_range; the scan's
  // network text (`subnet`) is the range's key. A range that lies inside a
  // network that has an inventory already (fewer addresses, all of them that
  // network's) is stored into that inventory (`network` of the state),
  // unless the options say "own_inventory"; only its own addresses count as
  // seen or missing there.
  // {"ok": true, "total": n} when a scan was started; {"ok": false, "error":
  // "Skeniranje vec traje"} while one runs; {"ok": false, "error": "Neispravan
  // raspon (npr. 192.168.1.0/24)"} when `subnet` is not text or does not parse.
  // The running test and the state reset are one step under the engine lock.
  Json start(const Json& subnet, const Json& options);

  // Sets the stop flag; the sweep ends at the head of the next handled result
  // (at once when the worker is waiting for one). Every network wait of the
  // checks and record builds under way ends soon after; a head record still
  // being built is published if it is done within 0.3 s, else left out. The
  // listeners are not waited for any more: those already finished are merged,
  // and the scan is finalised with what it has. Whatever the devices do, the
  // scan ends well within half a second of the stop.
  void stop();

  // A deep snapshot of the state; shares nothing with the live records.
  ScanState progress() const;
  // The same without the devices (`devices` empty, `found` their count): what
  // a caller that polls for the progress needs, at a cost that does not grow
  // with the records.
  ScanState counts() const;

  // Why the last scan ended early, e.g. its result could not be stored (disk
  // full, read-only data directory, database locked): the failure's
  // description, also written to standard error when it happens. Empty while
  // a scan runs and after a scan that ended normally. The progress state has
  // no room for it: a scan that failed looks ended, with its records.
  std::string last_failure() const;

  // The stored inventory of the network (`subnet` compared exactly) joined
  // with the asset register, sorted by address; empty for an unknown network
  // or when the store cannot be read. Reads the store only, never the state
  // of a running scan.
  std::vector<InventoryEntry> inventory(const std::string& subnet) const;

  // The entry whose key equals `key` exactly, with its full asset record;
  // nothing when the network's inventory has no such key.
  std::optional<DeviceDetail> device_detail(const std::string& subnet, const std::string& key) const;

  using RecordPtr = scanengine::RecordPtr;
  using ByIp = scanengine::ByIp;

  // Internal steps, public so that the steps built in other files and their
  // tests can reach them.
  void _push(const RecordPtr& rec) EXCLUDES(_lock);  // takes the engine lock
  void _tick(int64_t scanned) EXCLUDES(_lock);       // takes the engine lock
  void _set_phase(const char* phase) EXCLUDES(_lock);  // takes the engine lock
  static void _classify(DeviceRecord& rec);
  // The steps after the sweep (scan_steps.hpp) on this engine's records and
  // state. _merge: the scanned range is the `count` addresses from `first`
  // (host order; by default every address); new records are published.
  void _merge(DiscoveryMap& discovery, ByIp& by_ip, uint32_t first = 0, uint64_t count = uint64_t{1} << 32);
  void _merge(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range);
  // _commission: sets the state's nothing_found; the range text is the
  // state's `subnet`.
  void _commission(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range,
                   const std::map<std::string, std::vector<std::string>>& arp,
                   const std::vector<platform::InterfaceAddress>& interfaces, bool routed,
                   const SweepRefusals& refusals);
  // _finalize: the published list in its order, the scan's start and
  // `scanned`; keeps the run's id for on_run_stored.
  void _finalize(const std::string& subnet, ByIp& by_ip, const ScanCoverage& coverage = {});

  // The network whose inventory a scan of `range` goes into: the stored
  // network with the fewest addresses that holds all of the range's and more,
  // when the range's own key has no inventory; else the range's key.
  static std::string inventory_network(const netcore::Range& range);

  // Sees every publication and every handled result on the worker thread, in
  // order: ("push", ip, found) and ("tick", "", scanned), then ("merge", "",
  // n) and ("finalize", "", n) as those steps begin (n records by address).
  // For tests and benchmarks; set it before start and do not change it while
  // a scan runs. It runs on the worker thread without any engine lock held.
  std::function<void(const char* step, const std::string& ip, int64_t value)> _observer;

  // Called with the id of the run that a scan stored, once the scan counts as
  // ended, on the worker thread without any engine lock held (a new scan's
  // start waits for it: hand long work on). Set it before the first start.
  std::function<void(int64_t run)> on_run_stored;

  // The listeners of a scan with these options, in start order.
  static std::vector<Listener> listeners_for(const ScanOptions& options);

  // The longest a live host's record build may wait on the network (for
  // tests; set it before start).
  std::chrono::milliseconds _record_budget = kRecordBudget;

 private:
  ScanState counts_locked() const REQUIRES(_lock);
  void _run(netcore::Range range, ScanOptions options);

  Network& net_;

  // The engine lock: guards the state, the published list and the contents
  // of the published records (the worker, which alone writes records, reads
  // its own without it), the running sweep and the last failure. Held only
  // for short copies and updates, never across a store call or a wait.
  mutable Mutex _lock;
  ScanState state_ GUARDED_BY(_lock);  // its `devices` stay empty: the records live in published_
  std::vector<RecordPtr> published_ GUARDED_BY(_lock);
  std::shared_ptr<SweepPool> pool_ GUARDED_BY(_lock);
  std::string last_failure_ GUARDED_BY(_lock);
  std::string run_started_ GUARDED_BY(_lock);  // when the running (or last) scan began, local time
  std::atomic<bool> _stop{false};
  int64_t stored_run_ = 0;  // the run the worker's scan stored; the worker's own
  // Orders joining an old worker with starting a new one; taken after _lock
  // is released, never together with it.
  Mutex worker_mu_;
  std::thread worker_ GUARDED_BY(worker_mu_);
};

}  // namespace corvana::scanengine
