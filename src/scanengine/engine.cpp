#include "scanengine/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

#include "classify/classify.hpp"
#include "netcore/arp.hpp"
#include "netcore/arp_reads.hpp"
#include "netcore/liveness.hpp"
#include "netcore/loaded_tables.hpp"
#include "netcore/vendor_registry.hpp"
#include "netcore/range.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"
#include "scanengine/commissioning.hpp"
#include "scanengine/host_naming.hpp"
#include "scanengine/listeners_run.hpp"
#include "scanengine/network.hpp"
#include "scanengine/sweep_pool.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {

namespace {

// How long the worker still waits, after a stop, for the record of the head
// result to be finished.
constexpr std::chrono::milliseconds kStopGrace{300};

}  // namespace

ScanEngine::ScanEngine(Network& network) : net_(network) {
  store::init_db();
  // The vendor registry (some 17 ms to read) is read now, not by the first
  // record build of a scan: a build waiting for it cannot be stopped.
  (void)netcore::system_registry();
}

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
  std::shared_ptr<SweepPool> pool;
  {
    MutexLock lock(_lock);
    pool = pool_;
    if (state_.running) state_.stopped = true;
  }
  if (pool) {
    pool->halted = true;
    MutexLock lock(pool->mu);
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
  ScanState snap = counts_locked();
  snap.devices.reserve(published_.size());
  for (const auto& rec : published_) snap.devices.push_back(*rec);
  return snap;
}

ScanState ScanEngine::counts() const {
  MutexLock lock(_lock);
  return counts_locked();
}

