/*
 * Stands in for the scan engine's network layer, answering from hosts scripted by IP address and
 * counting each question by step and address. Every wait inside it goes through wait_until, so it
 * ends when the calling thread's wait limits end, which lets a stop cut short sweeps, name
 * lookups, listeners and name questions. All scripts, counters and peaks share the one mutex mu_.
 * The names loop keeps a mutex of its own, and the code never holds that mutex and mu_ at the same
 * time.
 */
#include "support/fake_network.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace corvana::testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `until` (forever for the maximum) or until the calling thread's
// wait limits end, looking every 5 ms; false when the limits ended it.
bool wait_until(Clock::time_point until) {
  for (;;) {
    const auto limits = platform::current_wait_limits();
    if (limits.ended()) return false;
    const auto now = Clock::now();
    if (now >= until) return true;
    // Sleeping at most 5 ms at a time bounds how late an ended limit is noticed. With the maximum
    // as `until`, only the limits can end the loop.
    std::this_thread::sleep_until(std::min(until, now + std::chrono::milliseconds(5)));
  }
}

}  // namespace

void FakeNetwork::script(const std::string& ip, Host host) {
  std::lock_guard<std::mutex> lock(mu_);
  // A second script for the same address replaces the first.
  hosts_[ip] = std::move(host);
}

void FakeNetwork::listener(const std::string& source, scanengine::SourceAnswers answers, ms after, bool stall) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.push_back({source, std::move(answers), after, stall});
}

int FakeNetwork::asked(const std::string& step, const std::string& ip) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = asked_.find({step, ip});
  // A step and address never asked reads as 0, not as an error.
  return it == asked_.end() ? 0 : it->second;
}

int FakeNetwork::peak_builds() const {
  std::lock_guard<std::mutex> lock(mu_);
  return peak_builds_;
}

std::vector<std::string> FakeNetwork::builds_ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

FakeNetwork::Host FakeNetwork::host_of(const std::string& ip) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = hosts_.find(ip);
  if (it != hosts_.end()) return it->second;
  Host silent;
  // An unscripted address acts as a silent host, with only alive cleared from the defaults.
  silent.alive = false;
  return silent;
}

void FakeNetwork::count(const std::string& step, const std::string& ip) {
  std::lock_guard<std::mutex> lock(mu_);
  ++asked_[{step, ip}];
}

void FakeNetwork::sweep(const netcore::Range& range, const netcore::SweepSettings&,
                        const std::function<bool(netcore::SweepAnswer&&)>& on_answer) {
  const auto began = Clock::now();
  struct Due {
    ms after;
    uint32_t addr;
    Host host;
  };
  std::vector<Due> due;
  for (const netcore::Span& span : range.spans)
    for (uint64_t i = 0; i < span.count; ++i) {
      const auto addr = static_cast<uint32_t>(span.first + i);
      Host h = host_of(platform::format_ipv4(addr));
      // Every address in the range gets an answer, including silent ones whose answer has alive
      // false. `after` is copied out because `h` is moved in the same initialiser.
      due.push_back({h.answer_after, addr, std::move(h)});
    }
  // A stable sort keeps equal delays in address order. For example, .2 and .3 both at 0 ms are
  // delivered as .2 then .3, before a .1 scripted at 10 ms.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.after < b.after; });
  // A stalled sweep never begins answering and returns only when the limits end.
  if (!wait_until(stall_sweep ? Clock::time_point::max() : began + sweep_delay)) return;
  for (Due& d : due) {
    // Each delay is measured from the sweep's start plus sweep_delay, not from the previous
    // answer. This means total time is the largest delay, not the sum.
    if (!wait_until(began + sweep_delay + d.after)) return;
    count("sweep", platform::format_ipv4(d.addr));
    netcore::SweepAnswer a;
    a.addr = d.addr;
    a.check.alive = d.host.alive;
    a.check.rtt_ms = d.host.rtt_ms;
    // A false return from the engine ends the sweep with the remaining answers undelivered.
    if (!on_answer(std::move(a))) return;
  }
}

netcore::ArpTable FakeNetwork::neighbours() {
  std::lock_guard<std::mutex> lock(mu_);
  netcore::ArpTable table;
  for (const auto& [ip, h] : hosts_)
    if (h.alive && !h.mac.empty()) table[ip] = h.mac;
  return table;
}

std::vector<uint16_t> FakeNetwork::open_ports(uint32_t addr) {
  const std::string ip = platform::format_ipv4(addr);
  count("ports", ip);
  return host_of(ip).ports;
}

std::string FakeNetwork::reverse_name(uint32_t addr) {
  const std::string ip = platform::format_ipv4(addr);
  count("name", ip);
  const Host h = host_of(ip);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // building_ counts lookups in progress at the same time. The peak lets tests bound how many
    // records are built in parallel.
    peak_builds_ = std::max(peak_builds_, ++building_);
  }
  const bool answered = wait_until(h.stall ? Clock::time_point::max() : Clock::now() + h.build_time);
  std::lock_guard<std::mutex> lock(mu_);
  --building_;
  // The address is recorded whether the lookup finished or was cut off. A cut-off lookup returns
  // no name.
  ended_.push_back(ip);
  return answered ? h.name : "";
}

