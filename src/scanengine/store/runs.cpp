// The scan history operations of the store.
#include "scanengine/store/runs.hpp"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "scanengine/store/db.hpp"
#include "scanengine/store/store.hpp"
#include "util/json.hpp"

namespace corvana::scanengine::store {
namespace {

// The id is left out so the table's AUTOINCREMENT assigns it; write_run reads it back with
// last_insert_id right after this insert.
const char* const kInsertRun =
    "INSERT INTO runs (net, started, ended, outcome, checked, found, version) VALUES (?, ?, ?, ?, ?, ?, ?)";
// The primary key of run_devices is (run, key), so if one scan's list holds a key twice, the later
// device replaces the earlier row instead of failing the transaction.
const char* const kInsertRunDevice =
    "INSERT OR REPLACE INTO run_devices (run, key, ip, mac, host, vendor, type, conf, ports) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The network's runs that the setting no longer keeps: begun before the cut,
// and not among the newest `keep`.
const char* const kExpiredRuns =
    "SELECT id FROM runs WHERE net = ?1 AND started < datetime('now', 'localtime', ?2) "
    "AND id NOT IN (SELECT id FROM runs WHERE net = ?1 ORDER BY id DESC LIMIT ?3)";
const char* const kDeleteRun = "DELETE FROM runs WHERE id = ?";
const char* const kDeleteRunDevices = "DELETE FROM run_devices WHERE run = ?";
// Ends in a space so that callers can append a WHERE clause; the column order is the one read_run
// reads by index.
const char* const kRunColumns = "SELECT id, net, started, ended, outcome, checked, found, version FROM runs ";
const char* const kReadSetting = "SELECT value FROM settings WHERE name = ?";
// The name is the primary key of settings, so writing an existing name replaces its value.
const char* const kWriteSetting = "INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)";
const char* const kInsertAlert =
    "INSERT INTO alerts (net, ts, run, kind, key, ip, mac, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// Only rows with enabled = 0 switch a kind off; a kind with no row in alert_rules counts as on.
const char* const kAlertsOff = "SELECT kind FROM alert_rules WHERE net = ? AND enabled = 0";

// Accepts only plain decimal digits, with no sign, space or exponent, so "-5" and "1e3" give
// nothing and "90" gives 90. The limit of 9 digits keeps n at most 999999999, so the sum cannot
// overflow.
std::optional<int64_t> whole_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Starts from the Retention defaults (90 days, keep 10), and each of the two settings replaces its
// default only when it is stored as a whole number. A stored "30" for days with a missing keep
// gives 30 and 10.
Retention read_retention(db::Connection& conn) {
  Retention r;
  db::Statement st(conn, kReadSetting);
  // Each pair holds a setting name and a pointer to the field it fills; one prepared statement is
  // reset and bound again for each name.
  for (auto [name, field] : {std::pair{"history_days", &r.days}, std::pair{"history_keep", &r.keep}}) {
    st.reset();
    st.bind(1, std::string(name));
    if (st.step())
      if (auto n = whole_number(text_of(st.text(0)))) *field = *n;
  }
  return r;
}

// Reads a row shaped by kRunColumns; a NULL integer column becomes 0.
RunRecord read_run(const db::Statement& st) {
  RunRecord r;
  r.id = st.integer(0).value_or(0);
  r.net = text_of(st.text(1));
  r.started = text_of(st.text(2));
  r.ended = text_of(st.text(3));
  r.outcome = text_of(st.text(4));
  r.checked = st.integer(5).value_or(0);
  r.found = st.integer(6).value_or(0);
  r.version = text_of(st.text(7));
  return r;
}

}  // namespace

// Any failure, such as a database that is not there yet, gives the default Retention.
Retention retention() {
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    return read_retention(conn);
  } catch (const std::exception&) {
    return {};
  }
}

// Both values are written in one transaction and committed only after both, so one of them is
// never committed alone.
void set_retention(const Retention& r) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, kWriteSetting);
    // Stored as decimal text. A negative value stored here is rejected by whole_number when read
    // back, so days = -1 reads as the default 90.
    st.bind(1, std::string("history_days")).bind(2, std::to_string(r.days)).run();
    st.reset();
    st.bind(1, std::string("history_keep")).bind(2, std::to_string(r.keep)).run();
  }
  conn.commit();
}