ScanState ScanEngine::counts_locked() const {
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

void ScanEngine::_merge(DiscoveryMap& discovery, ByIp& by_ip, uint32_t first, uint64_t count) {
  netcore::Range range;
  range.first = first;
  range.count = count;
  range.spans = {{first, count}};
  _merge(discovery, by_ip, range);
}

void ScanEngine::_merge(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range) {
  merge_discovery(discovery, by_ip, range, _lock, [this](const RecordPtr& rec) { _push(rec); });
}

void ScanEngine::_commission(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range, const MacsHeard& arp,
                             const std::vector<platform::InterfaceAddress>& interfaces, bool routed,
                             const SweepRefusals& refusals) {
  std::string range_text;
  {
    MutexLock lock(_lock);
    range_text = state_.subnet;
  }
  auto why = commission(discovery, by_ip, range, arp, interfaces, routed, refusals, range_text, _lock);
  MutexLock lock(_lock);
  state_.nothing_found = std::move(why);
}

void ScanEngine::_finalize(const std::string& subnet, ByIp& by_ip, const ScanCoverage& coverage) {
  std::vector<RecordPtr> published;
  RunFacts facts;
  {
    MutexLock lock(_lock);
    published = published_;
    facts.started = run_started_;
    facts.checked = state_.scanned;
  }
  stored_run_ = finalize_scan(subnet, by_ip, coverage, published, facts, _lock);
}

void ScanEngine::_run(netcore::Range range, ScanOptions options) {
  const uint32_t first = range.first;
  const uint64_t count = range.count;
  std::string subnet, network, failure;
  ScanCoverage coverage;
  // Every thread this scan starts, joined before it ends, on every path.
  ListenerRuns listeners;
  std::shared_ptr<SweepPool> pool;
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
    listeners.start(net_.listeners(options));

    auto arp = std::make_shared<const netcore::ArpTable>(net_.neighbours());

    pool = std::make_shared<SweepPool>();
    pool->range = range;
    pool->net = &net_;
    pool->budget = _record_budget;
    pool->reads = std::make_shared<netcore::ArpReads>([net = &net_] { return net->neighbours(); });
    pool->settings.how.on_link = net_.on_link(first) && net_.on_link(range.last());
    pool->settings.how.skip_unresolved = options.fast;
    pool->settings.how.reads = pool->reads.get();
    pool->settings.rate = options.rate;
    pool->build = [net = &net_, arp, reads = pool->reads, on_link = pool->settings.how.on_link, options](
                       uint32_t addr, const std::string& mac, HeardNames* heard) {
      return build_record(*net, addr, *arp, *reads, on_link, options, mac, heard);
    };
    if (options.extra_names) {
      auto names = net_.host_names_loop();
      MutexLock lock(pool->mu);
      pool->names = std::move(names);
    }
    {
      MutexLock lock(_lock);
      pool_ = pool;
    }
    if (_stop) {
      MutexLock lock(pool->mu);
      pool->stop_requested = true;
      pool->halted = true;
    }
    sweeper = SweepPool::start(pool);

    // Results are handled in completion order. Builds of live hosts start as
    // soon as their result arrives, but records are published strictly in
    // result order, and `scanned` moves only after the head's record is out.
    struct Pending {
      uint32_t addr;
      netcore::HostCheck check;
      std::shared_ptr<SweepPool::Build> build;
    };
    std::deque<Pending> pending;
    ByIp by_ip;
    SweepRefusals refusals;
    int64_t handled = 0;
    while (static_cast<uint64_t>(handled) < count) {
      Pending head;
      {
        MutexLock lock(pool->mu);
        const auto absorb = [&]() REQUIRES(pool->mu) {
          while (!pool->results.empty()) {
            netcore::SweepAnswer r = std::move(pool->results.front());
            pool->results.pop_front();
            const bool alive = r.check.alive;
            pending.push_back({r.addr, std::move(r.check), alive ? pool->submit(pool, r.addr, std::move(r.mac)) : nullptr});
          }
        };
        while (pool->results.empty() && pending.empty() && !pool->stop_requested && !_stop) pool->cv.wait(pool->mu);
        absorb();
        if (_stop) {
          // Queued checks never start; checks and builds under way are discarded.
          pool->cancel();
          break;
        }
        head = std::move(pending.front());
        pending.pop_front();
        if (head.check.alive) {
          // Past the stop test this record is published once its build is
          // done. A stop while waiting for it halts the build's network
          // waits, so the build ends soon with what it has; it is given
          // kStopGrace for that, then left out.
          for (absorb(); !head.build->done && !_stop; absorb()) pool->cv.wait(pool->mu);
          if (!head.build->done) {
            const auto until = std::chrono::steady_clock::now() + kStopGrace;
            while (!head.build->done && pool->cv.wait_until(pool->mu, until)) {
            }
            if (!head.build->done) {
              pool->cancel();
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
      MutexLock lock(pool->mu);
      pool->cancel();
    }
    // Who else answers for the live addresses, while the listeners still listen.
    MacsHeard heard;
    if (!_stop) {
      const platform::WaitScope scope({&_stop});
      std::vector<std::string> live;
      for (const auto& [ip, rec] : by_ip) live.push_back(ip);
      heard = macs_heard(live, *pool->reads->read_now(), net_);
    }

    _set_phase("discovery");
    // Wait for each listener in start order, at most 4 s each. A listener that
    // has not finished by then is left out and halted. After a stop none is
    // waited for: those that have finished are merged, the others halted.
    DiscoveryMap answered;
    const size_t finished = listeners.wait(_stop, answered);

    _set_phase("merge");
    if (_observer) _observer("merge", "", static_cast<int64_t>(by_ip.size()));
    _merge(answered, by_ip, range);
    bool routed = true;
    for (const netcore::Span& span : range.spans) routed = routed && net_.route_source(span.first, 9).has_value();
    _commission(answered, by_ip, range, heard, net_.interfaces(), routed, refusals);
    _set_phase("save");
    if (_observer) _observer("finalize", "", static_cast<int64_t>(by_ip.size()));
    coverage.stopped = _stop;
    coverage.scanned = handled;
    coverage.total = static_cast<int64_t>(count);
    coverage.discovery_cut = coverage.stopped && finished < listeners.started();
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
  if (pool) {
    pool->join();
    // No build waits for names any more: the loop answers what is open and ends.
    std::unique_ptr<discovery::HostNamesAsker> names;
    {
      MutexLock lock(pool->mu);
      names = std::move(pool->names);
    }
    names.reset();
  }
  if (sweeper.joinable()) sweeper.join();
  listeners.join();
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
