/*
 * Runs scans of one network on a fixed schedule, for the `corvana watch` command and for
 * NetworkWatcher's thread alike. watch_loop holds the schedule and reaches its owner only through
 * WatchHooks: it polls stopped, sends each step to log and, when next_run is set, passes it the
 * next start time. run_watch_command checks its arguments, creates the engine, takes the network's
 * lock file and runs watch_loop on the calling thread until an interrupt. NetworkWatcher runs the
 * same loop on a thread of its own, keeps the lock in lock_ and copies the hooks' output into
 * fields that state reads under mu_.
 */
#include "app/watch.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <iostream>
#include <thread>

#include "app/notifications.hpp"
#include "app/webhooks.hpp"
#include "netcore/range.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace {

using Clock = std::chrono::steady_clock;

// The watcher's log: one stamped line per step on standard output, and a
// failure on standard error too.
void log_line(const std::string& text, bool failure = false) {
  // The line is built once so that standard output and standard error get identical text; each
  // write is flushed so the line shows at once even when the output goes to a file or pipe.
  const std::string line = scanengine::store::_now() + " " + text + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (failure) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

// How often the outbox of the alert webhooks is looked at between runs.
constexpr auto kDeliveryEvery = std::chrono::seconds(30);

// Sleeps until `when` in slices of a second, so that a stop ends the wait
// soon, sending the webhooks' due deliveries now and then; false when stopped.
bool sleep_until(Clock::time_point when, const std::function<bool()>& stopped) {
  // The first delivery round comes kDeliveryEvery after the call, so a wait shorter than 30 s
  // sends nothing.
  Clock::time_point deliver = Clock::now() + kDeliveryEvery;
  while (Clock::now() < when) {
    if (stopped()) return false;
    if (Clock::now() >= deliver) {
      deliver_webhooks();
      deliver = Clock::now() + kDeliveryEvery;
    }
    // Each slice lasts at most a second and the last only what is left, so a stop is noticed
    // within about a second of being asked.
    std::this_thread::sleep_for(std::min<Clock::duration>(when - Clock::now(), std::chrono::seconds(1)));
  }
  return !stopped();
}

}  // namespace

std::string clock_text(std::chrono::seconds from_now) {
  const std::time_t t = std::time(nullptr) + from_now.count();
  return scanengine::store::format_timestamp(platform::local_time_at(static_cast<int64_t>(t)).tm);
}

std::optional<int64_t> parse_watch_interval(std::string_view text, std::string* error) {
  const auto bad = [&] {
    *error = "Neispravan razmak: " + std::string(text) + " (npr. 15m, 1h, 1h30m)";
    return std::nullopt;
  };
  constexpr int64_t kLongest = 366 * 86400;
  int64_t total = 0;
  size_t i = 0;
  if (text.empty()) return bad();
  while (i < text.size()) {
    int64_t n = 0;
    const size_t digits_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      n = n * 10 + (text[i] - '0');
      // Checking after every digit keeps n at most 31,622,400 (366 days in seconds), so n * unit
      // stays below about 2.8e12 and cannot overflow int64_t.
      if (n > kLongest) return bad();
      ++i;
    }
    // A group needs digits followed by a unit: "m" has no digits and "90" ends without a unit, so
    // both are refused.
    if (i == digits_from || i == text.size()) return bad();
    int64_t unit = 0;
    switch (text[i]) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: return bad();
    }
    ++i;
    // Groups add up in any order and may repeat: "1h30m" gives 3600 + 1800 = 5400, and "30m30m"
    // gives 3600.
    total += n * unit;
    if (total > kLongest) return bad();
  }
  if (total < kShortestWatchSeconds) {
    *error = "Razmak mora biti najmanje 1 minuta";
    return std::nullopt;
  }
  return total;
}

std::string watch_lock_path(const std::string& network) {
  std::string name;
  for (char c : network) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '_';
    if (name.size() == 64) break;
  }
  return utf8_of(path_from_utf8(scanengine::store::data_dir()) / path_from_utf8("Corvana_watch-" + name + ".lock"));
}

