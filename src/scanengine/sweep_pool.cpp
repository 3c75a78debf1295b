#include "scanengine/sweep_pool.hpp"

#include "netcore/oui.hpp"
#include "netcore/ports.hpp"
#include "platform/platform.hpp"
#include "scanengine/host_naming.hpp"

namespace corvana::scanengine {
namespace {

// A live host's MAC from a fresh read of the neighbour table. On a directly
// connected range the entry made by the liveness check may be gone by now:
// while the sweep keeps hundreds of unresolved entries, the kernel drops
// resolved ones that were not refreshed for a few seconds. An echo request
// resolves the address again, and the read after it finds the entry.
std::string fresh_mac(Network& net, uint32_t addr, const std::string& ip, netcore::ArpReads& reads, bool on_link) {
  constexpr int kResolveTries = 2;
  for (int attempt = 0;; ++attempt) {
    const auto fresh = reads.read_now();
    const auto f = fresh->find(ip);
    if (f != fresh->end()) return f->second;
    if (!on_link || attempt == kResolveTries || platform::current_wait_limits().ended()) return "";
    net.echo(addr);
  }
}

}  // namespace

std::shared_ptr<DeviceRecord> build_record(Network& net, uint32_t addr, const netcore::ArpTable& snapshot,
                                           netcore::ArpReads& reads, bool on_link, const ScanOptions& options,
                                           const std::string& swept_mac) {
  auto rec = std::make_shared<DeviceRecord>();
  const std::string ip = platform::format_ipv4(addr);
  rec->ip = ip;
  // The names question waits on a thread of its own, within this build's
  // stop and time limit, and is joined before the build ends on every path.
  discovery::HostNames heard;
  std::jthread extra;
  if (options.extra_names)
    extra = std::jthread([&net, addr, &heard, limits = platform::current_wait_limits()] {
      const platform::WaitScope scope(limits);
      heard = net.host_names(addr);
    });
  const auto it = snapshot.find(ip);
  if (!swept_mac.empty()) {
    rec->mac = swept_mac;
  } else if (it != snapshot.end() && !it->second.empty()) {
    rec->mac = it->second;
  } else {
    rec->mac = fresh_mac(net, addr, ip, reads, on_link);
  }
  if (options.ports)
    for (uint16_t p : net.open_ports(addr)) rec->ports.push_back(p);
  rec->hostname = net.reverse_name(addr);
  if (extra.joinable()) extra.join();
  apply_host_names(*rec, heard);
  rec->vendor = netcore::oui_lookup(rec->mac);
  add_registry_vendor(*rec);
  rec->ports_str = netcore::ports_str(std::vector<uint16_t>(rec->ports.begin(), rec->ports.end()));
  rec->details = net.probe(addr, rec->ports, options.snmp, options.snmp_community);
  rec->sources = {"scan"};
  return rec;
}

std::thread SweepPool::start(std::shared_ptr<SweepPool> self) { return std::thread(work, std::move(self)); }

void SweepPool::work(std::shared_ptr<SweepPool> self) {
  const platform::WaitScope scope({&self->halted});
  try {
    self->net->sweep(self->range, self->settings, [&self](netcore::SweepAnswer&& a) {
      MutexLock lock(self->mu);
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

std::shared_ptr<SweepPool::Build> SweepPool::submit(std::shared_ptr<SweepPool> self, uint32_t addr, std::string mac) {
  auto b = std::make_shared<Build>();
  b->addr = addr;
  b->mac = std::move(mac);
  build_queue.push_back(b);
  if (static_cast<size_t>(idle_builders) < build_queue.size() && builders.size() < kMaxBuilds)
    builders.emplace_back(build_loop, std::move(self));
  cv.notify_all();
  return b;
}

void SweepPool::cancel() {
  cancelled = true;
  halted = true;
  results.clear();
  build_queue.clear();
  cv.notify_all();
}

void SweepPool::join() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mu);
    cancel();
    threads.swap(builders);
  }
  for (auto& t : threads) t.join();
}

void SweepPool::build_loop(std::shared_ptr<SweepPool> self) {
  self->mu.lock();
  for (;;) {
    ++self->idle_builders;
    while (!self->cancelled && self->build_queue.empty()) self->cv.wait(self->mu);
    --self->idle_builders;
    if (self->cancelled) break;
    auto b = self->build_queue.front();
    self->build_queue.pop_front();
    self->mu.unlock();
    std::shared_ptr<DeviceRecord> rec;
    const platform::WaitLimits limits{&self->halted, Clock::now() + self->budget};
    try {
      const platform::WaitScope scope(limits);
      rec = self->build(b->addr, b->mac);
    } catch (...) {
      rec = nullptr;
    }
    const bool cut = limits.ended();
    self->mu.lock();
    b->rec = std::move(rec);
    b->done = true;
    b->cut_short = cut;
    self->cv.notify_all();
  }
  self->mu.unlock();
}

}  // namespace corvana::scanengine
