#include "scanengine/engine.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

#include "classify/classify.hpp"
#include "discovery/host_names.hpp"
#include "netcore/arp.hpp"
#include "netcore/arp_reads.hpp"
#include "netcore/liveness.hpp"
#include "netcore/loaded_tables.hpp"
#include "netcore/oui.hpp"
#include "netcore/ports.hpp"
#include "netcore/range.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"
#include "scanengine/commissioning.hpp"
#include "scanengine/enrich.hpp"
#include "scanengine/host_naming.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {

namespace internal {

// The liveness sweep runs on one thread of its own (netcore::sweep) and
// queues its answers in completion order. Record builds of live hosts run on
// up to 16 further threads, started as builds are queued and kept until the
// sweep is cancelled; their completion is signalled through the same lock and
// condition variable, so the worker waits on one thing. The worker joins
// every one of them before the scan ends.
struct SweepPool {
  using Clock = std::chrono::steady_clock;

  std::mutex mu;
  std::condition_variable cv;
  netcore::Range range;
  netcore::SweepSettings settings;
  std::shared_ptr<netcore::ArpReads> reads;

  bool cancelled = false;                         // guarded by mu
  // Set with a stop or the cancelling: every network wait of the checks and
  // builds of this sweep looks at it and ends soon after (platform WaitScope).
  std::atomic<bool> halted{false};
  bool stop_requested = false;                    // guarded by mu; wakes the worker
  std::deque<netcore::SweepAnswer> results;       // guarded by mu

  // Record builds.
  struct Build {
    uint32_t addr = 0;
    std::string mac;                    // the sweep's, where raw ARP gave one
    bool done = false;                  // guarded by mu
    bool cut_short = false;             // guarded by mu: the sweep was halted when it ended
    std::shared_ptr<DeviceRecord> rec;  // set before done
  };
  std::function<std::shared_ptr<DeviceRecord>(uint32_t, const std::string&)> build;
  std::deque<std::shared_ptr<Build>> build_queue;  // guarded by mu
  std::vector<std::thread> builders;              // guarded by mu; joined by the worker
  int idle_builders = 0;                          // guarded by mu
  static constexpr size_t kMaxBuilds = 16;

  // The longest a live host's record build may wait on the network, all its
  // steps together (port scan, probes); the probes' own deadlines add up to
  // more only for a host that stalls every one of them.
  static constexpr std::chrono::seconds kRecordBudget{15};

  static void work(std::shared_ptr<SweepPool> self) {
    const platform::WaitScope scope({&self->halted});
    try {
      netcore::sweep(self->range, self->settings, [&self](netcore::SweepAnswer&& a) {
        std::lock_guard<std::mutex> lock(self->mu);
        if (self->cancelled) return false;
        self->results.push_back(std::move(a));
        self->cv.notify_all();
        return true;
      });
    } catch (...) {
      // The worker waits for every address; a sweep that could not go on
      // leaves the rest unchecked, which a stop then ends.
    }
  }

  // Queues a record build, starting a builder when none is idle; called with
  // mu held.
  std::shared_ptr<Build> submit(std::shared_ptr<SweepPool> self, uint32_t addr, std::string mac) {
    auto b = std::make_shared<Build>();
    b->addr = addr;
    b->mac = std::move(mac);
    build_queue.push_back(b);
    if (static_cast<size_t>(idle_builders) < build_queue.size() && builders.size() < kMaxBuilds)
      builders.emplace_back(build_loop, std::move(self));
    cv.notify_all();
    return b;
  }

  static void build_loop(std::shared_ptr<SweepPool> self) {
    std::unique_lock<std::mutex> lock(self->mu);
    for (;;) {
      ++self->idle_builders;
      self->cv.wait(lock, [&] { return self->cancelled || !self->build_queue.empty(); });
      --self->idle_builders;
      if (self->cancelled) return;
      auto b = self->build_queue.front();
      self->build_queue.pop_front();
      lock.unlock();
      std::shared_ptr<DeviceRecord> rec;
      try {
        const platform::WaitScope scope({&self->halted, Clock::now() + kRecordBudget});
        rec = self->build(b->addr, b->mac);
      } catch (...) {
        rec = nullptr;
      }
      lock.lock();
      b->rec = std::move(rec);
      b->done = true;
      b->cut_short = self->halted;
      self->cv.notify_all();
    }
  }
};

}  // namespace internal

