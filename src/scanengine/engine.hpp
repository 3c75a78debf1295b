// ScanEngine: one scan at a time on a worker thread, its progress state, the
// host sweep, and the steps after it (discovery merge, finalisation).
//
// Threads: start, stop, progress and default_subnet may be called from any
// thread, several at once. The worker thread runs _run; a pool of up to 128
// threads runs the liveness checks; up to 16 threads build the records of live
// hosts (ARP, ports, name, vendor, probes), which the worker publishes in the
// order the liveness results completed; listener threads run the discovery
// routines. Pool and listener threads share nothing with the engine but
// reference-counted state of their own; every wait of theirs looks at the
// stop, and the worker joins them all before the scan counts as ended, so no
// thread of a scan outlives it. The destructor stops a running scan and waits
// for the worker.
#pragma once

#include <atomic>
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
#include "util/json.hpp"
#include "util/mutex.hpp"

namespace corvana::scanengine {

namespace internal {
struct SweepPool;
}

// What a scan reached, for its finalisation. The default is a whole scan of
// its own network: every stored device it did not see is missing.
struct SweepRefusals;  // commissioning.hpp

struct ScanCoverage {
  // Set when the scan covered only part of the stored network (it was
  // stopped, or its range lies inside the network): a stored device it did
  // not see is missing only when its stored address is here with true (its
  // check ended). Addresses not here were not reached.
  std::optional<std::unordered_map<uint32_t, bool>> checked;
  // The scan was stopped: it is noted with an event, `scanned` of `total`
  // addresses checked.
  bool stopped = false;
  int64_t scanned = 0, total = 0;
  // The discovery listeners were cut short by the stop: no stored device's
  // verdict was re-checked.
  bool discovery_cut = false;
  // Addresses whose record build the stop cut short.
  std::unordered_set<std::string> cut_builds;
};

class ScanEngine {
 public:
  // Creates the database tables; a failure there throws (the program cannot
  // run without its database).
  ScanEngine();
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

  // Records by address, shared between by_ip and the published list.
  using RecordPtr = std::shared_ptr<DeviceRecord>;
  using ByIp = std::map<std::string, RecordPtr>;

  // Internal steps, public so that the steps built in other files and their
  // tests can reach them.
  void _push(const RecordPtr& rec) EXCLUDES(_lock);  // takes the engine lock
  void _tick(int64_t scanned) EXCLUDES(_lock);       // takes the engine lock
  void _set_phase(const char* phase) EXCLUDES(_lock);  // takes the engine lock
  static void _classify(DeviceRecord& rec);
  // Folds the answers into by_ip by sender address. The scanned range is the
  // `count` addresses from `first` (host order; by default every address): a
  // record made for a sender outside it is marked outside_range.
  void _merge(DiscoveryMap& discovery, ByIp& by_ip, uint32_t first = 0, uint64_t count = uint64_t{1} << 32);
  void _merge(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range);
  // After the merge: each record's wrong-subnet advice, IP conflict (from
  // `arp`, address to the MACs heard for it, and the discovery answers) and
  // shared MAC; then the state's nothing_found. `interfaces` are this
  // computer's, `routed` whether a route leads to every part of the range,
  // `refusals` those of the sweep's echoes.
  void _commission(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range,
                   const std::map<std::string, std::vector<std::string>>& arp,
                   const std::vector<platform::InterfaceAddress>& interfaces, bool routed,
                   const SweepRefusals& refusals);
  // Stores the scan into the inventory of `subnet`. A stored device whose
  // verdict the scan did not re-check (see ScanCoverage) keeps its stored
  // type, confidence, details and evidence, and its record is marked
  // not_rechecked; a stored device the scan did not reach is not missing.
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

 private:
  void _run(netcore::Range range, ScanOptions options);

  // The engine lock: guards the state, the published list and the contents
  // of the published records (the worker, which alone writes records, reads
  // its own without it), the running sweep and the last failure. Held only
  // for short copies and updates, never across a store call or a wait.
  mutable Mutex _lock;
  ScanState state_ GUARDED_BY(_lock);  // its `devices` stay empty: the records live in published_
  std::vector<RecordPtr> published_ GUARDED_BY(_lock);
  std::shared_ptr<internal::SweepPool> pool_ GUARDED_BY(_lock);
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