// The fake's names loop: one thread that answers each question at its
// scripted time (a silent host's when names_wait has passed, with nothing),
// in the order those times come, whatever the order of the questions.
class FakeNamesLoop final : public discovery::HostNamesAsker {
 public:
  explicit FakeNamesLoop(FakeNetwork& net) : net_(net), thread_([this] { run(); }) {}
  ~FakeNamesLoop() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      halt_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void ask(uint32_t addr, Answer answer) override {
    const std::string ip = platform::format_ipv4(addr);
    net_.count("names", ip);
    const FakeNetwork::Host h = net_.host_of(ip);
    const auto now = Clock::now();
    Open q{ip, h.names_silent ? discovery::HostNames{} : h.names,
           now + std::min(h.names_silent ? net_.names_wait : h.names_after, net_.names_wait), std::move(answer)};
    {
      std::lock_guard<std::mutex> lock(net_.mu_);
      net_.peak_names_open_ = std::max(net_.peak_names_open_, ++net_.names_open_);
    }
    std::lock_guard<std::mutex> lock(mu_);
    open_.push_back(std::move(q));
    cv_.notify_all();
  }

 private:
  struct Open {
    std::string ip;
    discovery::HostNames names;
    Clock::time_point due;
    Answer answer;
  };
  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (open_.empty()) {
        // Only when no questions are left does a halt end the thread. The destructor's join
        // therefore waits until every open question has been answered.
        if (halt_) return;
        cv_.wait(lock);
        continue;
      }
      const auto next = std::min_element(open_.begin(), open_.end(), [](const Open& a, const Open& b) { return a.due < b.due; });
      // Once halted, the earliest remaining questions are answered without waiting for their due
      // time.
      if (!halt_ && Clock::now() < next->due) {
        const Clock::time_point due = next->due;  // a question asked meanwhile may move the list
        cv_.wait_until(lock, due);
        continue;
      }
      Open q = std::move(*next);
      open_.erase(next);
      const bool cut = halt_ && Clock::now() < q.due;
      // The loop's lock is released before taking net_.mu_ and calling the answer. This keeps the
      // two locks apart and lets the callback ask again without deadlock.
      lock.unlock();
      {
        std::lock_guard<std::mutex> net_lock(net_.mu_);
        --net_.names_open_;
        net_.names_answered_.push_back(q.ip);
      }
      // At a halt, what was heard so far: nothing.
      q.answer(cut ? discovery::HostNames{} : q.names);
      lock.lock();
    }
  }
  FakeNetwork& net_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool halt_ = false;
  std::vector<Open> open_;
  std::thread thread_;
};

std::unique_ptr<discovery::HostNamesAsker> FakeNetwork::host_names_loop() {
  return std::make_unique<FakeNamesLoop>(*this);
}

int FakeNetwork::peak_names_open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return peak_names_open_;
}

std::vector<std::string> FakeNetwork::names_answered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return names_answered_;
}

std::string FakeNetwork::probe(uint32_t addr, const std::vector<int>&, bool, const std::string&) {
  const std::string ip = platform::format_ipv4(addr);
  count("probe", ip);
  // Once the limits end, probing returns no details but has still been counted.
  if (platform::current_wait_limits().ended()) return "";
  return host_of(ip).details;
}

bool FakeNetwork::echo(uint32_t addr) {
  const std::string ip = platform::format_ipv4(addr);
  count("echo", ip);
  return host_of(ip).alive;
}

std::vector<scanengine::Listener> FakeNetwork::listeners(const scanengine::ScanOptions&) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<scanengine::Listener> out;
  for (const Script& s : listeners_)
    out.push_back({s.source, [s](double) {
                     const bool done = wait_until(s.stall ? Clock::time_point::max() : Clock::now() + s.after);
                     // A listener cut off by the limits reports no answers rather than part of
                     // them.
                     return done ? s.answers : scanengine::SourceAnswers{};
                   }});
  return out;
}

std::optional<std::map<uint32_t, std::vector<std::string>>> FakeNetwork::arp_answers(
    const std::vector<uint32_t>& addrs, double) {
  std::map<uint32_t, std::vector<std::string>> out;
  for (uint32_t addr : addrs) {
    const std::string ip = platform::format_ipv4(addr);
    count("arp", ip);
    const Host h = host_of(ip);
    if (h.alive && !h.mac.empty()) out[addr].push_back(h.mac);
  }
  // The result is never empty as an optional. Addresses with no live host and no MAC are simply
  // absent from the map.
  return out;
}

}  // namespace corvana::testing_support
