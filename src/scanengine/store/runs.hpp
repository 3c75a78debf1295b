// Scan history: every finished or stopped scan kept as a run of its network,
// with the devices it found, in the tables `runs` and `run_devices` beside
// the inventory, and the table `settings` (init_db creates all three beside
// the inventory's). The inventory, asset and event tables are not touched here.
//
// A run is written by save_inventory (store.hpp) in the same transaction as
// the scan's inventory and events, and the network's old runs are pruned in
// that transaction by the retention setting: runs older than the kept days go,
// but the newest runs of the network always stay.
//
// Readers never report a failure and give what they read before it (as a
// rule nothing). Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanengine/records.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

namespace db {
class Connection;
}

// One device of a run, as the scan saw it.
struct RunDevice {
  std::string key, ip, mac, host, vendor, type;
  int64_t conf = 0;
  std::string ports;  // the scan's port text, e.g. "22/SSH, 80/HTTP"
};

// One kept scan. `outcome` is "finished" or "stopped"; `started` and `ended`
// are local time stamps ("%Y-%m-%d %H:%M:%S"); `checked` is the number of
// addresses checked and `found` the number of devices of the network.
struct RunRecord {
  int64_t id = 0;
  std::string net, started, ended, outcome;
  int64_t checked = 0, found = 0;
  std::string version;
};

// How long runs are kept: runs that began more than `days` days ago are
// pruned, except the newest `keep` runs of each network.
struct Retention {
  int64_t days = 90;
  int64_t keep = 10;
};

// The retention setting: the values stored under "history_days" and
// "history_keep" in the table `settings`, each where it is a whole number of
// at least 0 (else, and when none is stored, the default).
Retention retention();
// Stores the retention setting. Throws on failure (nothing stored then).
void set_retention(const Retention& r);

// A setting of the table `settings` as stored; nothing when none is stored
// or on failure.
std::optional<std::string> setting_text(const std::string& name);
// Stores a setting. Throws on failure.
void set_setting_text(const std::string& name, const std::string& value);

// A whole-number setting of the table `settings` (at least 0); `fallback`
// when none is stored, it is not a whole number, or on failure.
int64_t setting_number(const std::string& name, int64_t fallback);
// Stores a whole-number setting. Throws on failure.
void set_setting_number(const std::string& name, int64_t value);

// A time stamp of the store ("%Y-%m-%d %H:%M:%S", local time) as seconds
// since the epoch; 0 when the text is not one.
int64_t timestamp_seconds(const std::string& stamp);

// One alert as the table `alerts` keeps it (`id`, `ts` and `run` are set by
// the store).
struct AlertRecord {
  int64_t id = 0;
  std::string net, ts;
  int64_t run = 0;
  std::string kind, key, ip, mac, message;
};

// The devices of a scan as its run keeps them (records without a key are
// left out).
std::vector<RunDevice> run_devices_of(const std::vector<DeviceRecord>& devices);

// save_inventory (store.hpp) with the scan kept as `run` (its id is ignored)
// in the same transaction: the run's devices are `devices` (key, ip, mac,
// hostname, vendor, type, confidence, ports_str). Gives the run's id. Throws
// as save_inventory does; nothing of the call is stored then, run included.
// The run's alerts (net, kind, key, ip, mac, message) are stored with it,
// except those of a kind that the network's alert rules switch off.
int64_t save_scan(const std::string& net, const std::vector<DeviceRecord>& devices,
                  const std::vector<std::string>& missing_keys, const std::vector<ScanEvent>& events,
                  const RunRecord& run, const std::vector<AlertRecord>& alerts = {});

// Within the caller's open transaction: inserts the run (its id is assigned
// and returned), its devices, and prunes the network's runs by the setting.
// Throws on failure; the caller's transaction then stores nothing.
int64_t write_run(db::Connection& conn, const RunRecord& run, const std::vector<RunDevice>& devices,
                  const std::vector<AlertRecord>& alerts);

// The newest `limit` alerts (newest first) of the network, or of all networks
// when `net` is empty.
std::vector<AlertRecord> get_alerts(const std::string& net, int64_t limit);

// The alert kinds that the network's rules switch off.
std::vector<std::string> alerts_off(const std::string& net);
// Switches one kind of alert of the network on or off. Throws on failure.
void set_alert_rule(const std::string& net, const std::string& kind, bool on);

// The network's runs (`net` compared exactly), newest first, at most `limit`.
std::vector<RunRecord> list_runs(const std::string& net, int64_t limit);
// Every network that has kept runs, in text order.
std::vector<std::string> run_networks();
// The run with this id; nothing when there is none.
std::optional<RunRecord> get_run(int64_t id);
// The ids of the network's newest `limit` runs that found the device with
// this key, newest first.
std::vector<int64_t> runs_with_device(const std::string& net, const std::string& key, int64_t limit);
// The devices of a run, by key order; empty for an unknown run or on failure.
std::vector<RunDevice> run_devices(int64_t id);

// ---- Webhooks and their outbox ---------------------------------------------------

// A webhook of a network: every alert stored for the network is queued for
// it in the outbox (in the alert's transaction) as one JSON document.
struct Webhook {
  int64_t id = 0;
  std::string net, url, secret;
};

// At most this many deliveries wait in the outbox; beyond it the oldest are
// dropped, and counted in the setting "outbox_dropped".
inline constexpr int64_t kOutboxLimit = 1000;

// Adds a webhook; gives its id. Throws on failure.
int64_t add_webhook(const std::string& net, const std::string& url, const std::string& secret);
// The webhooks of the network (all for ""), by id.
std::vector<Webhook> list_webhooks(const std::string& net);
// Removes a webhook and its waiting deliveries; false when there is none.
bool remove_webhook(int64_t id);

// One delivery waiting in the outbox, with its webhook's address and secret.
struct Delivery {
  int64_t id = 0;
  std::string url, secret, body;
  int64_t attempts = 0;
};

// The deliveries due at `now` (seconds since the epoch), oldest first, at
// most `limit`.
std::vector<Delivery> due_deliveries(int64_t now, int64_t limit);
// Removes a delivered item.
void delivery_done(int64_t id);
// Counts a failed attempt; the item is tried again from `next_try` on.
void delivery_failed(int64_t id, int64_t next_try);
// The deliveries waiting, and how many were dropped because the outbox was full.
struct OutboxState {
  int64_t length = 0, dropped = 0;
};
OutboxState outbox_state();

}  // namespace corvana::scanengine::store
