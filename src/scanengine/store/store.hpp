// The persistent store: the data directory, the database schema, and the row
// operations on the inventory, the event log and the asset register.
//
// Everything that outlives a run lies in the data directory: the SQLite file
// "Corvana_data.db" (tables `inventory`, `assets`, `events`; the tables are the
// file format, readable by any SQLite 3 reader), the tools file and the
// installation identifier file.
//
// Discipline of every operation: its own new connection, closed before it
// returns; a 5-second busy time-out for locks held by other connections;
// values only as bound parameters; a writing operation is one transaction with
// one commit, so a failure (or a killed process) before the commit leaves the
// database as it was. The database file's locking orders concurrent
// operations, and a reader sees a whole write or none of it. The writing
// operations of this process also take turns on one in-process lock, so that
// the program's own writers wait for one another however long the queue and
// the busy time-out counts only against other processes (and readers).
//
// Failures: readers never report one and give what they read before it (as a
// rule nothing); add_event drops the event silently; init_db, save_inventory (with its events)
// and save_asset throw (std::exception) and store nothing of the failed call.
//
// Threads: every function may be called from any thread, several at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "scanengine/records.hpp"
#include "scanengine/store/rows.hpp"
#include "util/json.hpp"

namespace corvana::scanengine::store {

// ---- Data directory -----------------------------------------------------------

inline constexpr const char* DB_FILE = "Corvana_data.db";
inline constexpr const char* WRITE_TEST_FILE = ".corvana_write_test";

// The program folder: the folder that holds the running executable.
std::string _app_dir();

// The program folder when no other user may write it and a file can be made,
// written ("ok") and deleted in it, else (and as root) the home folder.
std::string get_data_dir();

// The data directory, chosen once per process (at the first call, which
// start-up makes before any other thread runs). When the environment variable
// CORVANA_DATA_DIR is set and not empty it names the data directory instead,
// without any test; it is read at each call, so that tests can give every case
// a folder of its own (the program itself never changes it).
std::string data_dir();

// data_dir() joined with "Corvana_data.db".
std::string db_path();

// ---- Time stamps ----------------------------------------------------------------

// Local wall-clock time as "%Y-%m-%d %H:%M:%S", always 19 characters.
std::string format_timestamp(const std::tm& local);
// The current Timestamp.
std::string _now();

// ---- Schema ---------------------------------------------------------------------

// Creates whichever of the tables `inventory`, `assets` and `events` is
// missing; existing tables are used unchanged, whatever their columns. Each
// creation takes effect by itself. Throws, naming the file and the reason,
// when another user may write the data folder, when the database cannot be
// opened or created, when the file is not an SQLite database (it is then left
// untouched), or when a table cannot be created.
void init_db();

// ---- Inventory and events -------------------------------------------------------

// The rows of the network (`net` compared exactly), by device key, in the
// order the database yields them. Empty for an unknown network or on failure.
Inventory load_inventory(const std::string& net);

// The network texts that have rows in the inventory, each once, in the order
// the database yields them. Empty on failure.
std::vector<std::string> inventory_networks();

// One row of a network's inventory with the asset stored under exactly its
// `mac` text. `asset` holds the columns the inventory view shows (mac, name,
// owner, site, room, rack, status, warranty_until, type_override; the others
// are nothing), or is nothing when there is no such asset.
struct InventoryViewRow {
  InventoryRow row;
  std::optional<AssetRecord> asset;
};

// The network's rows (`net` compared exactly) joined with their assets, read
// in one statement, so rows and assets are of one moment; in the order the
// database yields them. Where the tables are of a shape the join cannot read,
// the rows and the assets are read one after the other instead, as
// load_inventory and all_assets read them. Empty for an unknown network or on
// failure.
std::vector<InventoryViewRow> load_inventory_view(const std::string& net);

// One change event of a scan, written with the scan's inventory save.
struct ScanEvent {
  std::string etype;
  std::string severity;
  std::string ip;
  std::string mac;
  std::string message;
};

// Appends the events (stamped with _now(), in order), upserts every record
// (key, ip, mac, hostname, vendor, type, confidence, first_seen, last_seen,
// ports_str, details, evidence; key, first_seen and last_seen must be set) and
// sets `online` to 0 on the network's row of every missing key, all in one
// transaction with one commit: the events and the rows are stored together or
// not at all. On a row that exists, `mac` and `first_seen` keep their stored
// values. Throws on any failure (a record without key or time stamps
// included); nothing of the call is stored then, events included.
void save_inventory(const std::string& net, const std::vector<DeviceRecord>& devices,
                    const std::vector<std::string>& missing_keys, const std::vector<ScanEvent>& events = {});

// The evidence lines as stored: a one-line JSON array, ", " between items,
// non-ASCII kept; [] when empty.
std::string evidence_text(const std::vector<std::string>& evidence);

// Appends one event stamped with _now(), committed at once. Never fails to the
// caller: an event that cannot be written is dropped.
void add_event(const std::string& net, const std::string& etype, const std::string& severity,
               const std::string& ip, const std::string& mac, const std::string& message);

// The newest `limit` events (by id, newest first) of the network, or of all
// networks when `net` is empty. Empty on failure.
std::vector<EventRecord> get_events(const std::string& net, int64_t limit);

// ---- Asset register -------------------------------------------------------------

// The fourteen editable columns, in table (and statement) order.
extern const std::vector<std::string> ASSET_FIELDS;

// The asset stored under exactly this MAC text; nothing when the text is empty
// (the database is not opened then), when there is no such row, or on failure.
std::optional<AssetRecord> get_asset(const std::string& mac);

// Every asset by its stored MAC text, in the order the database yields them;
// what was read before a failure (as a rule nothing) on failure.
Assets all_assets();

// The stored text of one field value: "" for null, false, zero, "" and empty
// lists and maps; texts unchanged; true as "True"; whole numbers as decimal
// digits; other numbers as their shortest round-trip form; non-empty lists and
// maps as one-line JSON.
std::string field_text(const Json& value);

// The stored custom text: {} for a false-like value, else one-line JSON with
// ", " and ": " and non-ASCII kept.
std::string custom_text(const Json& value);

// Saves the asset as a full replacement of any row with this MAC text (fields
// that `fields` leaves out become ""; `custom` is replaced whole; `updated` is
// now). Only the fourteen column names and "custom" are read from `fields`.
// False for an empty MAC text, without touching the database; true when saved.
// Throws when `fields` is not a map or on any database failure; nothing is
// stored then.
bool save_asset(const std::string& mac, const Json& fields);

}  // namespace corvana::scanengine::store
