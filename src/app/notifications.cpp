/*
 * Turns a stored run's alerts into one desktop notification and runs each run's follow-up work on
 * a background thread. notify_run loads the run and checks whether the network has switched the
 * desktop channel off. It keeps only this run's alerts and passes notification_text's title and
 * body to the platform. RunFollowUp keeps a queue of run ids guarded by mu_: post appends an id
 * and wakes the worker, and loop takes ids in order and does the work outside the lock. The
 * destructor sets ending_, after which the worker takes no more queued runs.
 */
#include "app/notifications.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/central_command.hpp"
#include "app/webhooks.hpp"
#include "platform/notify.hpp"

namespace corvana::app {

namespace store = scanengine::store;

NotificationText notification_text(const std::string& net, const std::vector<store::AlertRecord>& alerts) {
  constexpr size_t kLines = 5;
  const size_t n = alerts.size();
  NotificationText t;
  // The singular form goes with counts ending in 1 except those ending in 11: 21 gives the
  // singular, while 11 and 3 give the plural.
  t.title = "Corvana: " + std::to_string(n) + (n % 10 == 1 && n % 100 != 11 ? " upozorenje" : " upozorenja") +
            " na mrezi " + net;
  for (size_t i = 0; i < n && i < kLines; ++i) t.body += (i ? "\n" : "") + alerts[i].message;
  // For example, 8 alerts give five message lines followed by "... i jos 3".
  if (n > kLines) t.body += "\n... i jos " + std::to_string(n - kLines);
  return t;
}

uint32_t notify_run(int64_t run) {
  const auto record = store::get_run(run);
  if (!record) return 0;
  const auto off = store::alerts_off(record->net);
  if (std::find(off.begin(), off.end(), kDesktopChannel) != off.end()) return 0;
  std::vector<store::AlertRecord> alerts;
  // Filters the network's alerts, fetched with a limit of 200, down to those of this run.
  for (auto& a : store::get_alerts(record->net, 200))
    if (a.run == run) alerts.push_back(std::move(a));
  if (alerts.empty()) return 0;
  std::reverse(alerts.begin(), alerts.end());  // in the order they were stored
  const NotificationText text = notification_text(record->net, alerts);
  std::string error;
  const auto id = platform::show_notification(text.title, text.body, &error);
  if (!id) {
    // The flag is static and atomic, so it is shared by every call on every thread; exchange
    // returns false only once, so the message is printed once per process.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      std::fprintf(stderr, "corvana: desktop notifications are not available: %s\n", error.c_str());
    return 0;
  }
  return *id;
}

// thread_ is declared last, so it starts only after mu_, wake_, runs_ and ending_ exist, which
// loop uses at once.
RunFollowUp::RunFollowUp() : thread_([this] { loop(); }) {}

RunFollowUp::~RunFollowUp() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // ending_ is set under the lock so the worker's wait predicate cannot miss it; join then waits
    // for any run under way.
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RunFollowUp::post(int64_t run) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    runs_.push_back(run);
  }
  wake_.notify_all();
}

void RunFollowUp::loop() {
  for (;;) {
    int64_t run = 0;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate guards against spurious wakeups; ending_ is checked before the queue, so
      // runs still queued at shutdown are dropped.
      wake_.wait(lock, [&] { return ending_ || !runs_.empty(); });
      if (ending_) return;
      run = runs_.front();
      runs_.pop_front();
    }
    // Each run has its own try block, so one failing step never stops the thread; a throw in
    // notify_run skips that run's webhooks and push.
    try {
      notify_run(run);
      deliver_webhooks();
      if (auto pushed = push_after_scan()) {
        std::FILE* to = pushed->failed ? stderr : stdout;
        std::fprintf(to, "%s %s\n", store::_now().c_str(), pushed->line.c_str());
        std::fflush(to);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvana: after the run %lld: %s\n", static_cast<long long>(run), e.what());
    }
  }
}

}  // namespace corvana::app
