/*
 * Decides whether a device is seen, missed or gone from the key sets of recent runs, either once
 * or as a timeline, and builds the alerts of a new run. run_alerts puts the new run ahead of the
 * earlier ones, so presence_of can compare a key's presence now with its presence at the run
 * before. It raises gone and back only when that changes. new_device comes from the known keys,
 * and the other kinds come from diff_runs against the newest earlier run.
 */
#include "scanengine/alerts.hpp"

#include <algorithm>
#include <unordered_map>

#include "scanengine/run_diff.hpp"
#include "util/coded_text.hpp"

namespace corvana::scanengine {

const char* presence_name(Presence p) {
  switch (p) {
    case Presence::kSeen: return "seen";
    case Presence::kMissed: return "missed";
    case Presence::kGone: return "gone";
  }
  return "gone";
}

const std::vector<std::string>& alert_kinds() {
  static const std::vector<std::string> kinds = {"new_device", "gone", "back", "conflict", "new_port", "type_change"};
  return kinds;
}

Presence presence_of(const std::string& key, const std::vector<RunKeys>& newest_first, const PresenceRule& rule,
                     int64_t now) {
  int64_t missed = 0;
  // A key that no run saw counts its time from the oldest run's start. With no runs at all, missed
  // stays 0 and the key reads as seen.
  int64_t last_seen = newest_first.empty() ? now : newest_first.back().started;
  for (const RunKeys& r : newest_first) {
    if (r.keys.count(key)) {
      last_seen = r.started;
      break;
    }
    ++missed;
  }
  if (missed == 0) return Presence::kSeen;
  // Example with runs 2 and minutes 30: the runs that began at 3000 and 2000 missed the key, and
  // the run at 1000 saw it. At now 3000, missed is 2 and 2000 seconds have passed, so the key is
  // gone.
  return missed >= rule.runs && now - last_seen >= rule.minutes * 60 ? Presence::kGone : Presence::kMissed;
}

std::vector<Presence> presence_timeline(const std::vector<std::pair<int64_t, bool>>& oldest_first,
                                        const PresenceRule& rule) {
  std::vector<Presence> out;
  out.reserve(oldest_first.size());
  // A sighting resets the count, and a key never seen counts its time from the first run.
  int64_t missed = 0, last_seen = oldest_first.empty() ? 0 : oldest_first.front().first;
  for (const auto& [started, seen] : oldest_first) {
    if (seen) {
      missed = 0;
      last_seen = started;
    } else {
      ++missed;
    }
    out.push_back(missed == 0                                                        ? Presence::kSeen
                  : missed >= rule.runs && started - last_seen >= rule.minutes * 60 ? Presence::kGone
                                                                                     : Presence::kMissed);
  }
  return out;
}

std::vector<Alert> run_alerts(const std::vector<store::RunDevice>& now, int64_t now_started,
                              const std::vector<RunKeys>& before,
                              const std::vector<std::vector<store::RunDevice>>& before_devices,
                              const std::unordered_set<std::string>& known_keys, const PresenceRule& rule) {
  std::vector<Alert> out;
  // With an inventory but no earlier run, unknown keys still raise alerts.
  const bool first_run = before.empty() && known_keys.empty();
  RunKeys this_run{0, now_started, {}};
  for (const auto& d : now) this_run.keys.insert(d.key);
  std::vector<RunKeys> with_now;
  with_now.reserve(before.size() + 1);
  with_now.push_back(this_run);
  with_now.insert(with_now.end(), before.begin(), before.end());
  // Presence judged at the moment the newest earlier run began is the state before this run.
  const int64_t before_time = before.empty() ? now_started : before.front().started;

  for (const auto& d : now) {
    const std::string where = d.ip + (d.mac.empty() ? "" : " " + d.mac);
    if (!known_keys.count(d.key) && !first_run) {
      out.push_back({"new_device", d.key, d.ip, d.mac, fixed_text("alert.new_device", {where + " " + d.type})});
    } else if (known_keys.count(d.key) && !before.empty() &&
               presence_of(d.key, before, rule, before_time) == Presence::kGone) {
      out.push_back({"back", d.key, d.ip, d.mac, fixed_text("alert.back", {where})});
    }
  }
  // Gone: by the tolerant rule now, and not yet at the run before. Every key
  // the kept runs saw is looked at once.
  std::unordered_map<std::string, const store::RunDevice*> last_seen;
  // before_devices is newest first and emplace keeps the first entry, so each key maps to its
  // record from the newest earlier run that saw it.
  for (const auto& devices : before_devices)
    for (const auto& d : devices) last_seen.emplace(d.key, &d);
  for (const auto& [key, d] : last_seen) {
    if (this_run.keys.count(key)) continue;
    if (presence_of(key, with_now, rule, now_started) != Presence::kGone) continue;
    // A key already gone at the run before was alerted then, so it is not alerted again.
    if (presence_of(key, before, rule, before_time) == Presence::kGone) continue;
    out.push_back({"gone", key, d->ip, d->mac, fixed_text("alert.gone", {d->ip + (d->mac.empty() ? "" : " " + d->mac)})});
  }
  if (!before_devices.empty()) {
    for (const RunChange& c : diff_runs(before_devices.front(), now)) {
      if (c.kind == "mac_at_ip")
        out.push_back({"conflict", c.key, c.ip, c.mac, fixed_text("alert.conflict", {c.ip, c.before, c.after})});
      else if (c.kind == "ports_opened")
        out.push_back({"new_port", c.key, c.ip, c.mac, fixed_text("alert.new_port", {c.ip, c.after})});
      else if (c.kind == "type_changed")
        out.push_back({"type_change", c.key, c.ip, c.mac, fixed_text("alert.type_change", {c.ip, c.before, c.after})});
    }
  }
  // By kind, then by address text: the same run gives the same order.
  std::stable_sort(out.begin(), out.end(), [](const Alert& a, const Alert& b) {
    const auto& k = alert_kinds();
    // A kind missing from the list ranks after every listed kind, and alerts with equal kind and
    // key keep their order.
    const auto ra = std::find(k.begin(), k.end(), a.kind) - k.begin(), rb = std::find(k.begin(), k.end(), b.kind) - k.begin();
    return ra != rb ? ra < rb : a.key < b.key;
  });
  return out;
}

}  // namespace corvana::scanengine
