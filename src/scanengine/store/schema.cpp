#include <array>
#include <cstring>
#include <fstream>

#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "util/path_text.hpp"
#include "scanengine/store/db.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {
namespace {

// The three tables, exactly as the file holds them (the file format).
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS inventory ("
    "net TEXT, key TEXT, ip TEXT, mac TEXT, host TEXT, vendor TEXT, type TEXT, conf INTEGER, "
    "first_seen TEXT, last_seen TEXT, online INTEGER DEFAULT 1, ports TEXT, info TEXT, evidence TEXT, "
    "PRIMARY KEY (net, key))",
    "CREATE TABLE IF NOT EXISTS assets ("
    "mac TEXT PRIMARY KEY, name TEXT DEFAULT '', owner TEXT DEFAULT '', department TEXT DEFAULT '', "
    "site TEXT DEFAULT '', room TEXT DEFAULT '', rack TEXT DEFAULT '', serial TEXT DEFAULT '', "
    "model TEXT DEFAULT '', warranty_until TEXT DEFAULT '', purchase_date TEXT DEFAULT '', "
    "cost TEXT DEFAULT '', status TEXT DEFAULT 'active', type_override TEXT DEFAULT '', "
    "notes TEXT DEFAULT '', custom TEXT DEFAULT '{}', updated TEXT DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, net TEXT, ts TEXT, type TEXT, severity TEXT, "
    "ip TEXT, mac TEXT, message TEXT)",
};

// The scan history and the settings, beside the three.
const char* const kHistoryTables[] = {
    "CREATE TABLE IF NOT EXISTS runs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, net TEXT, started TEXT, ended TEXT, outcome TEXT, "
    "checked INTEGER, found INTEGER, version TEXT)",
    "CREATE INDEX IF NOT EXISTS runs_by_net ON runs (net, id)",
    // The retention's prune in every save finds the network's old runs by
    // their start without reading all of them.
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (net, started)",
    "CREATE TABLE IF NOT EXISTS run_devices ("
    "run INTEGER, key TEXT, ip TEXT, mac TEXT, host TEXT, vendor TEXT, type TEXT, conf INTEGER, ports TEXT, "
    "PRIMARY KEY (run, key)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS alerts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, net TEXT, ts TEXT, run INTEGER, kind TEXT, key TEXT, ip TEXT, "
    "mac TEXT, message TEXT)",
    "CREATE TABLE IF NOT EXISTS alert_rules (net TEXT, kind TEXT, enabled INTEGER, PRIMARY KEY (net, kind))",
    "CREATE TABLE IF NOT EXISTS webhooks (id INTEGER PRIMARY KEY AUTOINCREMENT, net TEXT, url TEXT, secret TEXT)",
    "CREATE TABLE IF NOT EXISTS outbox ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, webhook INTEGER, created TEXT, body TEXT, attempts INTEGER, "
    "next_try INTEGER)",
};

// SQLite takes some short files that are not databases for empty ones and
// writes its header over them; a file that is not empty must already begin
// with the header, or it is left alone.
bool looks_like_database(const std::string& path, std::string* why) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  if (!in) return true;  // missing (created below) or unreadable (open reports it)
  std::array<char, 16> head{};
  in.read(head.data(), head.size());
  const std::streamsize n = in.gcount();
  if (n == 0) return true;
  if (n == 16 && std::memcmp(head.data(), "SQLite format 3\0", 16) == 0) return true;
  *why = "file is not a database";
  return false;
}

}  // namespace

std::string format_timestamp(const std::tm& local) {
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

std::string _now() { return format_timestamp(platform::local_time_now()); }

void init_db() {
  const std::string path = db_path();
  std::string why;
  // The data folder holds what decides what runs (the tools file): refused
  // when another user may write it.
  if (!platform::trusted_folder(data_dir(), &why)) throw db::StoreError("the data folder is refused", why);
  if (!looks_like_database(path, &why)) throw db::StoreError("cannot use the database " + path, why);
  try {
    db::Connection conn(path, db::Open::kCreate);
    // Each creation commits by itself.
    for (const char* sql : kTables) conn.exec(sql);
    for (const char* sql : kHistoryTables) conn.exec(sql);
  } catch (const db::StoreError& e) {
    throw db::StoreError("cannot use the database " + path, e.reason);
  }
}

}  // namespace corvana::scanengine::store