namespace {

// One live host's record, built off the worker thread: MAC (the scan's first
// snapshot, else a fresh read shared with other builds), ports, name, vendor,
// port text, details and the source tag. With the extra names on, the NetBIOS
// and reverse mDNS questions go out first and are answered while the ports
// are scanned.
// A live host's MAC from a fresh read of the neighbour table. On a directly
// connected range the entry made by the liveness check may be gone by now:
// while the sweep keeps hundreds of unresolved entries, the kernel drops
// resolved ones that were not refreshed for a few seconds. An echo request
// resolves the address again, and the read after it finds the entry.
std::string fresh_mac(const std::string& ip, netcore::ArpReads& reads, bool on_link) {
  constexpr int kResolveTries = 2;
  for (int attempt = 0;; ++attempt) {
    const auto fresh = reads.read_now();
    const auto f = fresh->find(ip);
    if (f != fresh->end()) return f->second;
    if (!on_link || attempt == kResolveTries || platform::current_wait_limits().ended()) return "";
    netcore::icmp_ping(ip);
  }
}

std::shared_ptr<DeviceRecord> build_record(const std::string& ip, const netcore::ArpTable& snapshot,
                                           netcore::ArpReads& reads, bool on_link, const ScanOptions& options,
                                           const std::string& swept_mac) {
  auto rec = std::make_shared<DeviceRecord>();
  rec->ip = ip;
  // The names question waits on a thread of its own, within this build's
  // stop and time limit, and is joined before the build ends on every path.
  discovery::HostNames heard;
  std::jthread extra;
  if (options.extra_names)
    extra = std::jthread([ip, &heard, limits = platform::current_wait_limits()] {
      const platform::WaitScope scope(limits);
      heard = discovery::ask_host_names(ip);
    });
  const auto it = snapshot.find(ip);
  if (!swept_mac.empty()) {
    rec->mac = swept_mac;
  } else if (it != snapshot.end() && !it->second.empty()) {
    rec->mac = it->second;
  } else {
    rec->mac = fresh_mac(ip, reads, on_link);
  }
  if (options.ports)
    for (uint16_t p : netcore::scan_ports(ip)) rec->ports.push_back(p);
  rec->hostname = netcore::get_hostname(ip);
  if (extra.joinable()) extra.join();
  apply_host_names(*rec, heard);
  rec->vendor = netcore::oui_lookup(rec->mac);
  add_registry_vendor(*rec);
  rec->ports_str = netcore::ports_str(std::vector<uint16_t>(rec->ports.begin(), rec->ports.end()));
  rec->details = enrich(ip, rec->ports, options.snmp, options.snmp_community);
  rec->sources = {"scan"};
  return rec;
}

// Ends a sweep: queued checks and builds never start, and the network waits of
// those under way end soon. Called with the pool's lock held.
void cancel(internal::SweepPool& pool) {
  pool.cancelled = true;
  pool.halted = true;
  pool.results.clear();
  pool.build_queue.clear();
  pool.cv.notify_all();
}

// How long the worker still waits, after a stop, for the record of the head
// result to be finished.
constexpr std::chrono::milliseconds kStopGrace{300};

constexpr double kListenSeconds = 3.0;
constexpr double kJoinSeconds = 4.0;

// One listener thread's shared state. Setting `halt` ends the routine's
// listening window within about 50 ms (its waits keep to it).
struct ListenerRun {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
  std::atomic<bool> halt{false};
};

}  // namespace

ScanEngine::ScanEngine() { store::init_db(); }

ScanEngine::~ScanEngine() {
  stop();
  MutexLock lock(worker_mu_);
  if (worker_.joinable()) worker_.join();
}

std::string ScanEngine::default_subnet() const { return netcore::default_network(); }

