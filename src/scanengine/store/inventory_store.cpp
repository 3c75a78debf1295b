// The inventory and event operations of the store.
#include <algorithm>

#include "scanengine/store/db.hpp"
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
    "ON CONFLICT (net, key) DO UPDATE SET ip = excluded.ip, host = excluded.host, vendor = excluded.vendor, "
    "type = excluded.type, conf = excluded.conf, last_seen = excluded.last_seen, online = excluded.online, "
    "ports = excluded.ports, info = excluded.info, evidence = excluded.evidence";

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

void save_inventory(const std::string& net, const std::vector<DeviceRecord>& devices,
                    const std::vector<std::string>& missing_keys) {
  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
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
          .bind(14, evidence_text(d.evidence));
      upsert.run();
    }
    db::Statement offline(conn, kMarkOffline);
    for (const std::string& key : missing_keys) {
      offline.reset();
      offline.bind(1, int64_t{0}).bind(2, net).bind(3, key);
      offline.run();
    }
  }
  conn.commit();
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
