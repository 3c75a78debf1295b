// `corvana watch RANGE --every DURATION`: scans of one network back to back
// at an interval, each stored like a scan from the window, until interrupted.
//
// One watcher per network: a watcher holds the lock file of its network in
// the data directory for as long as it runs, and a second one refuses to
// start. A scan that fails (its result cannot be stored, for example) is
// reported on standard error and the next run comes at its time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/scan_command.hpp"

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

}  // namespace corvana::app