Json ScanEngine::start(const Json& subnet, const Json& options) {
  std::optional<netcore::Range> range;
  // A text with bytes that are not UTF-8 is no range, even where dropping
  // them would leave one.
  if (subnet.is_string() && invalid_utf8_at(subnet.get_ref<const std::string&>()) == std::string_view::npos)
    range = netcore::parse_range(subnet.get_ref<const std::string&>());
  {
    MutexLock lock(_lock);
    if (state_.running) return {{"ok", false}, {"error", fixed_text("error.busy")}};
    if (!range) return {{"ok", false}, {"error", fixed_text("error.bad_range")}};
    _stop = false;
    state_ = ScanState{};
    state_.running = true;
    state_.phase = "sweep";
    state_.total = static_cast<int64_t>(range->count);
    state_.subnet = range->key;
    run_started_ = store::_now();
    published_.clear();
    pool_.reset();
    last_failure_.clear();
  }
  const ScanOptions opts = ScanOptions::from_json(options);
  MutexLock lock(worker_mu_);
  if (worker_.joinable()) worker_.join();  // the previous worker has cleared running: it is ending
  worker_ = std::thread([this, range = *range, opts] { _run(range, opts); });
  return {{"ok", true}, {"total", static_cast<int64_t>(range->count)}};
}

void ScanEngine::stop() {
  _stop = true;
  std::shared_ptr<internal::SweepPool> pool;
  {
    MutexLock lock(_lock);
    pool = pool_;
    if (state_.running) state_.stopped = true;
  }
  if (pool) {
    pool->halted = true;
    std::lock_guard<std::mutex> lock(pool->mu);
    pool->stop_requested = true;
    pool->cv.notify_all();
  }
}

std::string ScanEngine::last_failure() const {
  MutexLock lock(_lock);
  return last_failure_;
}

ScanState ScanEngine::progress() const {
  MutexLock lock(_lock);
  ScanState snap;
  snap.running = state_.running;
  snap.total = state_.total;
  snap.scanned = state_.scanned;
  snap.found = state_.found;
  snap.subnet = state_.subnet;
  snap.phase = state_.phase;
  snap.stopped = state_.stopped;
  snap.network = state_.network;
  snap.nothing_found = state_.nothing_found;
  snap.devices.reserve(published_.size());
  for (const auto& rec : published_) snap.devices.push_back(*rec);
  return snap;
}

void ScanEngine::_push(const RecordPtr& rec) {
  int64_t found;
  {
    MutexLock lock(_lock);
    published_.push_back(rec);
    found = state_.found = static_cast<int64_t>(published_.size());
  }
  if (_observer) _observer("push", rec->ip, found);
}

void ScanEngine::_tick(int64_t scanned) {
  {
    MutexLock lock(_lock);
    state_.scanned = scanned;
  }
  if (_observer) _observer("tick", "", scanned);
}

void ScanEngine::_set_phase(const char* phase) {
  MutexLock lock(_lock);
  state_.phase = phase;
}

void ScanEngine::_classify(DeviceRecord& rec) {
  classify::ClassifyContext ctx;
  ctx.vendor = netcore::classifier_vendor(rec.vendor, rec.vendor_registry);
  ctx.ports.assign(rec.ports.begin(), rec.ports.end());
  ctx.hostname = rec.hostname;
  ctx.info = rec.details + " " + join(rec.sources, " ");
  const classify::Verdict v = classify::classify(ctx);
  rec.type = v.type;
  rec.confidence = v.confidence;
  rec.evidence = v.evidence;
  const std::string line = name_source_evidence(rec);
  if (!line.empty()) rec.evidence.push_back(line);
}

std::string ScanEngine::inventory_network(const netcore::Range& range) {
  const std::vector<std::string> known = store::inventory_networks();
  if (std::find(known.begin(), known.end(), range.key) != known.end()) return range.key;
  std::string best = range.key;
  uint64_t best_count = 0;
  for (const std::string& net : known) {
    const auto r = netcore::parse_range(net);
    if (!r || r->key != net || r->count <= range.count || !r->covers(range)) continue;
    if (best_count == 0 || r->count < best_count) {
      best = net;
      best_count = r->count;
    }
  }
  return best;
}