namespace {

// Works on the caller's connection, so write_run reads the rules inside its own transaction.
std::vector<std::string> read_alerts_off(db::Connection& conn, const std::string& net) {
  std::vector<std::string> off;
  db::Statement st(conn, kAlertsOff);
  st.bind(1, net);
  while (st.step()) off.push_back(text_of(st.text(0)));
  return off;
}

// The outbox held to its limit: the oldest deliveries beyond it go, and are
// counted.
void trim_outbox(db::Connection& conn) {
  // Runs on write_run's connection and inside its transaction, so the trim and the counter commit
  // together with the new deliveries.
  int64_t length = 0;
  {
    db::Statement st(conn, "SELECT count(*) FROM outbox");
    if (st.step()) length = st.integer(0).value_or(0);
  }
  // At or below the limit nothing is deleted and the counter is left as it is.
  if (length <= kOutboxLimit) return;
  // With 1005 rows and a limit of 1000, over is 5.
  const int64_t over = length - kOutboxLimit;
  {
    // The ids come from AUTOINCREMENT, so the lowest ids are the oldest deliveries, and those are
    // the ones removed.
    db::Statement st(conn, "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT ?)");
    st.bind(1, over).run();
  }
  int64_t dropped = 0;
  {
    db::Statement st(conn, kReadSetting);
    st.bind(1, std::string("outbox_dropped"));
    // A missing or malformed counter starts again from 0.
    if (st.step()) dropped = whole_number(text_of(st.text(0))).value_or(0);
  }
  db::Statement st(conn, kWriteSetting);
  st.bind(1, std::string("outbox_dropped")).bind(2, std::to_string(dropped + over)).run();
}

}  // namespace

std::optional<std::string> setting_text(const std::string& name) {
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, kReadSetting);
    st.bind(1, name);
    if (st.step()) return st.text(0);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void set_setting_text(const std::string& name, const std::string& value) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, kWriteSetting);
    st.bind(1, name).bind(2, value).run();
  }
  conn.commit();
}

// Gives the fallback for a missing name, for text that is not digits, and for more than 9 digits,
// so "abc" and "1234567890" both give the fallback.
int64_t setting_number(const std::string& name, int64_t fallback) {
  if (auto text = setting_text(name))
    if (auto n = whole_number(*text)) return *n;
  return fallback;
}

void set_setting_number(const std::string& name, int64_t value) { set_setting_text(name, std::to_string(value)); }

