// The inventory and event operations of the store.
#include <algorithm>

#include "scanengine/store/db.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {
namespace {

const char* const kLoadInventory =
    "SELECT net, key, ip, mac, host, vendor, type, conf, first_seen, last_seen, online, ports, info, evidence "
    "FROM inventory WHERE net = ?";

const char* const kCountInventory = "SELECT count(*) FROM inventory WHERE net = ?";

// One statement per record: insert, or update the row with the same (net, key),
// leaving its mac and first_seen as they were.
const char* const kUpsertDevice =
    "INSERT INTO inventory (net, key, ip, mac, host, vendor, type, conf, first_seen, last_seen, online, ports, "
    "info, evidence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (net, key) DO UPDATE SET ip = excluded.ip, "
    // The best name seen stays: a scan that heard no name, or only a weaker
    // kind than the stored one, keeps it (see name_rank).
    "host = CASE WHEN excluded.host = '' THEN inventory.host "
    "WHEN ?15 < (CASE WHEN inventory.host = '' THEN 0 WHEN inventory.host LIKE '%.local' THEN 2 "
    "WHEN instr(inventory.host, '.') > 0 THEN 3 ELSE 1 END) THEN inventory.host ELSE excluded.host END, "
    "vendor = excluded.vendor, "
    "type = excluded.type, conf = excluded.conf, last_seen = excluded.last_seen, online = excluded.online, "
    "ports = excluded.ports, info = excluded.info, evidence = excluded.evidence";

// How good the record's host name is: 1 for a NetBIOS name, 2 for an mDNS
// name, 3 for a reverse DNS name or one that discovery gave. A stored name is
// ranked by its form: 2 when it ends in ".local", 3 when it has another dot,
// else 1 (a NetBIOS name, or a short DNS name, which any better name may replace).
int64_t name_rank(const DeviceRecord& d) {
  for (const HostName& n : d.names) {
    if (n.name != d.hostname) continue;
    if (n.source == "netbios") return 1;
    if (n.source == "mdns") return 2;
    return 3;
  }
  return 3;
}

const char* const kMarkOffline = "UPDATE inventory SET online = ? WHERE net = ? AND key = ?";

const char* const kAddEvent =
    "INSERT INTO events (net, ts, type, severity, ip, mac, message) VALUES (?, ?, ?, ?, ?, ?, ?)";

const char* const kEventColumns = "SELECT id, net, ts, type, severity, ip, mac, message FROM events ";

// The columns of an inventory row, found by name once per statement.
struct InventoryColumns {
  explicit InventoryColumns(const db::Statement& st)
      : net(st.column("net")), key(st.column("key")), ip(st.column("ip")), mac(st.column("mac")),
        host(st.column("host")), vendor(st.column("vendor")), type(st.column("type")), conf(st.column("conf")),
        first_seen(st.column("first_seen")), last_seen(st.column("last_seen")), online(st.column("online")),
        ports(st.column("ports")), info(st.column("info")), evidence(st.column("evidence")) {}
  int net, key, ip, mac, host, vendor, type, conf, first_seen, last_seen, online, ports, info, evidence;

  void read(const db::Statement& st, InventoryRow& r) const {
    r.net = st.text(net);
    r.key = st.text(key);
    r.ip = st.text(ip);
    r.mac = st.text(mac);
    r.host = st.text(host);
    r.vendor = st.text(vendor);
    r.type = st.text(type);
    r.conf = st.integer(conf);
    r.first_seen = st.text(first_seen);
    r.last_seen = st.text(last_seen);
    r.online = st.integer(online);
    r.ports = st.text(ports);
    r.info = st.text(info);
    r.evidence = st.text(evidence);
  }
};

const std::string& required(const std::optional<std::string>& field, const char* name) {
  if (!field) throw db::StoreError("save_inventory", std::string("device record without ") + name);
  return *field;
}

}  // namespace

std::string evidence_text(const std::vector<std::string>& evidence) { return dump_spaced(Json(evidence)); }

