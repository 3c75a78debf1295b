// `corvana watch RANGE --every DURATION`: scans of one network back to back
// at an interval, each stored like a scan from the window, until interrupted.
//
// One watcher per network: a watcher holds the lock file of its network in
// the data directory for as long as it runs, and a second one refuses to
// start. A scan that fails (its result cannot be stored, for example) is
// reported on standard error and the next run comes at its time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/scan_command.hpp"
#include "platform/file_lock.hpp"
#include "scanengine/engine.hpp"
#include "util/json.hpp"

namespace corvana::app {

// The shortest interval a watcher takes.
inline constexpr int64_t kShortestWatchSeconds = 60;

// A duration such as "90s", "15m", "1h", "1h30m" or "2d": one or more groups
// of digits, each followed by its unit (s, m, h, d), at most 366 days in all.
// Gives the seconds; nothing with *error set ("Neispravan razmak: ... (npr.
// 15m, 1h, 1h30m)") when the text does not parse, or ("Razmak mora biti
// najmanje 1 minuta") below kShortestWatchSeconds. Pure.
std::optional<int64_t> parse_watch_interval(std::string_view text, std::string* error);

struct WatchCommandOptions {
  ScanCommandOptions scan;  // its range, scan flags; `json` is not used
  std::string every;
};

// The lock file of a network's watcher, in the data directory.
std::string watch_lock_path(const std::string& network);

// Runs the watcher until an interrupt or termination request; each step is
// logged on standard output (a failure on standard error too), as a time
// stamp and a line such as "stored the scan of N: ..." and "next run at T". 0 after an interrupt; 2 for a range or an
// interval that is not valid; 1 when another watcher of the network runs
// ("corvana watch: the network N is already watched by another corvana
// watch") or the lock cannot be taken.
int run_watch_command(const WatchCommandOptions& opts);

// A local time stamp ("%Y-%m-%d %H:%M:%S") that many seconds from now.
std::string clock_text(std::chrono::seconds from_now);

// What a watcher's schedule asks of its owner: whether to stop (looked at
// every second, and while a scan runs, which is then stopped), where its log
// lines go (with whether the line tells of a failure), and, when set, the
// time of the next run each time one is fixed.
struct WatchHooks {
  std::function<bool()> stopped;
  std::function<void(const std::string& line, bool failure)> log;
  std::function<void(const std::string& when)> next_run;
};

// The schedule: scans of `network` with `options` on `engine`, each begun
// `interval` after the one before (at once after one that took longer), the
// webhooks' due deliveries sent every 30 s between them, until `stopped`. A
// scan that does not start (another scan of the engine runs) or fails is
// logged, and the next comes at its time.
void watch_loop(scanengine::ScanEngine& engine, const std::string& network, const Json& options,
                std::chrono::seconds interval, const WatchHooks& hooks);

// "Watch this network" of the window and the serve mode: the schedule of
// `corvana watch` on the program's own engine, on a thread of its own, for
// one network at a time, holding the network's watch lock as `corvana watch`
// does (so that the two never watch one network at once).
//
// Any thread.
class NetworkWatcher {
 public:
  explicit NetworkWatcher(scanengine::ScanEngine& engine);
  ~NetworkWatcher();  // stops the watch (and a scan of it that runs)
  NetworkWatcher(const NetworkWatcher&) = delete;
  NetworkWatcher& operator=(const NetworkWatcher&) = delete;

  // Watches the network (a watch of another network is stopped first):
  // {"ok": true}; {"ok": false, "error"} for an interval or a range that is
  // not valid (parse_watch_interval's texts, "Neispravan raspon (npr.
  // 192.168.1.0/24)") or a network that another watcher holds ("Mrezu N vec
  // prati drugi corvana watch"). The first scan starts at once.
  Json start(const std::string& network, const std::string& every, const Json& options);
  // Ends the watch, waiting for its thread (within about a second): {"ok": true}.
  Json stop();
  // {"watching", "network", "every", "next": the next run's time stamp ("" before
  // the first run has ended), "last": the newest log line}.
  Json state();

 private:
  void end_watch();  // with control_ held

  scanengine::ScanEngine& engine_;
  std::mutex control_;  // orders start and stop; the thread is theirs
  std::thread thread_;
  std::mutex mu_;  // guards what follows but ending_
  std::unique_ptr<platform::FileLock> lock_;
  std::string network_, every_, next_, last_;
  std::atomic<bool> ending_{false};
};

}  // namespace corvana::app
