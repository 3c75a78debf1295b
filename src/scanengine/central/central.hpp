// The central database: every site's scans, events, inventory and assets in
// one PostgreSQL, beside each site's own SQLite file, which stays as it is and
// works without the central one.
//
// A site is one data folder, known by its installation identifier and a name.
// Its rows go into tables of the same names as the local ones, each with the
// site's identifier (`site_id`) in front; the rules stand as constraints: one
// row per (site, network, device key) in `inventory`, per (site, MAC) in
// `assets`, and runs, their devices, events and alerts keyed by the site and
// their local id.
//
// Values arrive as they are stored:
//  - a text column holds the local text; where that text is not one
//    PostgreSQL can hold (a NUL byte, or bytes that are not UTF-8) the text
//    column holds it readable (bytes that are not UTF-8 left out, each NUL as
//    U+FFFD), and the column `NAME_bytes` beside it holds the exact bytes
//    (else it is NULL);
//  - a local time stamp ("%Y-%m-%d %H:%M:%S", the site's local time) becomes
//    the moment in UTC (`NAME`, timestamptz) with the site's offset from UTC
//    at that moment in minutes (`NAME_offset`), as this computer's time zone
//    gives it; a text that is no time stamp is kept in `NAME_bytes` alone;
//  - NULL stays NULL.
// A row whose key texts cannot be held as text is not sent (and counted).
//
// Threads: any thread. The push, the schema and the contents open their own
// connections; the view of all sites keeps a few open between its calls
// (shared by the threads of the process, one call at a time on each).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scanengine/central/pg.hpp"
#include "util/json.hpp"

namespace corvana::scanengine::central {

using pg::CentralError;

// The schema version this program writes and reads.
inline constexpr int kSchemaVersion = 2;

// Creates the central schema, or brings an older one up to kSchemaVersion,
// in one transaction (several at once wait for one another). Gives the
// version found (0 for none) and the version left. Throws CentralError when
// the address does not parse, the server cannot be reached or refuses, or the
// schema is newer than kSchemaVersion (nothing is changed then).
struct SchemaChange {
  int from = 0, to = 0;
};
SchemaChange init_schema(const std::string& url);

struct Site {
  std::string id;    // the installation identifier
  std::string name;  // the site's name, as the user set it
};

// What one push sent.
struct PushCounts {
  int64_t runs = 0, run_devices = 0, events = 0, alerts = 0;
  int64_t inventory_sent = 0, inventory_removed = 0, assets_sent = 0, assets_removed = 0;
  int64_t not_sent = 0;  // rows whose key could not be held as text
  bool nothing_sent() const {
    return runs + run_devices + events + alerts + inventory_sent + inventory_removed + assets_sent + assets_removed == 0;
  }
};

struct PushOptions {
  int64_t batch = 500;  // rows of one table per transaction
  // Called at each named point of the push ("runs", "events", "alerts",
  // "inventory", "assets", each once before and once after its transaction's
  // commit, as "before NAME" and "after NAME"): tests stop the push there.
  std::function<void(const std::string& point)> at;
};

// Sends what the central database lacks of the local file `db_path`: the
// runs with their devices, the events and the alerts after the site's cursor
// (kept centrally, moved in the transaction that sends the rows), and the
// inventory and assets as they are now (rows changed since the last push, and
// the removal of rows the file no longer has). Every transaction holds whole
// rows and its cursor, so a push cut at any point loses nothing and sends
// nothing twice at the next one, and a second push sends nothing. The local
// file is only read. A push that changes the site's inventory makes the
// summary of its networks (the sites view's) again. Throws CentralError (the server, the schema: missing or
// of another version) or std::runtime_error (the local file).
PushCounts push(const std::string& url, const std::string& db_path, const Site& site, const PushOptions& options = {});

// The rows of one table as the local file holds them, or as the central
// database gives them back for one site (texts and time stamps turned back
// into the local form), in one order (by key): the same for a pushed site.
// Integers as decimal digits; NULL as nothing.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;
struct TableRows {
  std::string table;
  std::vector<Row> rows;
};
std::vector<TableRows> local_contents(const std::string& db_path);
std::vector<TableRows> central_contents(const std::string& url, const std::string& site_id);

// ---- The view of all sites (read only) ------------------------------------------
// Texts in their readable form (see above); time stamps as the site's local
// time text with its offset ("2026-12-17 09:00:00", "+01:00").

// Every site: {site_id, name, first_push, last_push (UTC text), utc_offset,
// devices, networks: [{net, devices, online, last_seen}]}, by name. Throws
// CentralError for a schema older than kSchemaVersion (its summary of the
// networks is missing until `corvana central init`).
Json sites_view(const std::string& url);

// Devices of every site whose MAC or name or vendor holds `query` (case
// folded), or whose IP begins with it: {rows: [{site_id, site, net, key, ip,
// mac, host, vendor, type, online, last_seen, sites_with_mac}], more}, at
// most `limit` rows (more: whether there were others). An empty query finds
// nothing.
Json search_sites(const std::string& url, const std::string& query, int64_t limit = 200);

// MACs seen at more than one site: [{mac, sites: [{site_id, site, net, ip,
// host, type, asset_name, serial}]}].
Json shared_devices(const std::string& url);

// One site's network as its inventory holds it, with the assets: {rows:
// [...inventory columns, online, asset: {...} or null]}.
Json site_inventory(const std::string& url, const std::string& site_id, const std::string& net);

// The newest events and alerts of every site, newest first: [{site_id, site,
// net, ts, offset, source: "event"|"alert", type, severity, ip, mac, message}].
Json sites_events(const std::string& url, int64_t limit = 300);

// The local time stamp of a moment (seconds since the epoch) at an offset from
// UTC in minutes, and the other way: the moment and this computer's offset of
// a local time stamp (nothing when the text is not one).
std::string local_stamp(int64_t epoch, int offset_minutes);
struct Moment {
  int64_t epoch = 0;
  int offset_minutes = 0;
};
std::optional<Moment> moment_of(const std::string& stamp);

}  // namespace corvana::scanengine::central
