// Presence that tolerates sleepers, and the alerts of a new run.
//
// A device counts as gone only once it has missed `runs` consecutive runs of
// its network and at least `minutes` have passed since the run that last saw
// it: a phone asleep through one scan is not gone. (The inventory's `online`
// column and the DEVICE_OFFLINE event keep their own rule: one missed scan.)
//
// Both functions are pure. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scanengine/store/runs.hpp"

namespace corvana::scanengine {

struct PresenceRule {
  int64_t runs = 2;
  int64_t minutes = 30;
};

enum class Presence { kSeen, kMissed, kGone };

// "seen", "missed" or "gone".
const char* presence_name(Presence p);

// One kept run as presence reads it: when it began (seconds since the epoch)
// and the keys of the devices it found.
struct RunKeys {
  int64_t id = 0;
  int64_t started = 0;
  std::unordered_set<std::string> keys;
};

// The device's presence after the runs `newest_first` (the newest first) at
// time `now`. A device that none of the runs saw has missed all of them,
// since the oldest began.
Presence presence_of(const std::string& key, const std::vector<RunKeys>& newest_first, const PresenceRule& rule,
                     int64_t now);

// The device's presence after each run of `oldest_first` (when the run
// began, and whether it saw the device), each as presence_of gives it over
// that run and the runs before it, at the time the run began.
std::vector<Presence> presence_timeline(const std::vector<std::pair<int64_t, bool>>& oldest_first,
                                        const PresenceRule& rule);

// One alert: `kind` is "new_device" (a key never seen on the network before),
// "gone" (by the tolerant rule, once), "back" (seen again after it was gone),
// "conflict" (an address now held by another MAC: a replacement or a
// conflict), "new_port" (a port open that the run before did not find) or
// "type_change"; `message` is the readable line (system text).
struct Alert {
  std::string kind, key, ip, mac, message;
  bool operator==(const Alert&) const = default;
};

// The alert kinds in the order above.
const std::vector<std::string>& alert_kinds();

// The alerts of run `now` (begun at `now_started`) after the earlier runs
// `before` (newest first, each with its devices in `before_devices`, the same
// order). `known_keys` holds every key the network's inventory had before
// this run; when it is empty and there is no earlier run, the run is the
// network's first and gives no "new_device" alerts (everything is new).
std::vector<Alert> run_alerts(const std::vector<store::RunDevice>& now, int64_t now_started,
                              const std::vector<RunKeys>& before,
                              const std::vector<std::vector<store::RunDevice>>& before_devices,
                              const std::unordered_set<std::string>& known_keys, const PresenceRule& rule);

}  // namespace corvana::scanengine
