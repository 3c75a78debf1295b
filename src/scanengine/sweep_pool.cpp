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
                                           const std::string& swept_mac, HeardNames* heard) {
  auto rec = std::make_shared<DeviceRecord>();
  const std::string ip = platform::format_ipv4(addr);
  rec->ip = ip;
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
  // The names loop asked when the host was found; its wait (0.7 s from the
  // question) has mostly passed by now.
  apply_host_names(*rec, heard && options.extra_names ? heard->wait() : discovery::HostNames{});
  rec->vendor = netcore::oui_lookup(rec->mac);
  add_registry_vendor(*rec);
  rec->ports_str = netcore::ports_str(std::vector<uint16_t>(rec->ports.begin(), rec->ports.end()));
  rec->details = net.probe(addr, rec->ports, options.snmp, options.snmp_community);
  rec->sources = {"scan"};
  return rec;
}

void HeardNames::give(const discovery::HostNames& names) {
  MutexLock lock(mu_);
  if (given_) return;
  names_ = names;
  given_ = true;
  cv_.notify_all();
}

discovery::HostNames HeardNames::wait() {
  const platform::WaitLimits limits = platform::current_wait_limits();
  MutexLock lock(mu_);
  // In slices, to see a stop soon.
  while (!given_ && !limits.ended())
    cv_.wait_until(mu_, limits.cap(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  return given_ ? names_ : discovery::HostNames{};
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
  if (names) {
    // A datagram or two to a non-blocking socket: no wait under the lock.
    b->names = std::make_shared<HeardNames>();
    names->ask(addr, [heard = b->names](const discovery::HostNames& h) { heard->give(h); });
  }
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
      rec = self->build(b->addr, b->mac, b->names.get());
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
