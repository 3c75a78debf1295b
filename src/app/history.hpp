// The scan history as the command line and the bridge show it: a network's
// kept runs, and the differences between two of them.
//
// Reads the store only. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanengine/run_diff.hpp"
#include "util/json.hpp"

namespace corvana::app {

// The outcome of a diff request: `error` empty with both runs and the
// changes, else the reason ("Nepoznato skeniranje: 7", "Skeniranje 7 nije
// skeniranje mreze N", "Mreza N nema dva spremljena skeniranja").
struct NetworkDiff {
  std::string error;
  scanengine::store::RunRecord a, b;
  std::vector<scanengine::RunChange> changes;
};

// The changes from run `run_a` to run `run_b` of the network; without ids
// (both nothing), from the network's second newest run to its newest.
NetworkDiff diff_network(const std::string& net, std::optional<int64_t> run_a, std::optional<int64_t> run_b);

// {"ok": true, "network", "a": run, "b": run, "changes": [...]} or
// {"ok": false, "error": ...}.
Json network_diff_json(const std::string& net, const NetworkDiff& d);

// The run id of a bridge argument: a whole number, or a text of decimal
// digits; nothing for null. Throws std::invalid_argument otherwise.
std::optional<int64_t> run_id_argument(const Json& v);

// The metrics in Prometheus's text format (version 0.0.4): per device of
// every network with kept runs, corvana_device_up (1, or 0 once gone by the
// tolerant presence rule over the network's last runs), and per network the
// devices found and the duration of its newest run; and the length of the
// webhooks' outbox (corvana_outbox_length).
std::string metrics_text();

// `corvana diff NETWORK [RUN_A RUN_B] [--json] [--csv]`.
struct DiffCommandOptions {
  std::string network;
  std::vector<std::string> runs;  // none or two
  bool json = false;
  bool csv = false;
};

// Prints the differences (a table, JSON, or CSV) on stdout. Returns 0; 1 with
// the reason on stderr when the runs cannot be compared; 2 when the run ids
// are not two whole numbers.
int run_diff_command(const DiffCommandOptions& opts);

}  // namespace corvana::app
