// Scan finalisation: the scan's devices against the network's stored
// inventory, the change events, device keys, sightings, asset data, and the
// one save of the inventory.
#include <algorithm>
#include <unordered_set>

#include "platform/platform.hpp"
#include "scanengine/alerts.hpp"
#include "scanengine/commissioning.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/scan_steps.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
namespace {

using store::text_of;

// The device key: the MAC text, or the address where there is no MAC, in
// upper case. A MAC that names no one device (all zero, multicast, broadcast)
// is no key either: many records could show it.
std::string device_key(const DeviceRecord& rec) {
  const std::string mac = normalise_mac(rec.mac);
  const bool keyed_by_mac = !rec.mac.empty() && (!is_mac_form(mac) || is_device_mac(mac));
  return ascii_upper(keyed_by_mac ? rec.mac : rec.ip);
}

// How many earlier runs the alerts look back on.
constexpr int64_t kAlertHistoryRuns = 12;

// The alerts of the scan about to be saved: its devices against the
// network's kept runs and its stored inventory.
std::vector<store::AlertRecord> scan_alerts(const std::string& subnet, const store::Inventory& stored,
                                            const std::vector<DeviceRecord>& devices, const std::string& started) {
  const PresenceRule rule{store::setting_number("presence_runs", PresenceRule{}.runs),
                          store::setting_number("presence_minutes", PresenceRule{}.minutes)};
  std::vector<RunKeys> before;
  std::vector<std::vector<store::RunDevice>> before_devices;
  for (const store::RunRecord& r : store::list_runs(subnet, std::max(kAlertHistoryRuns, rule.runs + 1))) {
    RunKeys& keys = before.emplace_back();
    keys.id = r.id;
    keys.started = store::timestamp_seconds(r.started);
    before_devices.push_back(store::run_devices(r.id));
    for (const auto& d : before_devices.back()) keys.keys.insert(d.key);
  }
  std::unordered_set<std::string> known;
  for (const auto& [key, row] : stored) known.insert(key);
  std::vector<store::AlertRecord> out;
  for (const Alert& a : run_alerts(store::run_devices_of(devices), store::timestamp_seconds(started), before,
                                   before_devices, known, rule)) {
    store::AlertRecord& r = out.emplace_back();
    r.net = subnet;
    r.kind = a.kind;
    r.key = a.key;
    r.ip = a.ip;
    r.mac = a.mac;
    r.message = a.message;
  }
  return out;
}

}  // namespace

int64_t finalize_scan(const std::string& subnet, ByIp& by_ip, const ScanCoverage& coverage,
                      const std::vector<RecordPtr>& published, const RunFacts& facts, Mutex& records_lock) {
  const store::Inventory stored = store::load_inventory(subnet);
  const store::Assets assets = store::all_assets();

  // The records in the order they were added: published records in the order
  // of publication (the sweep's, then those the merge created), then any that
  // were never published. Records of senders outside the range stay with the
  // scan only: they are no devices of this network, so they are neither
  // stored nor compared (no event, no stored row they could take or miss).
  std::vector<RecordPtr> order;
  {
    std::unordered_set<const DeviceRecord*> in_map;
    for (const auto& [ip, rec] : by_ip)
      if (!rec->outside_range) in_map.insert(rec.get());
    MutexLock held(records_lock);
    for (const RecordPtr& rec : published)
      if (in_map.erase(rec.get())) order.push_back(rec);
    for (const auto& [ip, rec] : by_ip)
      if (in_map.erase(rec.get())) order.push_back(rec);
  }

  // The events go into the save's transaction: a failed save must not leave
  // "DEVICE_NEW" events for rows that were never stored.
  std::vector<store::ScanEvent> events;
  std::unordered_set<std::string> seen;
  std::vector<DeviceRecord> devices;
  devices.reserve(order.size());
  for (const RecordPtr& rec : order) {
    const std::string now = store::_now();
    DeviceRecord copy;
    {
      MutexLock held(records_lock);
      const std::string key = device_key(*rec);
      rec->key = key;
      const store::InventoryRow* row = stored.find(key);
      rec->first_seen = row ? text_of(row->first_seen) : now;
      rec->last_seen = now;
      // What the stop cut short is no new finding: the stored verdict stays.
      if (row && (coverage.discovery_cut || coverage.cut_builds.count(rec->ip))) {
        rec->type = text_of(row->type);
        rec->confidence = static_cast<int>(row->conf.value_or(0));
        rec->details = text_of(row->info);
        rec->evidence = stored_evidence(row->evidence);
        rec->not_rechecked = true;
      }
      if (const store::AssetRecord* asset = rec->mac.empty() ? nullptr : assets.find(rec->mac)) {
        if (!text_of(asset->type_override).empty()) rec->type = text_of(asset->type_override);
        if (!text_of(asset->name).empty()) rec->asset_name = text_of(asset->name);
      }
      copy = *rec;
    }
    const std::string& key = *copy.key;
    seen.insert(key);
    const store::InventoryRow* row = stored.find(key);
    if (!row) {
      events.push_back({"DEVICE_NEW", "INFO", copy.ip, copy.mac, fixed_text("event.new", {copy.ip, copy.type})});
    } else if (!text_of(row->ip).empty() && text_of(row->ip) != copy.ip) {
      events.push_back({"IP_CHANGED", "MEDIUM", copy.ip, copy.mac, fixed_text("event.ip_changed", {text_of(row->ip), copy.ip})});
    }
    if (copy.ip_conflict) events.push_back(ip_conflict_event(copy));
    devices.push_back(std::move(copy));
  }

  std::vector<std::string> missing;
  for (const auto& [key, row] : stored) {
    if (seen.count(key)) continue;
    if (coverage.checked) {
      // Only a device whose address the scan checked can be missing.
      const auto addr = platform::parse_ipv4(text_of(row.ip));
      const auto it = addr ? coverage.checked->find(*addr) : coverage.checked->end();
      if (it == coverage.checked->end() || !it->second) continue;
    }
    missing.push_back(key);
    events.push_back({"DEVICE_OFFLINE", "MEDIUM", text_of(row.ip), text_of(row.mac),
                      fixed_text("event.offline", {text_of(row.ip), text_of(row.type)})});
  }

  if (coverage.stopped)
    events.push_back({"SCAN_STOPPED", "INFO", "", "",
                      fixed_text("event.scan_stopped", {std::to_string(coverage.scanned), std::to_string(coverage.total)})});

  // The scan is kept as a run of the network, in the same transaction.
  store::RunRecord run;
  run.net = subnet;
  run.outcome = coverage.stopped ? "stopped" : "finished";
  run.found = static_cast<int64_t>(devices.size());
  run.version = CORVANA_VERSION_TEXT;
  run.started = facts.started;
  run.checked = facts.checked;
  run.ended = store::_now();
  std::vector<store::AlertRecord> alerts = scan_alerts(subnet, stored, devices, run.started);
  // A scan that covered only part of the network cannot tell that a device
  // it did not reach is gone.
  if (coverage.checked)
    std::erase_if(alerts, [](const store::AlertRecord& a) { return a.kind == "gone"; });
  return store::save_scan(subnet, devices, missing, events, run, alerts);
}

}  // namespace corvana::scanengine
