/*
 * Turns the pages' calls, each a method name with a JSON list of arguments, into work on the scan
 * engine, the store, the watcher, the central view and the platform, and answers each with JSON.
 * call finds the method in a fixed table and rejects unknown names, arguments that are not a list,
 * and too many arguments. It also checks nesting depth and UTF-8, pads missing arguments with
 * null, and runs the method; failures leave as ApiFailure prefixed with the method name. call_text
 * writes the inventory straight to text and otherwise dumps call's reply. Building an Api ties
 * every stored run to the follow-up that sends notifications and webhooks.
 */
#include "app/api.hpp"

#include <algorithm>
#include <unordered_set>

#include <map>

#include "app/central_command.hpp"
#include "app/export.hpp"
#include "app/history.hpp"
#include "app/notifications.hpp"
#include "app/scan_command.hpp"
#include "app/webhooks.hpp"
#include "scanengine/alerts.hpp"
#include "app/settings.hpp"
#include "app/tools.hpp"
#include "app/version.hpp"
#include "netcore/wol.hpp"
#include "platform/platform.hpp"
#include "platform/portable.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::app {

// Sent to the pages unchanged, in this order, as get_init's "device_types".
const std::vector<std::string> DEVICE_TYPES = {
    "Unknown",        "Router",           "Firewall",           "Managed Switch",
    "Switch",         "Wi-Fi Access Point", "MikroTik / Router",  "IP Camera",
    "NVR",            "DVR",              "NAS",                "Server",
    "Windows PC / Server", "Linux / Unix", "Domain Controller (AD)", "Printer",
    "VoIP Phone",     "Smartphone / Tablet", "IoT Device",       "Home Assistant",
    "Proxmox Server", "Docker Host",      "UPS",                "PLC",
    "Smart TV",       "Media Device",     "Database (MySQL)",   "Database (MSSQL)",
    "Database (PostgreSQL)"};