void ScanEngine::_run(netcore::Range range, ScanOptions options) {
  const uint32_t first = range.first;
  const uint64_t count = range.count;
  std::string subnet, network, failure;
  ScanCoverage coverage;
  // Every thread this scan starts, joined before it ends, on every path.
  std::vector<std::shared_ptr<ListenerRun>> runs;
  std::vector<std::thread> listener_threads;
  std::shared_ptr<internal::SweepPool> pool;
  std::thread sweeper;
  stored_run_ = 0;
  try {
    {
      MutexLock lock(_lock);
      subnet = state_.subnet;
    }
    network = options.own_inventory ? subnet : inventory_network(range);
    if (network != subnet) {
      MutexLock lock(_lock);
      state_.network = network;
    }
    // The stored devices whose addresses the sweep visits: whether each one's
    // check ended, for a scan that is stopped or covers part of the network.
    std::unordered_map<uint32_t, bool> checked;
    for (const auto& [key, row] : store::load_inventory(network))
      if (const auto addr = platform::parse_ipv4(store::text_of(row.ip)); addr && range.contains(*addr))
        checked.emplace(*addr, false);

    // Listeners first, each on a thread with its own shared state.
    auto discovery = std::make_shared<DiscoveryMap>();
    std::vector<std::string> sources;
    for (Listener& l : listeners_for(options)) {
      auto run = std::make_shared<ListenerRun>();
      runs.push_back(run);
      sources.push_back(l.source);
      listener_threads.emplace_back([discovery, run, l = std::move(l)] {
        const platform::WaitScope scope({&run->halt});
        SourceAnswers answers;
        try {
          answers = l.routine(kListenSeconds);
        } catch (...) {
          answers = SourceAnswers{};
        }
        {
          std::lock_guard<std::mutex> lock(discovery->mu);
          discovery->by_source[l.source] = std::move(answers);
        }
        std::lock_guard<std::mutex> lock(run->mu);
        run->done = true;
        run->cv.notify_all();
      });
    }

    auto arp = std::make_shared<const netcore::ArpTable>(netcore::load_arp_table());

    pool = std::make_shared<internal::SweepPool>();
    pool->range = range;
    pool->reads = std::make_shared<netcore::ArpReads>();
    pool->settings.how.on_link = platform::is_on_link(first) && platform::is_on_link(range.last());
    pool->settings.how.skip_unresolved = options.fast;
    pool->settings.how.reads = pool->reads.get();
    pool->settings.rate = options.rate;
    pool->build = [arp, reads = pool->reads, on_link = pool->settings.how.on_link, options](uint32_t addr,
                                                                                        const std::string& mac) {
      return build_record(platform::format_ipv4(addr), *arp, *reads, on_link, options, mac);
    };
    {
      MutexLock lock(_lock);
      pool_ = pool;
    }
    if (_stop) {
      pool->stop_requested = true;
      pool->halted = true;
    }
    sweeper = std::thread(internal::SweepPool::work, pool);

    // Results are handled in completion order. Builds of live hosts start as
    // soon as their result arrives, but records are published strictly in
    // result order, and `scanned` moves only after the head's record is out.
    struct Pending {
      uint32_t addr;
      netcore::HostCheck check;
      std::shared_ptr<internal::SweepPool::Build> build;
    };
    std::deque<Pending> pending;
    ByIp by_ip;
    SweepRefusals refusals;
    int64_t handled = 0;
    while (static_cast<uint64_t>(handled) < count) {
      Pending head;
      {
        std::unique_lock<std::mutex> lock(pool->mu);
        auto absorb = [&] {
          while (!pool->results.empty()) {
            netcore::SweepAnswer r = std::move(pool->results.front());
            pool->results.pop_front();
            const bool alive = r.check.alive;
            pending.push_back({r.addr, std::move(r.check), alive ? pool->submit(pool, r.addr, std::move(r.mac)) : nullptr});
          }
        };
        pool->cv.wait(lock, [&] { return !pool->results.empty() || !pending.empty() || pool->stop_requested || _stop; });
        absorb();
        if (_stop) {
          // Queued checks never start; checks and builds under way are discarded.
          cancel(*pool);
          break;
        }
        head = std::move(pending.front());
        pending.pop_front();
        if (head.check.alive) {
          // Past the stop test this record is published once its build is
          // done. A stop while waiting for it halts the build's network
          // waits, so the build ends soon with what it has; it is given
          // kStopGrace for that, then left out.
          pool->cv.wait(lock, [&] {
            absorb();
            return head.build->done || _stop;
          });
          if (!head.build->done) {
            pool->cv.wait_for(lock, kStopGrace, [&] { return head.build->done; });
            if (!head.build->done) {
              cancel(*pool);
              break;
            }
          }
        }
      }
      ++handled;
      refusals.add(head.check.alive, head.check.refusal);
      if (const auto it = checked.find(head.addr); it != checked.end()) it->second = true;
      if (head.check.alive && head.build->rec) {
        RecordPtr rec = head.build->rec;
        rec->rtt_ms = head.check.rtt_ms;
        if (head.build->cut_short) coverage.cut_builds.insert(rec->ip);
        by_ip[rec->ip] = rec;
        _classify(*rec);
        _push(rec);
      }
      _tick(handled);
    }
    {
      std::lock_guard<std::mutex> lock(pool->mu);
      cancel(*pool);
    }
    // Who else answers for the live addresses, while the listeners still listen.
    MacsHeard heard;
    if (!_stop) {
      const platform::WaitScope scope({&_stop});
      std::vector<std::string> live;
      for (const auto& [ip, rec] : by_ip) live.push_back(ip);
      heard = macs_heard(live, *pool->reads->read_now());
    }

    _set_phase("discovery");
    // Wait for each listener in start order, at most 4 s each. A listener that
    // has not finished by then is left out and halted. After a stop none is
    // waited for: those that have finished are merged, the others halted.
    std::vector<std::string> finished;
    for (size_t i = 0; i < runs.size(); ++i) {
      std::unique_lock<std::mutex> lock(runs[i]->mu);
      // In slices, so that a stop during the wait is seen.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(kJoinSeconds));
      while (!runs[i]->done && !_stop && std::chrono::steady_clock::now() < until)
        runs[i]->cv.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
      if (runs[i]->done)
        finished.push_back(sources[i]);
      else
        runs[i]->halt = true;
    }
    DiscoveryMap answered;
    {
      std::lock_guard<std::mutex> lock(discovery->mu);
      for (const std::string& source : finished) {
        const auto it = discovery->by_source.find(source);
        if (it != discovery->by_source.end()) answered.by_source[source] = it->second;
      }
    }

    _set_phase("merge");
    if (_observer) _observer("merge", "", static_cast<int64_t>(by_ip.size()));
    _merge(answered, by_ip, range);
    bool routed = true;
    for (const netcore::Span& span : range.spans)
      routed = routed && platform::udp_local_address(span.first, 9).has_value();
    _commission(answered, by_ip, range, heard, platform::ipv4_interfaces(), routed, refusals);
    _set_phase("save");
    if (_observer) _observer("finalize", "", static_cast<int64_t>(by_ip.size()));
    coverage.stopped = _stop;
    coverage.scanned = handled;
    coverage.total = static_cast<int64_t>(count);
    coverage.discovery_cut = coverage.stopped && finished.size() < runs.size();
    if (handled < static_cast<int64_t>(count) || network != subnet) coverage.checked = std::move(checked);
    _finalize(network, by_ip, coverage);
  } catch (const std::exception& e) {
    // Records already published stay; running is cleared below.
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (!failure.empty()) std::fprintf(stderr, "corvana: the scan of %s ended early: %s\n", subnet.c_str(), failure.c_str());
  // Every wait of these threads looks at the halts, so they end soon; the
  // scan counts as running until they have.
  for (const auto& run : runs) run->halt = true;
  if (pool) {
    std::vector<std::thread> builders;
    {
      std::lock_guard<std::mutex> lock(pool->mu);
      cancel(*pool);
      builders.swap(pool->builders);
    }
    for (auto& t : builders) t.join();
  }
  if (sweeper.joinable()) sweeper.join();
  for (auto& t : listener_threads) t.join();
  {
    MutexLock lock(_lock);
    last_failure_ = failure;
    state_.running = false;
    state_.phase.clear();
    pool_.reset();
  }
  if (stored_run_ > 0 && on_run_stored) on_run_stored(stored_run_);
}

}  // namespace corvana::scanengine
