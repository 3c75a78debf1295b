/*
 * Compares stored scan runs of a network and renders the result. diff_network picks two runs from
 * the store, either the two newest or two given ids checked against the network, and hands their
 * device lists to the scan engine's diff; network_diff_json and run_diff_command turn that into
 * JSON, CSV or a table. metrics_text builds the Prometheus text from each network's recent runs
 * and the outbox state, and run_id_argument reads run ids sent over the bridge.
 */
#include "app/history.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>

#include "app/export.hpp"
#include "app/scan_command.hpp"
#include "scanengine/alerts.hpp"
#include "scanengine/store/runs.hpp"

namespace corvana::app {
namespace {

namespace store = scanengine::store;

// The command line's words for the kinds of change.
const char* kind_label(const std::string& kind) {
  if (kind == "new") return "Novi";
  if (kind == "gone") return "Nestao";
  if (kind == "ip_changed") return "IP promijenjen";
  if (kind == "mac_at_ip") return "Druga MAC na adresi";
  if (kind == "ports_opened") return "Otvoreni portovi";
  if (kind == "ports_closed") return "Zatvoreni portovi";
  if (kind == "name_changed") return "Ime promijenjeno";
  if (kind == "type_changed") return "Tip promijenjen";
  // An unknown kind prints "?" instead of failing, so the table still lists it.
  return "?";
}

std::optional<int64_t> whole_number(const std::string& text) {
  // At most 18 digits keeps n below 10^18, under the int64_t maximum of about 9.22e18, so the loop
  // cannot overflow. "007" gives 7; "-1", "1.5" and "" give nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

NetworkDiff diff_network(const std::string& net, std::optional<int64_t> run_a, std::optional<int64_t> run_b) {
  NetworkDiff d;
  // If only one id is given, it is ignored and the newest pair is used.
  if (!run_a || !run_b) {
    const auto runs = store::list_runs(net, 2);
    if (runs.size() < 2) {
      d.error = "Mreza " + net + " nema dva spremljena skeniranja";
      return d;
    }
    // runs[0] is treated as the newest here, as runs.front() is in metrics_text, so a is the older
    // run and b the newer one.
    d.a = runs[1];
    d.b = runs[0];
  } else {
    // Fills a and then b through pointers. The first failing id stops the loop, so with ids 7 and
    // 9 where 7 is unknown, the error names only 7.
    for (auto [id, into] : {std::pair{*run_a, &d.a}, std::pair{*run_b, &d.b}}) {
      const auto run = store::get_run(id);
      if (!run) {
        d.error = "Nepoznato skeniranje: " + std::to_string(id);
        return d;
      }
      if (run->net != net) {
        d.error = "Skeniranje " + std::to_string(id) + " nije skeniranje mreze " + net;
        return d;
      }
      *into = *run;
    }
  }
  // The order matters: changes describe going from a (before) to b (after).
  d.changes = scanengine::diff_runs(store::run_devices(d.a.id), store::run_devices(d.b.id));
  return d;
}

Json network_diff_json(const std::string& net, const NetworkDiff& d) {
  if (!d.error.empty()) return {{"ok", false}, {"error", d.error}};
  Json changes = Json::array();
  for (const auto& c : d.changes) changes.push_back(scanengine::change_json(c));
  Json j = Json::object();
  j["ok"] = true;
  j["network"] = net;
  j["a"] = scanengine::run_json(d.a);
  j["b"] = scanengine::run_json(d.b);
  j["changes"] = std::move(changes);
  return j;
}

std::optional<int64_t> run_id_argument(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<int64_t>();
  // A text such as "42" is accepted; "42x", floats, booleans, arrays and objects all end at the
  // throw.
  if (v.is_string())
    if (auto n = whole_number(v.get_ref<const std::string&>())) return n;
  throw std::invalid_argument("a run id is a whole number");
}

namespace {

// A label value of the text format: backslash, double quote and line feed escaped.
std::string label(const std::string& v) {
  std::string out;
  for (char c : v) {
    // For example, a"b becomes a\"b and a line feed becomes the two characters \n, which keeps
    // each label on one line of the text format.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// How many runs of a network the metrics' presence looks back on.
constexpr int64_t kMetricsRuns = 12;

}  // namespace

std::string metrics_text() {
  const scanengine::PresenceRule rule{
      store::setting_number("presence_runs", scanengine::PresenceRule{}.runs),
      store::setting_number("presence_minutes", scanengine::PresenceRule{}.minutes)};
  std::string up = "# HELP corvana_device_up Whether the device is present by the tolerant rule (0 once gone).\n"
                   "# TYPE corvana_device_up gauge\n";
  std::string found = "# HELP corvana_devices Devices found by the newest run of the network.\n"
                      "# TYPE corvana_devices gauge\n";
  std::string took = "# HELP corvana_scan_duration_seconds Duration of the newest run of the network.\n"
                     "# TYPE corvana_scan_duration_seconds gauge\n";
  for (const std::string& net : store::run_networks()) {
    // Fetches at least 12 runs, or runs + 1 when the presence rule looks further back; a rule of
    // 20 runs fetches 21.
    const auto runs = store::list_runs(net, std::max(kMetricsRuns, rule.runs + 1));
    if (runs.empty()) continue;
    const std::string n = "network=\"" + label(net) + "\"";
    found += "corvana_devices{" + n + "} " + std::to_string(runs.front().found) + "\n";
    // Clamps a negative difference between the end and start stamps to 0 seconds.
    took += "corvana_scan_duration_seconds{" + n + "} " +
            std::to_string(std::max<int64_t>(0, store::timestamp_seconds(runs.front().ended) -
                                                    store::timestamp_seconds(runs.front().started))) +
            "\n";
    std::vector<scanengine::RunKeys> kept;
    std::map<std::string, std::string> ip_of;  // the newest address of each key
    for (const auto& r : runs) {
      auto& k = kept.emplace_back();
      k.id = r.id;
      k.started = store::timestamp_seconds(r.started);
      for (const auto& d : store::run_devices(r.id)) {
        k.keys.insert(d.key);
        // emplace keeps the first address stored for a key. Because runs arrive newest first, each
        // key keeps its address from the newest run that saw it.
        ip_of.emplace(d.key, d.ip);
      }
    }
    for (const auto& [key, ip] : ip_of) {
      // Presence is judged as of the newest run's start, not the current clock, so the output
      // depends only on the stored runs.
      const bool gone = scanengine::presence_of(key, kept, rule, kept.front().started) == scanengine::Presence::kGone;
      up += "corvana_device_up{" + n + ",key=\"" + label(key) + "\",ip=\"" + label(ip) + "\"} " + (gone ? "0" : "1") + "\n";
    }
  }
  const auto outbox = store::outbox_state();
  const std::string waiting = "# HELP corvana_outbox_length Alert deliveries waiting in the webhooks' outbox.\n"
                              "# TYPE corvana_outbox_length gauge\ncorvana_outbox_length " +
                              std::to_string(outbox.length) + "\n";
  return up + found + took + waiting;
}

int run_diff_command(const DiffCommandOptions& opts) {
  std::optional<int64_t> a, b;
  if (!opts.runs.empty()) {
    // One id or three ids leave a or b empty and lead to exit code 2; with no ids this block is
    // skipped and diff_network takes the newest pair.
    a = opts.runs.size() == 2 ? whole_number(opts.runs[0]) : std::nullopt;
    b = opts.runs.size() == 2 ? whole_number(opts.runs[1]) : std::nullopt;
    if (!a || !b) {
      std::cerr << "corvana diff: give two run ids (whole numbers) or none\n"
                   "Run with --help for more information.\n";
      return 2;
    }
  }
  const NetworkDiff d = diff_network(opts.network, a, b);
  // A failed comparison is reported here with exit 1, so the error form of network_diff_json is
  // never printed by this command.
  if (!d.error.empty()) {
    std::cerr << d.error << "\n";
    return 1;
  }
  const Json j = network_diff_json(opts.network, d);
  // When both --json and --csv are given, --json wins.
  if (opts.json) {
    std::cout << dump_compact(j) << "\n";
  } else if (opts.csv) {
    std::cout << export_diff_csv(j["changes"]);
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : d.changes) rows.push_back({kind_label(c.kind), c.ip, c.mac, c.before, c.after});
    std::cout << "Skeniranje " << d.a.id << " (" << d.a.started << ") -> " << d.b.id << " (" << d.b.started
              << "), mreza " << opts.network << "\n";
    std::cout << format_table({"Promjena", "IP", "MAC", "Prije", "Poslije"}, std::move(rows));
    std::cout << d.changes.size() << " promjena\n";
  }
  return 0;
}

}  // namespace corvana::app
