// Differences between two kept runs of a network: what a later scan found
// that an earlier one did not, and the other way round.
//
// diff_runs is pure: two lists of run devices in, the changes out. Any thread.
#pragma once

#include <string>
#include <vector>

#include "scanengine/store/runs.hpp"
#include "util/json.hpp"

namespace corvana::scanengine {

// One difference. `kind` is one of:
//   "new"          a key that run B has and run A has not (after: its type)
//   "gone"         a key that run A has and run B has not (before: its type)
//   "ip_changed"   one key at another address (before/after: the addresses)
//   "mac_at_ip"    an address whose MAC in B is another MAC than the one it
//                  held in A: a replacement, or a conflict (before/after: MACs)
//   "ports_opened" ports open in B that were not in A (after: those ports)
//   "ports_closed" ports open in A that are not in B (before: those ports)
//   "name_changed" a name in both runs, and not the same (before/after)
//   "type_changed" another type (before/after)
// `ip` and `mac` are the device's in B (in A for "gone").
struct RunChange {
  std::string kind, key, ip, mac, before, after;
  bool operator==(const RunChange&) const = default;
};

// The kinds in the order above.
const std::vector<std::string>& change_kinds();

// The changes from run A to run B, by address (numerically; addresses that do
// not parse last), then by kind in the order above.
std::vector<RunChange> diff_runs(const std::vector<store::RunDevice>& a, const std::vector<store::RunDevice>& b);

// {"kind", "key", "ip", "mac", "before", "after"}.
Json change_json(const RunChange& c);
// {"id", "net", "started", "ended", "outcome", "checked", "found", "version"}.
Json run_json(const store::RunRecord& r);

}  // namespace corvana::scanengine