Inventory load_inventory(const std::string& net) {
  Inventory rows;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    {
      // Room for every row at once: the rows are large, and growing in steps costs more than counting.
      db::Statement count(conn, kCountInventory);
      count.bind(1, net);
      if (count.step()) rows.reserve(static_cast<size_t>(std::max<int64_t>(0, count.integer(0).value_or(0))));
    }
    db::Statement st(conn, kLoadInventory);
    st.bind(1, net);
    const InventoryColumns cols(st);
    while (st.step()) {
      InventoryRow& row = rows.add(text_of(st.text(cols.key)));
      cols.read(st, row);
    }
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  rows.finish();
  return rows;
}

std::vector<std::string> inventory_networks() {
  std::vector<std::string> nets;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, "SELECT DISTINCT net FROM inventory WHERE net IS NOT NULL");
    while (st.step()) nets.push_back(text_of(st.text(0)));
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return nets;
}

namespace {

// The view's join: every column of the row, then the asset columns the view
// shows, named apart from the row's own.
const char* const kLoadInventoryView =
    "SELECT i.net AS net, i.key AS key, i.ip AS ip, i.mac AS mac, i.host AS host, i.vendor AS vendor, "
    "i.type AS type, i.conf AS conf, i.first_seen AS first_seen, i.last_seen AS last_seen, i.online AS online, "
    "i.ports AS ports, i.info AS info, i.evidence AS evidence, a.mac AS a_mac, a.name AS a_name, "
    "a.owner AS a_owner, a.site AS a_site, a.room AS a_room, a.rack AS a_rack, a.status AS a_status, "
    "a.warranty_until AS a_warranty_until, a.type_override AS a_type_override "
    "FROM inventory AS i LEFT JOIN assets AS a ON a.mac = i.mac WHERE i.net = ?";

// The two-step form, for tables the join cannot read.
std::vector<InventoryViewRow> load_inventory_view_apart(const std::string& net) {
  auto rows = load_inventory(net).release();
  const Assets assets = all_assets();
  std::vector<InventoryViewRow> out;
  out.reserve(rows.size());
  for (auto& [key, row] : rows) {
    const AssetRecord* a = assets.find(text_of(row.mac));
    out.push_back({std::move(row), a ? std::optional<AssetRecord>(*a) : std::nullopt});
  }
  return out;
}

}  // namespace

std::vector<InventoryViewRow> load_inventory_view(const std::string& net) {
  std::vector<InventoryViewRow> out;
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db_path(), db::Open::kExisting);
  } catch (const std::exception&) {
    return out;
  }
  std::optional<db::Statement> st;
  try {
    st.emplace(*conn, kLoadInventoryView);
  } catch (const std::exception&) {
    conn.reset();
    return load_inventory_view_apart(net);
  }
  try {
    {
      db::Statement count(*conn, kCountInventory);
      count.bind(1, net);
      if (count.step()) out.reserve(static_cast<size_t>(std::max<int64_t>(0, count.integer(0).value_or(0))));
    }
    st->bind(1, net);
    const InventoryColumns cols(*st);
    const int a_mac = st->column("a_mac"), a_name = st->column("a_name"), a_owner = st->column("a_owner"),
              a_site = st->column("a_site"), a_room = st->column("a_room"), a_rack = st->column("a_rack"),
              a_status = st->column("a_status"), a_warranty = st->column("a_warranty_until"),
              a_override = st->column("a_type_override");
    while (st->step()) {
      InventoryViewRow& v = out.emplace_back();
      cols.read(*st, v.row);
      DbText mac = st->text(a_mac);
      if (!mac) continue;  // no asset (a stored MAC is never NULL)
      AssetRecord& a = v.asset.emplace();
      a.mac = std::move(mac);
      a.name = st->text(a_name);
      a.owner = st->text(a_owner);
      a.site = st->text(a_site);
      a.room = st->text(a_room);
      a.rack = st->text(a_rack);
      a.status = st->text(a_status);
      a.warranty_until = st->text(a_warranty);
      a.type_override = st->text(a_override);
    }
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  // The tables this program creates make (net, key) and the asset MAC unique,
  // so the join yields each row once. Tables without those keys may hold a key
  // twice (or an asset twice, which shows as a row twice): those are settled
  // as load_inventory and all_assets settle them.
  std::vector<std::string_view> keys;
  keys.reserve(out.size());
  for (const InventoryViewRow& v : out) keys.emplace_back(text_of(v.row.key));
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
    st.reset();
    conn.reset();
    return load_inventory_view_apart(net);
  }
  return out;
}