namespace {

// How many events the pages are given at most.
constexpr int64_t kEventLimit = 200;

// How deep an argument may nest: far beyond what the pages send, and shallow
// enough that copying and writing values (which recurse per level) stay safe.
constexpr size_t kMaxArgumentDepth = 64;

// Texts reach the methods (and the store, files and programs) as valid UTF-8
// only, so that everything stored can be written back out as JSON.
void check_arguments(const std::string& method, const Json& args) {
  // A null argument list, which call accepts as no arguments, has nothing to check.
  if (!args.is_array()) return;
  for (size_t i = 0; i < args.size(); ++i) {
    // Positions count from 1, so the first argument is reported as "argument 1".
    const std::string which = method + ": argument " + std::to_string(i + 1);
    // Depth is tested before the UTF-8 walk, so that walk only ever sees values within the limit.
    if (nested_deeper_than(args[i], kMaxArgumentDepth))
      throw ApiFailure(which + " is nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
    if (!texts_are_utf8(args[i])) throw ApiFailure(which + " holds a text that is not valid UTF-8");
  }
}

}  // namespace

// The callback holds its own copy of the shared pointer, so the follow-up it posts to stays alive
// for as long as the engine keeps the callback.
Api::Api() : follow_up_(std::make_shared<RunFollowUp>()), watcher_(engine) {
  // Each stored run (of the page's scans and of the watch) is followed by its
  // desktop notification and the webhooks' deliveries.
  engine.on_run_stored = [follow_up = follow_up_](int64_t run) { follow_up->post(run); };
}

// Builds the start-up map the pages read once: fixed names, the engine's default network, the type
// list and this computer's addresses.
Json Api::get_init() {
  Json j = Json::object();
  j["brand"] = BRAND;
  j["app"] = APP_NAME;
  j["version"] = APP_VERSION;
  j["email"] = EMAIL;
  j["website"] = WEBSITE;
  j["subnet"] = engine.default_subnet();
  j["device_types"] = DEVICE_TYPES;
  // This computer's own IPv4 addresses, so that the pages can mark it in a
  // scan's list (after the keys above, which the pages read by name).
  Json own = Json::array();
  // One dotted entry per interface as the platform lists them; duplicates are not removed.
  for (const auto& i : platform::ipv4_interfaces()) own.push_back(platform::format_ipv4(i.addr));
  j["own_addresses"] = std::move(own);
  return j;
}

// For example, null or {} starts a scan with all options, while a non-empty text such as "fast" or
// a list such as [1] throws.
Json Api::start_scan(const Json& subnet, const Json& options) {
  // An empty value of any kind means all options on; a list, number or text
  // with content is no set of options, and no scan is started with guesses.
  if (truthy(options) && !options.is_object()) throw ApiFailure("start_scan: the options are not a map");
  // The options, or an empty map, go through with_scan_rate, and the engine's reply is returned as
  // is.
  return engine.start(subnet, with_scan_rate(truthy(options) ? options : Json::object()));
}

Json Api::stop_scan() {
  // The reply is ok true whenever engine.stop returns; a throw here becomes an ApiFailure in call.
  engine.stop();
  return {{"ok", true}};
}

Json Api::progress() { return engine.progress().to_json(); }

Json Api::inventory(const Json& subnet) {
  Json list = Json::array();
  // A network that is not text yields an empty list, not an error.
  if (!subnet.is_string()) return list;
  // Each entry is moved into to_json, since the engine's list is not used again.
  for (auto& e : engine.inventory(subnet.get<std::string>())) list.push_back(std::move(e).to_json());
  return list;
}

Json Api::device(const Json& subnet, const Json& key) {
  // Wrong argument types and a device the engine does not find both give an empty map, so the
  // pages cannot tell the two apart.
  if (!subnet.is_string() || !key.is_string()) return Json::object();
  const auto detail = engine.device_detail(subnet.get<std::string>(), key.get<std::string>());
  return detail ? detail->to_json() : Json::object();
}

Json Api::save_asset(const Json& mac, const Json& fields) {
  // A falsy MAC (null, empty text) is answered with ok false and no error, while a non-empty value
  // that is not text throws.
  if (!truthy(mac)) return {{"ok", false}};
  if (!mac.is_string()) throw ApiFailure("save_asset: the MAC address is not text");
  // Null fields are stored as an empty map; any other value is passed to the store as given.
  const bool saved = scanengine::store::save_asset(mac.get<std::string>(), fields.is_null() ? Json::object() : fields);
  return {{"ok", saved}};
}

Json Api::get_asset(const Json& mac) {
  if (!mac.is_string()) return Json::object();
  const auto asset = scanengine::store::get_asset(mac.get<std::string>());
  return asset ? asset->to_json() : Json::object();
}

Json Api::events(const Json& subnet) {
  Json list = Json::array();
  std::string net;
  if (subnet.is_string()) {
    net = subnet.get<std::string>();
  } else if (truthy(subnet)) {
    // Null and other falsy values fall through with an empty network name; only a non-empty value
    // of the wrong type gives an empty list.
    return list;  // no network is named by a value that is not text
  }
  // At most kEventLimit events are asked for.
  for (const auto& e : scanengine::store::get_events(net, kEventLimit)) {
    Json one = e.to_json();
    const auto message = one.find("message");
    // message_code is null when an event has no message or its message is not text.
    one["message_code"] = message != one.end() && message->is_string() ? code_json(message->get<std::string>()) : Json();
    list.push_back(std::move(one));
  }
  return list;
}

Json Api::open_url(const Json& url) {
  if (!url.is_string()) return {{"ok", false}, {"error", "the address is not text"}};
  // The bridge decides what may leave the program, for every host alike:
  // only web and mail addresses (no NUL, no leading '-'). Any other scheme
  // (file:, smb:, a handler some installed program registered) could start a
  // program with the address as its input.
  const std::string& text = url.get_ref<const std::string&>();
  std::string error;
  // The check fills error with its reason, so a refused address is never handed to the window or
  // the platform.
  if (!platform::url_for_default_handler(text, &error)) return {{"ok", false}, {"error", error}};
  if (window) {
    // With a window, its open_url reports failure as non-empty text; empty text means the address
    // was handed over.
    error = window->open_url(text);
  } else if (!platform::open_with_default_handler(text, &error) && error.empty()) {
    // A platform failure without a reason still gets one, so it can never reach the ok true reply
    // below.
    error = "the address could not be handed over";
  }
  if (!error.empty()) return {{"ok", false}, {"error", error}};
  return {{"ok", true}};
}

Json Api::wol(const Json& mac) {
  if (!mac.is_string()) return {{"ok", false}, {"error", fixed_text("error.mac_not_text")}};
  try {
    // Any std::exception from wake_on_lan becomes an ok false reply carrying its message instead
    // of a thrown failure.
    netcore::wake_on_lan(mac.get<std::string>());
  } catch (const std::exception& e) {
    return {{"ok", false}, {"error", e.what()}};
  }
  return {{"ok", true}};
}

Json Api::get_tools() { return app::get_tools(); }

Json Api::launch_tool(const Json& which) {
  if (!which.is_string()) return {{"ok", false}, {"error", fixed_text("error.tool_not_text")}};
  // window is passed as it stands, null when there is none.
  return app::launch_tool(which.get<std::string>(), window);
}

namespace {

// What an export holds, from its options: null (or absent) for the whole
// inventory in its two forms; a map with "kind" ("inventory" or "assets")
// and "only" (the keys of the devices to write).
struct ExportChoice {
  // True only when "kind" is exactly "assets".
  bool with_assets = false;
  // Empty means no filter. A present but empty set keeps no rows: "only": [] exports nothing.
  std::optional<std::unordered_set<std::string>> only;
};

ExportChoice export_choice(const Json& options) {
  ExportChoice choice;
  // Null options export the whole inventory, without assets.
  if (options.is_null()) return choice;
  if (!options.is_object()) throw ApiFailure("export: the options are not a map");
  // A null "kind" counts as absent.
  if (const auto kind = options.find("kind"); kind != options.end() && !kind->is_null()) {
    // For example, "kind": "pdf" throws, with the value dumped into the message.
    if (!kind->is_string() || (*kind != "inventory" && *kind != "assets"))
      throw ApiFailure("export: unknown kind " + dump_compact(*kind) + " (\"inventory\" or \"assets\")");
    choice.with_assets = *kind == "assets";
  }
  // A null "only" means no filter, the same as leaving it out.
  if (const auto only = options.find("only"); only != options.end() && !only->is_null()) {
    if (!only->is_array()) throw ApiFailure("export: \"only\" is not a list of device keys");
    choice.only.emplace();
    for (const Json& key : *only) {
      // One non-text key rejects the whole list, not just that key.
      if (!key.is_string()) throw ApiFailure("export: \"only\" is not a list of device keys");
      choice.only->insert(key.get<std::string>());
    }
  }
  return choice;
}

}  // namespace

Json Api::export_(const Json& subnet, const Json& fmt, const Json& options) {
  if (!subnet.is_string() || !fmt.is_string()) throw ApiFailure("export: network and format must be text");
  const ExportChoice choice = export_choice(options);
  const std::string network = subnet.get<std::string>();
  const std::string format = fmt.get<std::string>();
  // The rows first, before the dialog, even when the user then cancels.
  Json rows = inventory(subnet);
  if (choice.only) {
    Json kept = Json::array();
    for (Json& row : rows) {
      const auto key = row.find("key");
      // With a filter, rows that have no text "key" are dropped too.
      if (key != row.end() && key->is_string() && choice.only->count(key->get<std::string>())) kept.push_back(std::move(row));
    }
    rows = std::move(kept);
  }
  // The stem and format give the proposed name: format "csv" with assets proposes
  // "corvana-imovina.csv".
  const std::string stem = choice.with_assets ? "corvana-imovina." : "corvana.";
  std::optional<std::string> path;
  try {
    // Without a window no path is asked for, so the export ends as cancelled below.
    if (window) path = window->export_path(network, stem + format, {ascii_upper(format) + " (*." + format + ")"});
  } catch (...) {
    path.reset();  // a dialog that fails counts as cancelled
  }
  // An empty path is treated the same as a cancelled dialog.
  if (!path || path->empty()) return {{"ok", false}};
  // The texts' codes are for the pages; the files keep the texts.
  for (Json& row : rows)
    if (row.is_object()) {
      row.erase("evidence_codes");
      row.erase("details_codes");
    }
  if (choice.with_assets) {
    // Assets are joined only after the code fields are removed, so they never enter the files.
    rows = rows_with_assets(std::move(rows), scanengine::store::all_assets());
    // Only "json" selects JSON; any other format text writes CSV bytes, for example "xlsx" gives
    // CSV under an .xlsx name.
    return write_export(*path, format == "json" ? export_json(network, rows) : export_assets_csv(rows));
  }
  return write_export(*path, format == "json" ? export_json(network, rows) : export_csv(rows));
}

// Shared by both exports: a failed write returns write_file's reason, and success returns the
// path.
Json Api::write_export(const std::string& path, const std::string& bytes) {
  std::string error;
  if (!write_file(path, bytes, &error)) return {{"ok", false}, {"error", error}};
  Json result = {{"ok", true}, {"path", path}};
  // In a browser the file is also offered as a download (after the keys above).
  if (const std::string address = window->download_address(path); !address.empty()) result["download"] = address;
  return result;
}

Json Api::runs(const Json& subnet) {
  Json out = Json::array();
  if (!subnet.is_string()) return out;
  // At most kRunsShown runs, in the order the store lists them.
  for (const auto& r : scanengine::store::list_runs(subnet.get<std::string>(), kRunsShown))
    out.push_back(scanengine::run_json(r));
  return out;
}

Json Api::diff(const Json& subnet, const Json& run_a, const Json& run_b) {
  // Unlike inventory and runs, a network that is not text throws here instead of giving an empty
  // reply.
  if (!subnet.is_string()) throw ApiFailure("diff: the network must be text");
  const std::string net = subnet.get<std::string>();
  return network_diff_json(net, diff_network(net, run_id_argument(run_a), run_id_argument(run_b)));
}

Json Api::alerts(const Json& subnet) {
  Json out = Json::array();
  if (!subnet.is_string()) return out;
  for (const auto& a : scanengine::store::get_alerts(subnet.get<std::string>(), kAlertsShown)) {
    Json j = Json::object();
    j["id"] = a.id;
    j["net"] = a.net;
    j["ts"] = a.ts;
    j["run"] = a.run;
    j["kind"] = a.kind;
    j["key"] = a.key;
    j["ip"] = a.ip;
    j["mac"] = a.mac;
    j["message"] = a.message;
    // Each alert's message also gets its code for the page's language, just as events do.
    j["message_code"] = code_json(a.message);
    out.push_back(std::move(j));
  }
  return out;
}

Json Api::set_alert_rule(const Json& subnet, const Json& kind, const Json& on) {
  if (!subnet.is_string() || !kind.is_string() || !on.is_boolean())
    throw ApiFailure("set_alert_rule: takes a network, a kind (text) and true or false");
  const auto& kinds = scanengine::alert_kinds();
  // A kind is accepted if it is one of the alert kinds or the desktop channel. Anything else gets
  // ok false and the store is left alone.
  if (std::find(kinds.begin(), kinds.end(), kind.get<std::string>()) == kinds.end() &&
      kind.get<std::string>() != kDesktopChannel)
    return {{"ok", false}, {"error", "Nepoznata vrsta upozorenja: " + kind.get<std::string>()}};
  scanengine::store::set_alert_rule(subnet.get<std::string>(), kind.get<std::string>(), on.get<bool>());
  // The off list is read back after the change, so the reply shows what the store now holds.
  Json off = Json::array();
  for (const auto& k : scanengine::store::alerts_off(subnet.get<std::string>())) off.push_back(k);
  return {{"ok", true}, {"off", off}};
}

Json Api::presence(const Json& subnet, const Json& key) {
  if (!subnet.is_string() || !key.is_string()) throw ApiFailure("presence: network and key must be text");
  namespace store = scanengine::store;
  // Each setting missing from the store falls back to PresenceRule's own default.
  const scanengine::PresenceRule rule{store::setting_number("presence_runs", scanengine::PresenceRule{}.runs),
                                      store::setting_number("presence_minutes", scanengine::PresenceRule{}.minutes)};
  const std::string k = key.get<std::string>();
  // Both lists are capped at kRunsShown. kept comes newest first, which is why the loop below
  // walks it backwards.
  const auto kept = store::list_runs(subnet.get<std::string>(), kRunsShown);
  const auto with = store::runs_with_device(subnet.get<std::string>(), k, kRunsShown);
  const std::unordered_set<int64_t> seen_in(with.begin(), with.end());
  // Oldest first, each run with the device's state after it.
  std::vector<std::pair<int64_t, bool>> sightings;
  // The i-- > 0 test counts i from size-1 down to 0 and skips the loop when kept is empty.
  for (size_t i = kept.size(); i-- > 0;)
    sightings.emplace_back(store::timestamp_seconds(kept[i].started), seen_in.count(kept[i].id) > 0);
  const auto states = scanengine::presence_timeline(sightings, rule);
  Json runs = Json::array();
  for (size_t i = 0; i < states.size(); ++i) {
    // The same reversal pairs state i with its run: with three runs, state 0 belongs to kept[2],
    // the oldest.
    const auto& r = kept[kept.size() - 1 - i];
    runs.push_back({{"id", r.id}, {"started", r.started}, {"state", scanengine::presence_name(states[i])}});
  }
  // With no kept runs there are no states, and the device is reported as "gone".
  return {{"state", states.empty() ? "gone" : scanengine::presence_name(states.back())}, {"runs", runs}};
}

Json Api::add_webhook(const Json& subnet, const Json& url, const Json& secret) {
  if (!subnet.is_string() || !url.is_string() || !secret.is_string())
    throw ApiFailure("add_webhook: network, address and secret must be text");
  return app::add_webhook(subnet.get<std::string>(), url.get<std::string>(), secret.get<std::string>());
}

Json Api::webhooks(const Json& subnet) {
  Json hooks = Json::array();
  // A network that is not text is passed to the store as an empty name.
  for (const auto& w : scanengine::store::list_webhooks(subnet.is_string() ? subnet.get<std::string>() : ""))
    hooks.push_back({{"id", w.id}, {"net", w.net}, {"url", w.url}});
  const auto outbox = scanengine::store::outbox_state();
  // Besides the hooks, the outbox's current length and its dropped count are reported.
  return {{"webhooks", hooks}, {"outbox", outbox.length}, {"dropped", outbox.dropped}};
}

Json Api::deliver_webhooks() { return {{"delivered", app::deliver_webhooks()}}; }

Json Api::assets() {
  Json out = Json::array();
  for (const auto& [mac, asset] : scanengine::store::all_assets()) out.push_back(asset.to_json());
  return out;
}

Json Api::watch_start(const Json& subnet, const Json& every, const Json& options) {
  if (!subnet.is_string() || !every.is_string()) throw ApiFailure("watch_start: network and interval must be text");
  // Options that are not a map are quietly replaced by an empty map, whereas start_scan throws for
  // them.
  return watcher_.start(subnet.get<std::string>(), every.get<std::string>(),
                        options.is_object() ? options : Json::object());
}

Json Api::watch_stop() { return watcher_.stop(); }

Json Api::watch_state() { return watcher_.state(); }

Json Api::alert_rules(const Json& subnet) {
  if (!subnet.is_string()) throw ApiFailure("alert_rules: the network must be text");
  Json off = Json::array();
  for (const auto& k : scanengine::store::alerts_off(subnet.get<std::string>())) off.push_back(k);
  // The reply lists every kind, the one channel and those switched off for this network.
  return {{"kinds", scanengine::alert_kinds()}, {"channels", Json::array({kDesktopChannel})}, {"off", off}};
}

Json Api::remove_webhook(const Json& id) {
  // Only JSON whole numbers pass; 3.0 is a floating-point value and is rejected.
  if (!id.is_number_integer()) throw ApiFailure("remove_webhook: the id must be a whole number");
  return {{"ok", scanengine::store::remove_webhook(id.get<int64_t>())}};
}

Json Api::export_diff(const Json& subnet, const Json& run_a, const Json& run_b) {
  Json d = diff(subnet, run_a, run_b);
  // Any reply without ok true, such as a failed diff, is returned unchanged, before any dialog is
  // shown.
  if (!d.value("ok", false)) return d;
  // Safe to read as text here, because diff throws for a network that is not text.
  const std::string network = subnet.get<std::string>();
  std::optional<std::string> path;
  try {
    if (window) path = window->export_path(network, "corvana-promjene.csv", {"CSV (*.csv)"});
  } catch (...) {
    path.reset();  // a dialog that fails counts as cancelled
  }
  if (!path || path->empty()) return {{"ok", false}};
  // Only the diff's "changes" are written, always as CSV.
  return write_export(*path, export_diff_csv(d["changes"]));
}

// Each site call is forwarded to central_view with its view name and its arguments packed as a
// list.
Json Api::sites() { return central_view(central, "sites", Json::array()); }
Json Api::search_sites(const Json& query) { return central_view(central, "search", Json::array({query})); }
Json Api::site_inventory(const Json& site_id, const Json& net) {
  return central_view(central, "inventory", Json::array({site_id, net}));
}
Json Api::sites_events() { return central_view(central, "events", Json::array()); }

const std::vector<std::string>& Api::method_names() {
  // Holds the same 33 names as the table in call, kept in step by hand. A name missing from that
  // table is refused there as unknown.
  static const std::vector<std::string> names = {"get_init", "start_scan", "stop_scan",  "progress", "inventory",
                                                 "device",   "save_asset", "get_asset",  "events",   "wol",
                                                 "open_url", "get_tools",  "launch_tool", "export",
                                                 "runs",     "diff",       "export_diff", "alerts",   "set_alert_rule", "presence",
                                                 "add_webhook", "webhooks", "deliver_webhooks", "assets",
                                                 "sites", "search_sites", "site_inventory", "sites_events",
                                                 "watch_start", "watch_stop", "watch_state", "alert_rules", "remove_webhook"};
  return names;
}

Json Api::call(const std::string& method, const Json& args) {
  using Fn = std::function<Json(Api&, const Json&)>;
  struct Entry {
    size_t arity;
    Fn fn;
  };
  // Built once, on first use. Each entry holds the number of arguments its method takes and the
  // code that unpacks them.
  static const std::map<std::string, Entry> table = {
      {"get_init", {0, [](Api& a, const Json&) { return a.get_init(); }}},
      {"start_scan", {2, [](Api& a, const Json& v) { return a.start_scan(v[0], v[1]); }}},
      {"stop_scan", {0, [](Api& a, const Json&) { return a.stop_scan(); }}},
      {"progress", {0, [](Api& a, const Json&) { return a.progress(); }}},
      {"inventory", {1, [](Api& a, const Json& v) { return a.inventory(v[0]); }}},
      {"device", {2, [](Api& a, const Json& v) { return a.device(v[0], v[1]); }}},
      {"save_asset", {2, [](Api& a, const Json& v) { return a.save_asset(v[0], v[1]); }}},
      {"get_asset", {1, [](Api& a, const Json& v) { return a.get_asset(v[0]); }}},
      {"events", {1, [](Api& a, const Json& v) { return a.events(v[0]); }}},
      {"wol", {1, [](Api& a, const Json& v) { return a.wol(v[0]); }}},
      {"open_url", {1, [](Api& a, const Json& v) { return a.open_url(v[0]); }}},
      {"get_tools", {0, [](Api& a, const Json&) { return a.get_tools(); }}},
      {"launch_tool", {1, [](Api& a, const Json& v) { return a.launch_tool(v[0]); }}},
      {"export", {3, [](Api& a, const Json& v) { return a.export_(v[0], v[1], v[2]); }}},
      {"runs", {1, [](Api& a, const Json& v) { return a.runs(v[0]); }}},
      {"diff", {3, [](Api& a, const Json& v) { return a.diff(v[0], v[1], v[2]); }}},
      {"export_diff", {3, [](Api& a, const Json& v) { return a.export_diff(v[0], v[1], v[2]); }}},
      {"alerts", {1, [](Api& a, const Json& v) { return a.alerts(v[0]); }}},
      {"set_alert_rule", {3, [](Api& a, const Json& v) { return a.set_alert_rule(v[0], v[1], v[2]); }}},
      {"presence", {2, [](Api& a, const Json& v) { return a.presence(v[0], v[1]); }}},
      {"add_webhook", {3, [](Api& a, const Json& v) { return a.add_webhook(v[0], v[1], v[2]); }}},
      {"webhooks", {1, [](Api& a, const Json& v) { return a.webhooks(v[0]); }}},
      {"deliver_webhooks", {0, [](Api& a, const Json&) { return a.deliver_webhooks(); }}},
      {"assets", {0, [](Api& a, const Json&) { return a.assets(); }}},
      {"sites", {0, [](Api& a, const Json&) { return a.sites(); }}},
      {"search_sites", {1, [](Api& a, const Json& v) { return a.search_sites(v[0]); }}},
      {"site_inventory", {2, [](Api& a, const Json& v) { return a.site_inventory(v[0], v[1]); }}},
      {"sites_events", {0, [](Api& a, const Json&) { return a.sites_events(); }}},
      {"watch_start", {3, [](Api& a, const Json& v) { return a.watch_start(v[0], v[1], v[2]); }}},
      {"watch_stop", {0, [](Api& a, const Json&) { return a.watch_stop(); }}},
      {"watch_state", {0, [](Api& a, const Json&) { return a.watch_state(); }}},
      {"alert_rules", {1, [](Api& a, const Json& v) { return a.alert_rules(v[0]); }}},
      {"remove_webhook", {1, [](Api& a, const Json& v) { return a.remove_webhook(v[0]); }}},
  };
  const auto it = table.find(method);
  if (it == table.end()) throw ApiFailure("unknown method: " + method);
  // Null counts as an empty argument list; any other non-list value is refused.
  if (!args.is_array() && !args.is_null()) throw ApiFailure(method + ": arguments must be a JSON array");
  const size_t given = args.is_array() ? args.size() : 0;
  // Fewer arguments than the method takes are allowed and filled with null below; more are
  // refused. For example, "diff" with one argument runs as [a, null, null].
  if (given > it->second.arity)
    throw ApiFailure(method + ": takes " + std::to_string(it->second.arity) + " argument(s), got " +
                     std::to_string(given));
  // Checks run on the arguments as given, before null padding is added.
  check_arguments(method, args);
  Json padded = Json::array();
  for (size_t i = 0; i < it->second.arity; ++i) padded.push_back(i < given ? args[i] : Json());
  try {
    Json reply = it->second.fn(*this, padded);
    // A failure's fixed text with its code beside it, for the page's language
    // (the system's own errors, in English, have none).
    if (reply.is_object()) {
      const auto error = reply.find("error");
      if (error != reply.end() && error->is_string())
        if (Json code = code_json(error->get<std::string>()); !code.is_null()) reply["error_code"] = std::move(code);
    }
    return reply;
  } catch (const ApiFailure&) {
    // Rethrown first and unchanged, so its message is not prefixed with the method name a second
    // time.
    throw;
  } catch (const std::exception& e) {
    throw ApiFailure(method + ": " + e.what());
  } catch (const DialogError& e) {
    // A dialog failure carries its text in description.
    throw ApiFailure(method + ": " + e.description);
  }
}

std::string Api::call_text(const std::string& method, const Json& args) {
  // A fast path for the inventory that writes its entries straight to text. Other calls, more than
  // one argument or non-list arguments go through call, which reports the usual errors.
  if (method == "inventory" && args.is_array() && args.size() <= 1) {
    check_arguments(method, args);
    const Json subnet = args.empty() ? Json() : args[0];
    // Gives the same "[]" that inventory returns for a network that is not text.
    if (!subnet.is_string()) return "[]";
    try {
      return scanengine::entries_json_text(engine.inventory(subnet.get<std::string>()));
    } catch (const std::exception& e) {
      throw ApiFailure(method + ": " + e.what());
    }
  }
  return dump_compact(call(method, args));
}

}  // namespace corvana::app