void watch_loop(scanengine::ScanEngine& engine, const std::string& network, const Json& options,
                std::chrono::seconds interval, const WatchHooks& hooks) {
  // next starts at the loop's entry and grows by interval before each run, so the first scan
  // begins at once and later ones are spaced start to start: with 15m and a 2-minute scan the wait
  // is 13 minutes.
  for (Clock::time_point next = Clock::now();;) {
    const Clock::time_point began = Clock::now();
    next += interval;
    const Json started = engine.start(network, options);
    if (!started.value("ok", false)) {
      hooks.log("the scan of " + network + " did not start: " + started.value("error", std::string("?")), true);
    } else {
      scanengine::ScanState s;
      bool stopped = false;
      // Polls every 200 ms until the engine reports no running scan; a stop asks the engine only
      // once, and polling goes on so the final counts and failure are read after the scan has
      // really ended.
      for (;;) {
        s = engine.counts();  // the log line needs the counts only
        if (!s.running) break;
        if (!stopped && hooks.stopped()) {
          engine.stop();
          stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      const std::string failure = engine.last_failure();
      const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
      char took[32];
      std::snprintf(took, sizeof took, "%.1f s", seconds);
      if (failure.empty())
        hooks.log("stored the scan of " + network + ": " + std::to_string(s.found) + " uredaja, " +
                      std::to_string(s.scanned) + "/" + std::to_string(s.total) + " adresa, " + took,
                  false);
      else
        hooks.log("the scan of " + network + " failed: " + failure, true);
    }
    if (hooks.stopped()) break;
    // A run that took longer than the interval is followed at once.
    if (next < Clock::now()) next = Clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(next - Clock::now());
    if (hooks.next_run) hooks.next_run(clock_text(wait));
    hooks.log("next run at " + clock_text(wait), false);
    if (!sleep_until(next, hooks.stopped)) break;
  }
}

int run_watch_command(const WatchCommandOptions& opts) {
  std::string error;
  const auto every = parse_watch_interval(opts.every, &error);
  if (!every) {
    std::cerr << error << "\nRun with --help for more information.\n";
    return 2;
  }
  const std::string network = strip(opts.scan.range);
  if (!netcore::parse_range(network)) {
    std::cerr << "Neispravan raspon (npr. 192.168.1.0/24)\n";
    return 2;
  }
  auto follow_up = std::make_shared<RunFollowUp>();
  scanengine::ScanEngine engine;  // creates the tables, or throws with the reason
  // The callback holds its own shared_ptr copy, so the RunFollowUp lives as long as the callback
  // does.
  engine.on_run_stored = [follow_up](int64_t run) { follow_up->post(run); };
  bool held = false;
  // The lock is taken only once the engine exists and stays held in lock until this function
  // returns; held tells a lock owned by another watcher apart from any other failure.
  const auto lock = platform::try_lock_file(watch_lock_path(network), &held, &error);
  if (!lock) {
    if (held)
      std::cerr << "corvana watch: the network " << network << " is already watched by another corvana watch\n";
    else
      std::cerr << "corvana watch: cannot take the watch lock: " << error << "\n";
    return 1;
  }
  // Set up before the loop so that platform::interrupted, which hooks.stopped polls, can report
  // the interrupt.
  platform::catch_interrupts();
  log_line("watching " + network + " every " + opts.every);
  WatchHooks hooks;
  hooks.stopped = [] { return platform::interrupted(); };
  hooks.log = [](const std::string& text, bool failure) { log_line(text, failure); };
  watch_loop(engine, network, scan_options_json(opts.scan), std::chrono::seconds(*every), hooks);
  log_line("stopped watching " + network);
  return 0;
}

// ---- NetworkWatcher ----------------------------------------------------------------

NetworkWatcher::NetworkWatcher(scanengine::ScanEngine& engine) : engine_(engine) {}

NetworkWatcher::~NetworkWatcher() { stop(); }

// ending_ is set before the join so the thread's stopped hook sees it; the join happens without
// mu_ held, because the thread's log and next_run hooks take mu_ and the two would wait on each
// other.
void NetworkWatcher::end_watch() {
  ending_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(mu_);
  lock_.reset();
  network_.clear();
  next_.clear();
}

// Input is checked before control_ is taken, so a bad request leaves a running watch untouched.
Json NetworkWatcher::start(const std::string& range, const std::string& every, const Json& options) {
  std::string error;
  const auto seconds = parse_watch_interval(every, &error);
  if (!seconds) return {{"ok", false}, {"error", error}};
  const std::string network = strip(range);
  if (!netcore::parse_range(network)) return {{"ok", false}, {"error", "Neispravan raspon (npr. 192.168.1.0/24)"}};
  std::lock_guard<std::mutex> control(control_);
  // The running watch ends before the new lock is tried, even for the same network; if the lock
  // then fails, the old watch stays ended and state reports nothing watched.
  end_watch();
  bool held = false;
  auto lock = platform::try_lock_file(watch_lock_path(network), &held, &error);
  if (!lock)
    return {{"ok", false},
            {"error", held ? "Mrezu " + network + " vec prati drugi corvana watch" : "Zakljucavanje nije uspjelo: " + error}};
  std::lock_guard<std::mutex> guard(mu_);
  lock_ = std::move(lock);
  network_ = network;
  every_ = every;
  next_.clear();
  last_.clear();
  ending_ = false;
  // The thread gets its own copies of network and options; through this it reaches only engine_,
  // ending_, mu_, last_ and next_.
  thread_ = std::thread([this, network, options, interval = std::chrono::seconds(*seconds)] {
    WatchHooks hooks;
    hooks.stopped = [this] { return ending_.load(); };
    hooks.log = [this](const std::string& text, bool failure) {
      log_line(text, failure);
      std::lock_guard<std::mutex> g(mu_);
      last_ = text;
    };
    hooks.next_run = [this](const std::string& when) {
      std::lock_guard<std::mutex> g(mu_);
      next_ = when;
    };
    watch_loop(engine_, network, options, interval, hooks);
  });
  return {{"ok", true}};
}

Json NetworkWatcher::stop() {
  std::lock_guard<std::mutex> control(control_);
  end_watch();
  return {{"ok", true}};
}

Json NetworkWatcher::state() {
  std::lock_guard<std::mutex> guard(mu_);
  return {{"watching", !network_.empty()}, {"network", network_}, {"every", every_}, {"next", next_}, {"last", last_}};
}

}  // namespace corvana::app