namespace {

// The inventory save, with the run where there is one.
int64_t save_all(const std::string& net, const std::vector<DeviceRecord>& devices,
                 const std::vector<std::string>& missing_keys, const std::vector<ScanEvent>& events,
                 const RunRecord* run, const std::vector<AlertRecord>& alerts) {
  int64_t run_id = 0;
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement event(conn, kAddEvent);
    for (const ScanEvent& e : events) {
      event.reset();
      event.bind(1, net).bind(2, _now()).bind(3, e.etype).bind(4, e.severity).bind(5, e.ip).bind(6, e.mac).bind(7, e.message);
      event.run();
    }
    db::Statement upsert(conn, kUpsertDevice);
    for (const DeviceRecord& d : devices) {
      upsert.reset();
      upsert.bind(1, net)
          .bind(2, required(d.key, "key"))
          .bind(3, d.ip)
          .bind(4, d.mac)
          .bind(5, d.hostname)
          .bind(6, d.vendor)
          .bind(7, d.type)
          .bind(8, static_cast<int64_t>(d.confidence))
          .bind(9, required(d.first_seen, "first_seen"))
          .bind(10, required(d.last_seen, "last_seen"))
          .bind(11, int64_t{1})
          .bind(12, d.ports_str)
          .bind(13, d.details)
          .bind(14, evidence_text(d.evidence))
          .bind(15, name_rank(d));
      upsert.run();
    }
    db::Statement offline(conn, kMarkOffline);
    for (const std::string& key : missing_keys) {
      offline.reset();
      offline.bind(1, int64_t{0}).bind(2, net).bind(3, key);
      offline.run();
    }
  }
  if (run) run_id = write_run(conn, *run, run_devices_of(devices), alerts);
  conn.commit();
  return run_id;
}

}  // namespace

void save_inventory(const std::string& net, const std::vector<DeviceRecord>& devices,
                    const std::vector<std::string>& missing_keys, const std::vector<ScanEvent>& events) {
  save_all(net, devices, missing_keys, events, nullptr, {});
}

int64_t save_scan(const std::string& net, const std::vector<DeviceRecord>& devices,
                  const std::vector<std::string>& missing_keys, const std::vector<ScanEvent>& events,
                  const RunRecord& run, const std::vector<AlertRecord>& alerts) {
  return save_all(net, devices, missing_keys, events, &run, alerts);
}

void add_event(const std::string& net, const std::string& etype, const std::string& severity,
               const std::string& ip, const std::string& mac, const std::string& message) {
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    conn.begin();
    {
      db::Statement st(conn, kAddEvent);
      st.bind(1, net).bind(2, _now()).bind(3, etype).bind(4, severity).bind(5, ip).bind(6, mac).bind(7, message);
      st.run();
    }
    conn.commit();
  } catch (const std::exception&) {
    // Dropped: the event log never stops the caller.
  }
}

std::vector<EventRecord> get_events(const std::string& net, int64_t limit) {
  std::vector<EventRecord> events;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    const bool one_net = !net.empty();
    db::Statement st(conn, std::string(kEventColumns) +
                               (one_net ? "WHERE net = ? ORDER BY id DESC LIMIT ?" : "ORDER BY id DESC LIMIT ?"));
    int i = 1;
    if (one_net) st.bind(i++, net);
    st.bind(i, limit);
    const int id = st.column("id"), net_col = st.column("net"), ts = st.column("ts"), type = st.column("type"),
              severity = st.column("severity"), ip = st.column("ip"), mac = st.column("mac"),
              message = st.column("message");
    while (st.step()) {
      EventRecord e;
      e.id = st.integer(id).value_or(0);
      e.net = st.text(net_col);
      e.ts = st.text(ts);
      e.type = st.text(type);
      e.severity = st.text(severity);
      e.ip = st.text(ip);
      e.mac = st.text(mac);
      e.message = st.text(message);
      events.push_back(std::move(e));
    }
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return events;
}

}  // namespace corvana::scanengine::store