// Reads the stamp as local time. Any text that does not parse gives 0, the same value as the epoch
// itself.
int64_t timestamp_seconds(const std::string& stamp) {
  std::tm tm{};
  std::istringstream in(stamp);
  in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  if (in.fail()) return 0;
  // A value of -1 lets mktime decide whether daylight saving applied at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// Keeps the order of the records and skips every record whose key is unset.
std::vector<RunDevice> run_devices_of(const std::vector<DeviceRecord>& devices) {
  std::vector<RunDevice> out;
  out.reserve(devices.size());
  for (const DeviceRecord& d : devices)
    if (d.key) out.push_back({*d.key, d.ip, d.mac, d.hostname, d.vendor, d.type, d.confidence, d.ports_str});
  return out;
}

// The order of steps matters. Retention is read first, then the run is inserted, then its devices.
// The prune comes after the insert, so the new run counts among the newest keep. Alerts come last
// because they need the run's id.
int64_t write_run(db::Connection& conn, const RunRecord& run, const std::vector<RunDevice>& devices,
                  const std::vector<AlertRecord>& alerts) {
  const Retention keep = read_retention(conn);
  {
    db::Statement st(conn, kInsertRun);
    st.bind(1, run.net)
        .bind(2, run.started)
        .bind(3, run.ended)
        .bind(4, run.outcome)
        .bind(5, run.checked)
        .bind(6, run.found)
        .bind(7, run.version)
        .run();
  }
  // Must be read before any other insert on this connection changes the last inserted id.
  const int64_t id = conn.last_insert_id();
  {
    db::Statement st(conn, kInsertRunDevice);
    for (const RunDevice& d : devices) {
      st.reset();
      st.bind(1, id)
          .bind(2, d.key)
          .bind(3, d.ip)
          .bind(4, d.mac)
          .bind(5, d.host)
          .bind(6, d.vendor)
          .bind(7, d.type)
          .bind(8, d.conf)
          .bind(9, d.ports)
          .run();
    }
  }
  // The ids are collected in full before any delete, so the select is not stepped while its rows
  // are being removed.
  std::vector<int64_t> expired;
  {
    db::Statement st(conn, kExpiredRuns);
    // With days = 90 the modifier is "-90 days". The cut is compared with `started` as text, which
    // orders correctly because the stamps have a fixed width. For example, with 15 runs and keep =
    // 10, only the oldest 5 can go, and only those that began before the cut.
    st.bind(1, run.net).bind(2, "-" + std::to_string(keep.days) + " days").bind(3, keep.keep);
    while (st.step()) expired.push_back(st.integer(0).value_or(0));
  }
  {
    db::Statement runs(conn, kDeleteRun), devs(conn, kDeleteRunDevices);
    // Device rows go before their run row, all in the caller's transaction.
    for (int64_t old : expired) {
      devs.reset();
      devs.bind(1, old).run();
      runs.reset();
      runs.bind(1, old).run();
    }
  }
  // With no alerts, neither the rules nor the webhooks are read.
  if (!alerts.empty()) {
    const std::vector<std::string> off = read_alerts_off(conn, run.net);
    std::vector<int64_t> hooks;
    {
      db::Statement st(conn, "SELECT id FROM webhooks WHERE net = ? ORDER BY id");
      st.bind(1, run.net);
      while (st.step()) hooks.push_back(st.integer(0).value_or(0));
    }
    db::Statement st(conn, kInsertAlert);
    db::Statement queue(conn,
                        "INSERT INTO outbox (webhook, created, body, attempts, next_try) VALUES (?, ?, ?, 0, 0)");
    int64_t queued = 0;
    for (const AlertRecord& a : alerts) {
      // A switched-off kind is neither stored nor queued.
      if (std::find(off.begin(), off.end(), a.kind) != off.end()) continue;
      st.reset();
      // The alert time is the run's end stamp, not the time of the write.
      st.bind(1, run.net).bind(2, run.ended).bind(3, id).bind(4, a.kind).bind(5, a.key).bind(6, a.ip).bind(7, a.mac);
      st.bind(8, a.message).run();
      const int64_t alert_id = conn.last_insert_id();
      // The alert is stored even when the network has no webhook; nothing is queued then.
      if (hooks.empty()) continue;
      Json body = Json::object();
      body["id"] = alert_id;
      body["network"] = run.net;
      body["time"] = run.ended;
      body["run"] = id;
      body["kind"] = a.kind;
      body["key"] = a.key;
      body["ip"] = a.ip;
      body["mac"] = a.mac;
      body["message"] = a.message;
      // One body is built per alert and shared by every webhook of the network.
      const std::string text = dump_compact(body);
      for (int64_t hook : hooks) {
        queue.reset();
        // New items have attempts and next_try set to 0, so due_deliveries returns them for any
        // now of at least 0. Two alerts and three webhooks queue six rows.
        queue.bind(1, hook).bind(2, run.ended).bind(3, text).run();
        ++queued;
      }
    }
    // The trim is only needed when something was queued.
    if (queued > 0) trim_outbox(conn);
  }
  return id;
}

// The limit placeholder moves with the filter: it is ?2 when a network is given and ?1 for all
// networks.
std::vector<AlertRecord> get_alerts(const std::string& net, int64_t limit) {
  std::vector<AlertRecord> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    const bool one = !net.empty();
    db::Statement st(conn, std::string("SELECT id, net, ts, run, kind, key, ip, mac, message FROM alerts ") +
                               (one ? "WHERE net = ? " : "") + "ORDER BY id DESC LIMIT ?");
    int i = 1;
    if (one) st.bind(i++, net);
    st.bind(i, limit);
    while (st.step()) {
      AlertRecord& a = out.emplace_back();
      a.id = st.integer(0).value_or(0);
      a.net = text_of(st.text(1));
      a.ts = text_of(st.text(2));
      a.run = st.integer(3).value_or(0);
      a.kind = text_of(st.text(4));
      a.key = text_of(st.text(5));
      a.ip = text_of(st.text(6));
      a.mac = text_of(st.text(7));
      a.message = text_of(st.text(8));
    }
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

std::vector<std::string> alerts_off(const std::string& net) {
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    return read_alerts_off(conn, net);
  } catch (const std::exception&) {
    return {};
  }
}

void set_alert_rule(const std::string& net, const std::string& kind, bool on) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, "INSERT OR REPLACE INTO alert_rules (net, kind, enabled) VALUES (?, ?, ?)");
    // The pair (net, kind) is the primary key, so switching a kind again replaces its earlier
    // rule.
    st.bind(1, net).bind(2, kind).bind(3, int64_t{on ? 1 : 0}).run();
  }
  conn.commit();
}

std::vector<RunRecord> list_runs(const std::string& net, int64_t limit) {
  std::vector<RunRecord> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, std::string(kRunColumns) + "WHERE net = ? ORDER BY id DESC LIMIT ?");
    st.bind(1, net).bind(2, limit);
    while (st.step()) out.push_back(read_run(st));
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

std::vector<std::string> run_networks() {
  std::vector<std::string> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, "SELECT DISTINCT net FROM runs ORDER BY net");
    while (st.step()) out.push_back(text_of(st.text(0)));
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

