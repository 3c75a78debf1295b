#include "netcore/sweep.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace corvana::netcore {
namespace {

using Clock = std::chrono::steady_clock;

// Checks run on up to 128 threads, each pulling the next address when it is
// free, so memory does not grow with the range and a stop takes effect at once.
constexpr uint64_t kThreads = 128;

// On a directly connected range every check makes a neighbour entry that
// stays unresolved for about 3 s when nobody answers. The kernel's table
// holds about a thousand, so new checks are paced to keep the entries of
// unanswered addresses well below that.
constexpr size_t kNeighbourBudget = 640;
constexpr std::chrono::milliseconds kNeighbourLife{3500};

struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  const Range* range = nullptr;
  SweepSettings settings;
  platform::WaitLimits limits;
  uint64_t next = 0;           // guarded by mu
  size_t span = 0;             // guarded by mu: the span of `next`
  uint64_t in_span = 0;        // guarded by mu: its index there
  bool cancelled = false;      // guarded by mu
  Clock::time_point next_start = Clock::now();  // guarded by mu: the rate's next slot
  std::deque<Clock::time_point> recent_starts;  // guarded by mu
  std::deque<SweepAnswer> answers;              // guarded by mu

  // Takes the next address, waiting for the rate and the neighbour budget;
  // false when cancelled or every address is taken. Called with mu held.
  bool take(std::unique_lock<std::mutex>& lock, uint32_t& addr) {
    const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.rate));
    for (;;) {
      if (cancelled || next >= range->count || limits.ended()) return false;
      const auto now = Clock::now();
      if (now < next_start) {
        cv.wait_until(lock, std::min(next_start, now + std::chrono::milliseconds(50)));
        continue;
      }
      if (settings.how.on_link) {
        while (!recent_starts.empty() && now - recent_starts.front() > kNeighbourLife) recent_starts.pop_front();
        if (recent_starts.size() >= kNeighbourBudget) {
          cv.wait_until(lock, std::min(recent_starts.front() + kNeighbourLife, now + std::chrono::milliseconds(50)));
          continue;
        }
        recent_starts.push_back(now);
      }
      next_start = std::max(next_start + gap, now - std::chrono::milliseconds(100));
      break;
    }
    while (in_span >= range->spans[span].count) {
      ++span;
      in_span = 0;
    }
    addr = static_cast<uint32_t>(range->spans[span].first + in_span++);
    ++next;
    return true;
  }

  void work() {
    const platform::WaitScope scope(limits);
    for (;;) {
      uint32_t addr;
      {
        std::unique_lock<std::mutex> lock(mu);
        if (!take(lock, addr)) return;
      }
      SweepAnswer a;
      a.addr = addr;
      try {
        a.check = check_host(platform::format_ipv4(addr), settings.how);
      } catch (...) {
        a.check = {};
      }
      std::lock_guard<std::mutex> lock(mu);
      if (cancelled) return;
      answers.push_back(std::move(a));
      cv.notify_all();
    }
  }
};

}  // namespace

void sweep(const Range& range, const SweepSettings& settings, const std::function<bool(SweepAnswer&&)>& on_answer) {
  Shared shared;
  shared.range = &range;
  shared.settings = settings;
  shared.settings.rate = std::clamp(settings.rate, kMinSweepRate, kMaxSweepRate);
  shared.limits = platform::current_wait_limits();
  std::vector<std::thread> threads;
  const uint64_t n = std::min(kThreads, range.count);
  threads.reserve(n);
  for (uint64_t i = 0; i < n; ++i) threads.emplace_back([&shared] { shared.work(); });
  uint64_t handed = 0;
  {
    std::unique_lock<std::mutex> lock(shared.mu);
    while (handed < range.count) {
      shared.cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return !shared.answers.empty(); });
      if (shared.limits.ended()) break;
      bool go_on = true;
      while (!shared.answers.empty() && go_on) {
        SweepAnswer a = std::move(shared.answers.front());
        shared.answers.pop_front();
        lock.unlock();
        ++handed;
        go_on = on_answer(std::move(a));
        lock.lock();
      }
      if (!go_on) break;
    }
    shared.cancelled = true;
    shared.cv.notify_all();
  }
  for (auto& t : threads) t.join();
}

}  // namespace corvana::netcore
