// Api: the script bridge. Every action of the pages goes through one Api
// object; it owns the one ScanEngine of the process and otherwise hands its
// arguments to the engine or the store and gives the result back as JSON.
//
// Threads: hosts call methods from their own threads, several at once; Api has
// no lock of its own (the engine and the store order what must be ordered).
// `window` is set once at start-up, before the first call.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/host.hpp"
#include "scanengine/engine.hpp"
#include "util/json.hpp"

namespace corvana::app {

// A method that fails (instead of giving an answer): the host reports the
// call as failed with this description.
struct ApiFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 29 device type names offered to the pages.
extern const std::vector<std::string> DEVICE_TYPES;

class Api {
 public:
  // Makes the engine, which creates the database tables; throws when the
  // database cannot be created.
  Api();

  scanengine::ScanEngine engine;
  WindowHost* window = nullptr;  // not owned; set by start-up

  // The fourteen methods of the inventory, in their order. get_init gives, after the seven
  // start-up keys, "own_addresses": this computer's IPv4 addresses (dotted,
  // loopback included, in the system's order; empty when they cannot be read).
  // open_url hands only http://, https:// and mailto: addresses on (to the
  // window's host, else to the desktop's default handler); any other text
  // gives "ok" false with the reason (url_for_default_handler) and reaches no
  // host.
  Json get_init();
  Json start_scan(const Json& subnet, const Json& options);
  Json stop_scan();
  Json progress();
  Json inventory(const Json& subnet);
  Json device(const Json& subnet, const Json& key);
  Json save_asset(const Json& mac, const Json& fields);
  Json get_asset(const Json& mac);
  Json events(const Json& subnet);
  Json wol(const Json& mac);
  Json open_url(const Json& url);
  Json get_tools();
  Json launch_tool(const Json& which);
  // export: the page calls it "export". After the network and the format an
  // optional third argument: null (or absent) gives the two forms above;
  // a map may hold "kind" ("inventory", the default, or "assets": the
  // inventory with every asset field and custom field, rows_with_assets and
  // export_assets_csv, proposed as "corvana-imovina." and the format) and
  // "only" (a list of device keys: only those rows are written, in the
  // inventory's order). Another value, kind or key list fails the call.
  Json export_(const Json& subnet, const Json& fmt, const Json& options = Json());

  // The scan history, after the fourteen. runs: the network's kept runs,
  // newest first (at most kRunsShown; run_json forms), [] for a network that
  // is not text. diff: network_diff_json of diff_network (run ids as numbers
  // or digit texts, both null for the last two runs); a network that is not
  // text or a run id that is not a whole number fails the call. export_diff:
  // that diff as CSV (export_diff_csv) into the file the save dialog names,
  // {"ok": true, "path"} (and "download" in a browser); {"ok": false} when
  // the dialog is cancelled; the diff's own answer when it has an error.
  static constexpr int64_t kRunsShown = 1000;
  Json runs(const Json& subnet);
  Json diff(const Json& subnet, const Json& run_a, const Json& run_b);
  Json export_diff(const Json& subnet, const Json& run_a, const Json& run_b);
  // alerts: the network's newest alerts (all networks' for ""), newest first:
  // [{"id", "net", "ts", "run", "kind", "key", "ip", "mac", "message",
  // "message_code"}] (message_code: code_json of the message).
  // set_alert_rule: switches one kind of alert of the network on or off;
  // {"ok": true, "off": [kinds off]}, or {"ok": false, "error"} for an
  // unknown kind. presence: the device's presence by the tolerant rule,
  // {"state": "seen"|"missed"|"gone", "runs": [{"id", "started", "state"}]}
  // over the network's kept runs, oldest first.
  static constexpr int64_t kAlertsShown = 200;
  Json alerts(const Json& subnet);
  Json set_alert_rule(const Json& subnet, const Json& kind, const Json& on);
  Json presence(const Json& subnet, const Json& key);
  // add_webhook: add_webhook (webhooks.hpp) for the network. webhooks: the
  // network's webhooks (all for a network that is not text) without their
  // secrets, and the outbox: {"webhooks": [{"id", "net", "url"}], "outbox":
  // n waiting, "dropped": n dropped when it was full}. deliver_webhooks:
  // sends the due deliveries now, {"delivered": n}.
  Json add_webhook(const Json& subnet, const Json& url, const Json& secret);
  Json webhooks(const Json& subnet);
  Json deliver_webhooks();
  // assets: every asset of the register (AssetRecord forms, custom as its
  // stored text), in the order the store yields them; [] on failure.
  Json assets();

  // The method names the page sees, in order.
  static const std::vector<std::string>& method_names();

  // Calls a method by name with positional arguments (a JSON array; missing
  // arguments count as null). Throws ApiFailure, its description beginning
  // with the method's name, for an unknown method, too many arguments, an
  // argument nested deeper than 64 levels or holding a text that is not valid
  // UTF-8, or a method that fails.
  Json call(const std::string& method, const Json& args);

  // call(), answering with the compact JSON text the page receives (the same
  // bytes as dump_compact of call's answer). The hosts use this form: the
  // inventory view is written as text directly, without the JSON value.
  std::string call_text(const std::string& method, const Json& args);

 private:
  // Writes an export's bytes to the chosen path: {"ok": true, "path"} and, in
  // a browser, "download"; {"ok": false, "error"} when it cannot be written.
  Json write_export(const std::string& path, const std::string& bytes);
};

}  // namespace corvana::app
