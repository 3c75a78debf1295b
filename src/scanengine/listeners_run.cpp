#include "scanengine/listeners_run.hpp"

#include <algorithm>
#include <chrono>

#include "platform/platform.hpp"

namespace corvana::scanengine {

void ListenerRuns::start(std::vector<Listener> listeners, double seconds) {
  for (Listener& l : listeners) {
    auto run = std::make_shared<Run>();
    run->source = l.source;
    runs_.push_back(run);
    threads_.emplace_back([answers = answers_, run, l = std::move(l), seconds] {
      const platform::WaitScope scope({&run->halt});
      SourceAnswers got;
      try {
        got = l.routine(seconds);
      } catch (...) {
        got = SourceAnswers{};
      }
      {
        std::lock_guard<std::mutex> lock(answers->mu);
        answers->by_source[l.source] = std::move(got);
      }
      MutexLock lock(run->mu);
      run->done = true;
      run->cv.notify_all();
    });
  }
}

size_t ListenerRuns::wait(const std::atomic<bool>& stop, DiscoveryMap& answered, double join_seconds) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> finished;
  for (const auto& run : runs_) {
    MutexLock lock(run->mu);
    // In slices, so that a stop during the wait is seen.
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(join_seconds));
    while (!run->done && !stop && Clock::now() < until)
      run->cv.wait_until(run->mu, std::min(until, Clock::now() + std::chrono::milliseconds(50)));
    if (run->done)
      finished.push_back(run->source);
    else
      run->halt = true;
  }
  std::lock_guard<std::mutex> lock(answers_->mu);
  std::lock_guard<std::mutex> out(answered.mu);
  for (const std::string& source : finished) {
    const auto it = answers_->by_source.find(source);
    if (it != answers_->by_source.end()) answered.by_source[source] = it->second;
  }
  return finished.size();
}

void ListenerRuns::join() {
  for (const auto& run : runs_) run->halt = true;
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace corvana::scanengine