std::optional<RunRecord> get_run(int64_t id) {
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, std::string(kRunColumns) + "WHERE id = ?");
    st.bind(1, id);
    if (st.step()) return read_run(st);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The limit applies to the runs before the device test. With limit 5, a device present in 3 of the
// newest 5 runs gives 3 ids, even when older runs also hold it.
std::vector<int64_t> runs_with_device(const std::string& net, const std::string& key, int64_t limit) {
  std::vector<int64_t> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    // The newest runs first, each probed by the devices' primary key.
    db::Statement st(conn,
                     "SELECT id FROM (SELECT id FROM runs WHERE net = ?1 ORDER BY id DESC LIMIT ?3) AS r "
                     "WHERE EXISTS (SELECT 1 FROM run_devices WHERE run = r.id AND key = ?2) ORDER BY id DESC");
    st.bind(1, net).bind(2, key).bind(3, limit);
    while (st.step()) out.push_back(st.integer(0).value_or(0));
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

// Unlike the other readers, a failure here discards rows already read, so the result is either
// every device of the run or none.
std::vector<RunDevice> run_devices(int64_t id) {
  std::vector<RunDevice> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, "SELECT key, ip, mac, host, vendor, type, conf, ports FROM run_devices WHERE run = ? ORDER BY key");
    st.bind(1, id);
    while (st.step()) {
      RunDevice& d = out.emplace_back();
      d.key = text_of(st.text(0));
      d.ip = text_of(st.text(1));
      d.mac = text_of(st.text(2));
      d.host = text_of(st.text(3));
      d.vendor = text_of(st.text(4));
      d.type = text_of(st.text(5));
      d.conf = st.integer(6).value_or(0);
      d.ports = text_of(st.text(7));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// The id is read before the commit, while this insert is still the last one on the connection.
int64_t add_webhook(const std::string& net, const std::string& url, const std::string& secret) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, "INSERT INTO webhooks (net, url, secret) VALUES (?, ?, ?)");
    st.bind(1, net).bind(2, url).bind(3, secret).run();
  }
  const int64_t id = conn.last_insert_id();
  conn.commit();
  return id;
}

std::vector<Webhook> list_webhooks(const std::string& net) {
  std::vector<Webhook> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, std::string("SELECT id, net, url, secret FROM webhooks ") +
                               (net.empty() ? "" : "WHERE net = ? ") + "ORDER BY id");
    if (!net.empty()) st.bind(1, net);
    while (st.step())
      out.push_back({st.integer(0).value_or(0), text_of(st.text(1)), text_of(st.text(2)), text_of(st.text(3))});
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

// The waiting deliveries of the webhook are deleted first, in the same transaction as the webhook
// itself.
bool remove_webhook(int64_t id) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, "DELETE FROM outbox WHERE webhook = ?");
    st.bind(1, id).run();
  }
  {
    db::Statement st(conn, "DELETE FROM webhooks WHERE id = ?");
    st.bind(1, id).run();
  }
  const bool removed = conn.changes() > 0;
  conn.commit();
  return removed;
}

// The inner join leaves out outbox rows whose webhook no longer exists. An item is due when
// next_try is at or before now.
std::vector<Delivery> due_deliveries(int64_t now, int64_t limit) {
  std::vector<Delivery> out;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn,
                     "SELECT o.id, w.url, w.secret, o.body, o.attempts FROM outbox AS o JOIN webhooks AS w "
                     "ON w.id = o.webhook WHERE o.next_try <= ? ORDER BY o.id LIMIT ?");
    st.bind(1, now).bind(2, limit);
    while (st.step())
      out.push_back({st.integer(0).value_or(0), text_of(st.text(1)), text_of(st.text(2)), text_of(st.text(3)),
                     st.integer(4).value_or(0)});
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return out;
}

void delivery_done(int64_t id) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, "DELETE FROM outbox WHERE id = ?");
    st.bind(1, id).run();
  }
  conn.commit();
}

// The attempt count is raised in SQL; the caller chooses next_try, for example from the attempts
// that due_deliveries reported.
void delivery_failed(int64_t id, int64_t next_try) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, "UPDATE outbox SET attempts = attempts + 1, next_try = ? WHERE id = ?");
    st.bind(1, next_try).bind(2, id).run();
  }
  conn.commit();
}

// The length stays 0 on failure. The dropped count is read afterwards through setting_number, on
// its own connection, so the two values may come from different moments.
OutboxState outbox_state() {
  OutboxState s;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, "SELECT count(*) FROM outbox");
    if (st.step()) s.length = st.integer(0).value_or(0);
  } catch (const std::exception&) {
  }
  s.dropped = setting_number("outbox_dropped", 0);
  return s;
}

}  // namespace corvana::scanengine::store
