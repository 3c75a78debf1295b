/*
 * Copies one site's local SQLite tables into a shared PostgreSQL schema named corvana, and reads
 * them back, both to compare with the file and to serve a view across sites. The table list drives
 * the central DDL, each insert's columns and types, the select lists and the reading back. A local
 * text or time stamp column spreads over several central columns, so values PostgreSQL cannot take
 * as typed survive as bytes. init_schema creates or migrates the schema under an advisory lock.
 * push needs the current version, registers the site, sends the append-only tables after a
 * per-site cursor, then replaces the mirrored tables by digest. The view functions share a small
 * pool of open connections.
 */
#include "scanengine/central/central.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/platform.hpp"
#include "scanengine/store/db.hpp"
#include "util/text.hpp"

namespace corvana::scanengine::central {
namespace {

using pg::Param;

// How a local column is stored centrally: text as text plus bytes, whole numbers as bigint, and
// time stamps as timestamptz, offset and bytes. The bytes column is filled only when the value
// cannot go in the typed one.
enum class Kind { kText, kInt, kStamp };

struct Col {
  const char* name;
  Kind kind;
  // A key column keeps one NOT NULL central column of the same name, with no bytes fallback, so a
  // row whose key cannot be stored is not sent.
  bool key = false;
};

// How a table travels: after a cursor on its id (rows are only ever added),
// with its parent's rows (run_devices with their runs), or mirrored as it is.
enum class Mode { kCursor, kChild, kMirror };

struct Table {
  const char* name;
  Mode mode;
  std::vector<Col> cols;
};

// Short names that keep the table list below compact.
constexpr Kind T = Kind::kText;
constexpr Kind I = Kind::kInt;
constexpr Kind S = Kind::kStamp;

// The local tables as they travel. The central schema of version 1 is made
// from this list: a change to it is a new migration.
const std::vector<Table>& tables() {
  // Positions matter here. Local rows are indexed by column position, and push_cursor reads a
  // batch's last id from column 0, so each cursor table keeps id first. runs comes before
  // run_devices, so its CREATE TABLE runs before the foreign key that refers to it.
  static const std::vector<Table> t = {
      {"runs",
       Mode::kCursor,
       {{"id", I, true}, {"net", T}, {"started", S}, {"ended", S}, {"outcome", T}, {"checked", I}, {"found", I},
        {"version", T}}},
      {"run_devices",
       Mode::kChild,
       {{"run", I, true}, {"key", T, true}, {"ip", T}, {"mac", T}, {"host", T}, {"vendor", T}, {"type", T},
        {"conf", I}, {"ports", T}}},
      {"events",
       Mode::kCursor,
       {{"id", I, true}, {"net", T}, {"ts", S}, {"type", T}, {"severity", T}, {"ip", T}, {"mac", T},
        {"message", T}}},
      {"alerts",
       Mode::kCursor,
       {{"id", I, true}, {"net", T}, {"ts", S}, {"run", I}, {"kind", T}, {"key", T}, {"ip", T}, {"mac", T},
        {"message", T}}},
      {"inventory",
       Mode::kMirror,
       {{"net", T, true}, {"key", T, true}, {"ip", T}, {"mac", T}, {"host", T}, {"vendor", T}, {"type", T},
        {"conf", I}, {"first_seen", S}, {"last_seen", S}, {"online", I}, {"ports", T}, {"info", T},
        {"evidence", T}}},
      {"assets",
       Mode::kMirror,
       {{"mac", T, true}, {"name", T}, {"owner", T}, {"department", T}, {"site", T}, {"room", T}, {"rack", T},
        {"serial", T}, {"model", T}, {"warranty_until", T}, {"purchase_date", T}, {"cost", T}, {"status", T},
        {"type_override", T}, {"notes", T}, {"custom", T}, {"updated", S}}},
  };
  return t;
}

const Table& table(const std::string& name) {
  for (const Table& t : tables())
    if (name == t.name) return t;
  // An unknown name can only come from this file's own calls, hence a logic_error.
  throw std::logic_error("no table " + name);
}

// ---- Values -------------------------------------------------------------------

bool storable_text(const std::string& s) {
  // PostgreSQL text holds neither a NUL byte nor invalid UTF-8. Storable therefore means no NUL
  // and a lossy decode that changes nothing.
  return s.find('\0') == std::string::npos && decode_utf8_lossy(s) == s;
}

std::string readable_text(const std::string& s) {
  std::string out;
  for (char c : decode_utf8_lossy(s)) {
    // NUL bytes, which survive the decode, become the UTF-8 bytes of U+FFFD.
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// The broken-down UTC time of a moment, by the proleptic Gregorian calendar
// (the same on every system, whatever its C library's range).
std::tm utc_tm(int64_t epoch) {
  // Floor division puts times before the epoch on the day before. For example, -1 gives days -1
  // and secs 86399, which is 23:59:59.
  const int64_t days = epoch >= 0 ? epoch / 86400 : (epoch - 86399) / 86400;
  const int64_t secs = epoch - days * 86400;
  // Counts days in a calendar whose years start in March, so a leap day is the last day of its
  // year. An era is 400 years, or 146097 days.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year within the era, from 0 to 399, taken from the day of the era after removing the 4-, 100-
  // and 400-year leap days.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March (0) to February (11). Five such months from March span 153 days.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::tm tm{};
  // January and February are months 10 and 11 of the March-based year and belong to the next civil
  // year, hence the added 1.
  tm.tm_year = static_cast<int>(yoe + era * 400 + (month <= 2) - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  // days % 7 can be as low as -6, so adding 11 keeps the sum positive before the last modulo. Day
  // 0 gives 4.
  tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return tm;
}

std::string utc_text(int64_t epoch) {
  const std::tm tm = utc_tm(epoch);
  char buf[40];
  // The +00 suffix marks the text as UTC when it is read as a timestamptz parameter.
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S+00", &tm);
  return std::string(buf, n);
}

// The central columns of one local column, in order.
std::vector<std::string> central_columns(const Col& c) {
  // central_columns, column_ddl and central_types must give the same columns in the same order.
  // insert pairs names with types by index, and append_params and read_back walk the same count
  // for each column.
  const std::string n = c.name;
  if (c.key) return {n};
  switch (c.kind) {
    case Kind::kText: return {n, n + "_bytes"};
    case Kind::kInt: return {n};
    case Kind::kStamp: return {n, n + "_offset", n + "_bytes"};
  }
  return {};
}

std::string column_ddl(const Col& c) {
  const std::string n = c.name;
  if (c.key) return n + (c.kind == Kind::kInt ? " bigint NOT NULL" : " text NOT NULL");
  switch (c.kind) {
    case Kind::kText: return n + " text, " + n + "_bytes bytea";
    case Kind::kInt: return n + " bigint";
    case Kind::kStamp: return n + " timestamptz, " + n + "_offset integer, " + n + "_bytes bytea";
  }
  return {};
}

// The types of the central columns of one local column, in order.
std::vector<const char*> central_types(const Col& c) {
  if (c.key) return {c.kind == Kind::kInt ? "bigint" : "text"};
  switch (c.kind) {
    case Kind::kText: return {"text", "bytea"};
    case Kind::kInt: return {"bigint"};
    case Kind::kStamp: return {"timestamptz", "integer", "bytea"};
  }
  return {};
}

// One column's values of many rows as a PostgreSQL array in text form: each
// value quoted (a bytea value as its hexadecimal form), NULL as NULL.
class ArrayText {
 public:
  void add(const Param& p) {
    // The first value opens the array, and later values are separated by commas.
    text_ += text_.empty() ? "{" : ",";
    if (!p.value) {
      text_ += "NULL";
      return;
    }
    text_ += '"';
    if (p.binary) {
      static constexpr char kDigits[] = "0123456789abcdef";
      // Inside a quoted array element a backslash must be doubled. The text therefore holds two
      // backslashes and an x, which the array parser reads as bytea's hex prefix.
      text_ += "\\\\x";
      for (unsigned char ch : *p.value) {
        text_ += kDigits[ch >> 4];
        text_ += kDigits[ch & 0x0f];
      }
    } else {
      for (char ch : *p.value) {
        // Quotes and backslashes are escaped, so a"b becomes "a\"b". An empty value stays a quoted
        // empty string, unlike NULL.
        if (ch == '"' || ch == '\\') text_ += '\\';
        text_ += ch;
      }
    }
    text_ += '"';
  }
  // Moves text_ out, so each ArrayText yields its array once. With no values added, the result is
  // the empty array.
  std::string done() { return text_.empty() ? "{}" : std::move(text_) + "}"; }

 private:
  std::string text_;
};

// The parameters of one local value; false when it is a key that cannot be
// held as text.
bool append_params(const Col& c, const Value& v, std::vector<Param>& out) {
  if (c.key) {
    // A null key, or a text key that would have to change to be stored, cannot be kept. The caller
    // then counts the row as not sent.
    if (!v || (c.kind == Kind::kText && !storable_text(*v))) return false;
    out.push_back(pg::text_param(v));
    return true;
  }
  switch (c.kind) {
    // Each branch pushes as many parameters as central_types gives for the column, null where a
    // column is unused. Text that cannot be stored as it is goes as readable text for queries,
    // plus its original bytes.
    case Kind::kText:
      if (!v) {
        out.push_back({});
        out.push_back({});
      } else if (storable_text(*v)) {
        out.push_back(pg::text_param(v));
        out.push_back({});
      } else {
        out.push_back(pg::text_param(readable_text(*v)));
        out.push_back(pg::bytes_param(v));
      }
      return true;
    case Kind::kInt: out.push_back(pg::text_param(v)); return true;
    case Kind::kStamp:
      if (!v) {
        out.insert(out.end(), 3, Param{});
      } else if (auto m = moment_of(*v)) {
        out.push_back(pg::text_param(utc_text(m->epoch)));
        out.push_back(pg::text_param(std::to_string(m->offset_minutes)));
        out.push_back({});
      } else {
        out.push_back({});
        out.push_back({});
        out.push_back(pg::bytes_param(v));
      }
      return true;
  }
  return true;
}

// The select list that gives a local column back, and the reading of it.
std::string select_of(const Col& c) {
  const std::string n = c.name;
  if (c.key) return n;
  switch (c.kind) {
    case Kind::kText: return n + ", " + n + "_bytes";
    case Kind::kInt: return n;
    case Kind::kStamp: return "extract(epoch from " + n + ")::bigint, " + n + "_offset, " + n + "_bytes";
  }
  return n;
}

Value read_back(const Col& c, const pg::Result& r, int row, int& col) {
  // Each branch advances col by the number of columns select_of gave, so the next column is read
  // from the right place.
  if (c.key) return r.text(row, col++);
  switch (c.kind) {
    case Kind::kText: {
      Value text = r.text(row, col), bytes = r.bytes(row, col + 1);
      col += 2;
      // The bytes, when present, are the original value, so they win over the readable text.
      return bytes ? bytes : text;
    }
    case Kind::kInt: return r.text(row, col++);
    case Kind::kStamp: {
      auto epoch = r.integer(row, col);
      auto offset = r.integer(row, col + 1);
      Value bytes = r.bytes(row, col + 2);
      col += 3;
      // A stored moment is rebuilt as local wall-clock text at its offset, the form moment_of
      // accepted.
      if (epoch) return local_stamp(*epoch, static_cast<int>(offset.value_or(0)));
      return bytes;
    }
  }
  return std::nullopt;
}

std::string select_list(const Table& t) {
  std::string s;
  for (const Col& c : t.cols) s += (s.empty() ? "" : ", ") + select_of(c);
  return s;
}

std::string key_list(const Table& t) {
  std::string s;
  for (const Col& c : t.cols)
    if (c.key) s += (s.empty() ? "" : ", ") + std::string(c.name);
  return s;
}

// ---- The local file -------------------------------------------------------------

Row read_local_row(const Table& t, store::db::Statement& st) {
  Row row;
  row.reserve(t.cols.size());
  for (size_t i = 0; i < t.cols.size(); ++i) {
    if (t.cols[i].kind == Kind::kInt) {
      auto v = st.integer(static_cast<int>(i));
      // Whole numbers come back as decimal text, so every value in a Row is text, as
      // central_contents also gives.
      row.push_back(v ? Value(std::to_string(*v)) : std::nullopt);
    } else {
      row.push_back(st.text(static_cast<int>(i)));
    }
  }
  return row;
}

std::string local_columns(const Table& t) {
  std::string s;
  for (const Col& c : t.cols) s += (s.empty() ? "" : ", ") + std::string(c.name);
  return s;
}

std::vector<Row> read_local(store::db::Connection& conn, const Table& t, const std::string& where,
                            const std::vector<int64_t>& args) {
  std::vector<Row> rows;
  // Table names and where clauses come only from this file. Values are bound as parameters,
  // numbered from 1.
  store::db::Statement st(conn, "SELECT " + local_columns(t) + " FROM " + t.name + " " + where);
  for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
  while (st.step()) rows.push_back(read_local_row(t, st));
  return rows;
}

// A table the file lacks (an older file) reads as empty.
bool local_has(store::db::Connection& conn, const char* name) {
  store::db::Statement st(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, std::string(name));
  return st.step();
}

// A fixed digest of a row, to tell a changed mirrored row from one the central
// database already holds.
std::string digest_of(const Row& row) {
  // Each value is prefixed by its length, and a null is written as N, so different rows never
  // encode alike. ab,c gives V2:abV1:c while a,bc gives V1:aV2:bc, and an empty value is V0:,
  // distinct from null.
  std::string enc;
  for (const Value& v : row) {
    if (!v) {
      enc += 'N';
      continue;
    }
    enc += 'V' + std::to_string(v->size()) + ':';
    enc += *v;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(enc.data(), enc.size(), md, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot compute a digest");
  // Returns the raw SHA-256 bytes, stored in the digest column of mirrored tables.
  return std::string(reinterpret_cast<const char*>(md), n);
}

std::string key_of(const Table& t, const Row& row) {
  std::string k;
  for (size_t i = 0; i < t.cols.size(); ++i)
    if (t.cols[i].key) k += (row[i] ? *row[i] : std::string()) + '\0';
  return k;
}

}  // namespace

namespace {

// Orders rows by their key columns: whole numbers by value, texts by bytes.
void sort_by_key(const Table& t, std::vector<Row>& rows) {
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    for (size_t i = 0; i < t.cols.size(); ++i) {
      if (!t.cols[i].key) continue;
      const std::string x = a[i].value_or(""), y = b[i].value_or("");
      if (t.cols[i].kind == Kind::kInt) {
        // Whole-number keys compare by value, so 9 sorts before 10, and a null or empty key counts
        // as 0. Local and central contents therefore sort alike and can be compared row by row.
        const long long p = std::stoll(x.empty() ? "0" : x), q = std::stoll(y.empty() ? "0" : y);
        if (p != q) return p < q;
      } else if (x != y) {
        return x < y;
      }
    }
    return false;
  });
}

// ---- The central schema ------------------------------------------------------------

std::string table_ddl(const Table& t) {
  // Every table leads with site_id and is removed with its site. Mirrored tables add the digest
  // that push_mirror compares. The primary key is site_id plus the key columns, the target of each
  // insert's ON CONFLICT.
  std::string sql = "CREATE TABLE corvana." + std::string(t.name) + " (site_id text NOT NULL REFERENCES corvana.sites ON DELETE CASCADE";
  for (const Col& c : t.cols) sql += ", " + column_ddl(c);
  if (t.mode == Mode::kMirror) sql += ", digest bytea NOT NULL";
  sql += ", PRIMARY KEY (site_id, " + key_list(t) + ")";
  // Only run_devices is a child table, and its rows go when their run goes.
  if (t.mode == Mode::kChild) sql += ", FOREIGN KEY (site_id, run) REFERENCES corvana.runs (site_id, id) ON DELETE CASCADE";
  return sql + ")";
}

// A site's networks as the sites view shows them, from the inventory (a
// WHERE may follow, then the GROUP BY).
constexpr const char* kNetworksOf =
    "SELECT site_id, net, count(*), sum(CASE WHEN online = 1 THEN 1 ELSE 0 END), max(last_seen), "
    "max(last_seen_offset) FROM corvana.inventory";

// The migrations: entry N takes a schema of version N to version N + 1.
std::vector<std::vector<std::string>> migrations() {
  // init_schema runs entry v for each version v from the one found up to kSchemaVersion. An entry
  // that a database has already run must stay as it is, so a change needs a new entry.
  std::vector<std::string> first = {
      "CREATE TABLE corvana.sites (site_id text PRIMARY KEY, name text NOT NULL, first_push timestamptz NOT NULL, "
      "last_push timestamptz NOT NULL, utc_offset integer NOT NULL, version text NOT NULL)",
      "CREATE TABLE corvana.cursors (site_id text NOT NULL REFERENCES corvana.sites ON DELETE CASCADE, "
      "kind text NOT NULL, last_id bigint NOT NULL, PRIMARY KEY (site_id, kind))",
  };
  // The data tables come from the table list, after sites, which they reference.
  for (const Table& t : tables()) first.push_back(table_ddl(t));
  for (const char* sql : {
           "CREATE INDEX inventory_by_mac ON corvana.inventory (mac)",
           "CREATE INDEX inventory_by_ip ON corvana.inventory (ip text_pattern_ops)",
           "CREATE INDEX assets_by_mac ON corvana.assets (mac)",
           "CREATE INDEX runs_by_net ON corvana.runs (site_id, net, id)",
           "CREATE INDEX events_by_net ON corvana.events (site_id, net, id)",
           "CREATE INDEX events_by_time ON corvana.events (ts)",
           "CREATE INDEX alerts_by_time ON corvana.alerts (ts)",
       })
    first.push_back(sql);
  // Version 2: every push rewrites its site's inventory rows (their last
  // sighting moves), so the inventory's pages keep room for a new version of
  // each row beside the old one, which the server then writes without
  // touching the indexes (pages written before fill up as they are now); and
  // the sites view reads a summary of each site's networks, which the push
  // that changes a site's inventory makes again.
  std::vector<std::string> second = {
      "ALTER TABLE corvana.inventory SET (fillfactor = 50)",
      "CREATE TABLE corvana.site_networks (site_id text NOT NULL REFERENCES corvana.sites ON DELETE CASCADE, "
      "net text NOT NULL, devices bigint NOT NULL, online bigint NOT NULL, last_seen timestamptz, "
      "last_seen_offset integer, PRIMARY KEY (site_id, net))",
      std::string("INSERT INTO corvana.site_networks ") + kNetworksOf + " GROUP BY site_id, net",
  };
  return {first, second};
}

// The search across sites looks for a part of a device's MAC, name or
// vendor: a trigram index serves it where the server has pg_trgm (a trusted
// extension, which the database's owner may create); without it the search
// reads the whole table, which is slower but gives the same rows.
void search_index(pg::Connection& conn) {
  // An error inside a PostgreSQL transaction aborts all of it. The savepoint limits the loss to
  // this index when the server lacks pg_trgm or the role may not create it, and init_schema's
  // transaction goes on.
  conn.exec("SAVEPOINT trigrams");
  try {
    conn.exec("CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA corvana");
    conn.exec("CREATE INDEX inventory_search ON corvana.inventory USING gin ("
              "(lower(coalesce(mac, '') || ' ' || coalesce(host, '') || ' ' || coalesce(vendor, ''))) "
              "corvana.gin_trgm_ops)");
    conn.exec("RELEASE SAVEPOINT trigrams");
  } catch (const CentralError&) {
    conn.exec("ROLLBACK TO SAVEPOINT trigrams");
  }
}

// A transaction-level advisory lock, so concurrent init_schema calls run one after another. The
// lock is released at commit.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7305114120)";

// The version of the schema the database holds: 0 for none.
int schema_version(pg::Connection& conn) {
  pg::Result has = conn.query("SELECT to_regclass('corvana.schema_version') IS NOT NULL");
  // to_regclass gives NULL for a missing table, so the version is 0 before the first init. The
  // boolean comes back as t or f.
  if (has.text(0, 0).value_or("f") != "t") return 0;
  pg::Result r = conn.query("SELECT max(version) FROM corvana.schema_version");
  // An empty version table gives NULL, which reads as 0.
  return static_cast<int>(r.integer(0, 0).value_or(0));
}

std::string newer_schema(int found) {
  return "the central database's schema is version " + std::to_string(found) + ", newer than this program's (" +
         std::to_string(kSchemaVersion) + "): use a newer Corvana";
}

std::string older_schema(int found) {
  return "the central database's schema is version " + std::to_string(found) +
         ", older than this program's: run `corvana central init` with its address";
}

}  // namespace

std::string local_stamp(int64_t epoch, int offset_minutes) {
  // Shifting the moment by the offset and formatting it as UTC gives the local wall-clock time.
  // Epoch 0 with offset 60 gives 01:00:00 on the epoch's day.
  const std::tm tm = utc_tm(epoch + int64_t{offset_minutes} * 60);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::optional<Moment> moment_of(const std::string& stamp) {
  static constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
  // Only the exact shape YYYY-MM-DD HH:MM:SS with digits is accepted. Anything else is no stamp
  // and is sent as bytes.
  if (stamp.size() != kForm.size()) return std::nullopt;
  for (size_t i = 0; i < kForm.size(); ++i) {
    const char c = stamp[i];
    if (kForm[i] == 'd' ? (c < '0' || c > '9') : c != kForm[i]) return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(stamp.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(stamp.substr(8, 2));
  tm.tm_hour = std::stoi(stamp.substr(11, 2));
  tm.tm_min = std::stoi(stamp.substr(14, 2));
  tm.tm_sec = std::stoi(stamp.substr(17, 2));
  // The platform gives the moment of this wall-clock time in the machine's zone and the offset in
  // force then. No answer means no stamp.
  const std::optional<platform::PlacedTime> placed = platform::moment_of_local_time(tm);
  if (!placed) return std::nullopt;
  const Moment m{placed->epoch, placed->offset_minutes};
  // A date that does not exist (the 31st of a short month, an hour the clock
  // skipped) is no time stamp.
  if (local_stamp(m.epoch, m.offset_minutes) != stamp) return std::nullopt;
  return m;
}

SchemaChange init_schema(const std::string& url) {
  pg::Connection conn(url);
  // All steps share one transaction, so a step that throws leaves nothing committed.
  conn.begin();
  conn.exec(kSchemaLock);
  conn.exec("CREATE SCHEMA IF NOT EXISTS corvana");
  const int found = schema_version(conn);
  // A newer schema is refused before anything is written.
  if (found > kSchemaVersion) throw CentralError(newer_schema(found));
  if (found == 0) conn.exec("CREATE TABLE corvana.schema_version (version integer NOT NULL)");
  const auto steps = migrations();
  for (int v = found; v < kSchemaVersion; ++v)
    for (const std::string& sql : steps[static_cast<size_t>(v)]) conn.exec(sql);
  // The trigram index is tried only when the schema is made from nothing. A database migrated from
  // an earlier version gets no attempt here.
  if (found == 0) search_index(conn);
  if (found != kSchemaVersion) {
    // A single row holds the version: the old row is deleted and the new one written.
    conn.exec("DELETE FROM corvana.schema_version");
    conn.query("INSERT INTO corvana.schema_version (version) VALUES ($1)", {pg::int_param(kSchemaVersion)});
  }
  conn.commit();
  // Returns the version found (0 for none) and the version now held.
  return {found, kSchemaVersion};
}

namespace {

// The central side of one push.
class Pusher {
 public:
  Pusher(const std::string& url, const std::string& db_path, const Site& site, const PushOptions& options)
      : pg_(url), local_(db_path, store::db::Open::kExisting), site_(site), options_(options) {}

  // Pushes in a fixed order, each table in its own transactions. A failure part way keeps what was
  // already committed, and the cursors let the next push continue from there. The mirrored tables
  // go last.
  PushCounts run() {
    const int version = schema_version(pg_);
    if (version == 0)
      throw CentralError("the central database holds no Corvana schema: run `corvana central init` with its address first");
    if (version > kSchemaVersion) throw CentralError(newer_schema(version));
    if (version < kSchemaVersion) throw CentralError(older_schema(version));
    register_site();
    push_cursor("runs", counts_.runs);
    push_cursor("events", counts_.events);
    push_cursor("alerts", counts_.alerts);
    push_mirror("inventory", counts_.inventory_sent, counts_.inventory_removed);
    push_mirror("assets", counts_.assets_sent, counts_.assets_removed);
    return counts_;
  }

 private:
  void at(const std::string& point) {
    // The optional hook sees each named point before and after a commit.
    if (options_.at) options_.at(point);
  }

  void commit(const std::string& what) {
    at("before " + what);
    pg_.commit();
    at("after " + what);
  }

  void register_site() {
    // The machine's current UTC offset in minutes, stored with the site.
    const int offset = platform::local_time_at(static_cast<int64_t>(std::time(nullptr))).offset_minutes;
    pg_.begin();
    // first_push is written only by the first insert, and later pushes update the other columns.
    pg_.query(
        "INSERT INTO corvana.sites (site_id, name, first_push, last_push, utc_offset, version) "
        "VALUES ($1, $2, now(), now(), $3, $4) ON CONFLICT (site_id) DO UPDATE SET name = EXCLUDED.name, "
        "last_push = EXCLUDED.last_push, utc_offset = EXCLUDED.utc_offset, version = EXCLUDED.version",
        {pg::text_param(site_.id), pg::text_param(readable_text(site_.name)),
         pg::int_param(int64_t{offset}), pg::text_param(std::string(CORVANA_VERSION_TEXT))});
    pg_.commit();
  }

  int64_t cursor(const std::string& kind, bool lock) {
    pg::Result r = pg_.query(std::string("SELECT last_id FROM corvana.cursors WHERE site_id = $1 AND kind = $2") +
                                 (lock ? " FOR UPDATE" : ""),
                             {pg::text_param(site_.id), pg::text_param(kind)});
    // No cursor row means nothing was sent yet, so the result is 0. Locking a missing row locks
    // nothing, but the cursor upsert's GREATEST still keeps the larger id.
    return r.rows() ? r.integer(0, 0).value_or(0) : 0;
  }

  // Inserts rows of a table, each column's values of many rows as one array
  // parameter (a statement of a few parameters, whatever the rows: far less
  // for the server to parse and bind than a parameter per value); rows the
  // central database already holds are left as they are (`update`:
  // replaced). Gives the rows inserted or replaced.
  int64_t insert(const Table& t, const std::vector<Row>& rows, bool update) {
    // For runs, the names are id, net, net_bytes, started, started_offset, started_bytes and so
    // on, each with its type. Mirrored tables add the digest.
    std::vector<std::string> names, types;
    for (const Col& c : t.cols) {
      for (const std::string& n : central_columns(c)) names.push_back(n);
      for (const char* type : central_types(c)) types.push_back(type);
    }
    if (t.mode == Mode::kMirror) {
      names.push_back("digest");
      types.push_back("bytea");
    }
    std::string sql = "INSERT INTO corvana." + std::string(t.name) + " (site_id";
    for (const std::string& n : names) sql += ", " + n;
    // unnest over several arrays gives one row per index, taking column i from array i, so every
    // array needs one element per row.
    sql += ") SELECT $1::text, * FROM unnest(";
    for (size_t i = 0; i < names.size(); ++i)
      sql += (i ? ", $" : "$") + std::to_string(i + 2) + "::" + types[i] + "[]";
    sql += ") ON CONFLICT (site_id, " + key_list(t) + ") DO ";
    if (update) {
      sql += "UPDATE SET ";
      bool first = true;
      for (const std::string& n : names) {
        bool is_key = false;
        // Key columns keep their own names centrally, so a name equal to a key column's is a key
        // and is left out of the update.
        for (const Col& c : t.cols)
          if (c.key && n == c.name) is_key = true;
        if (is_key) continue;
        sql += (first ? "" : ", ") + n + " = EXCLUDED." + n;
        first = false;
      }
    } else {
      sql += "NOTHING";
    }
    constexpr size_t kPerStatement = 5000;
    int64_t done = 0;
    // Batches of 5000 rows keep each array parameter and statement bounded.
    for (size_t start = 0; start < rows.size(); start += kPerStatement) {
      std::vector<ArrayText> arrays(names.size());
      const size_t end = std::min(rows.size(), start + kPerStatement);
      size_t placed = 0;
      std::vector<Param> row_params;
      for (size_t r = start; r < end; ++r) {
        row_params.clear();
        bool ok = true;
        // append_params stops at the first column that fails, and the partial parameters are
        // cleared for the next row.
        for (size_t i = 0; i < t.cols.size() && ok; ++i) ok = append_params(t.cols[i], rows[r][i], row_params);
        if (!ok) {
          ++counts_.not_sent;
          continue;
        }
        if (t.mode == Mode::kMirror) row_params.push_back(pg::bytes_param(digest_of(rows[r])));
        // A placed row gives exactly one parameter per central column, so all arrays grow
        // together.
        for (size_t i = 0; i < row_params.size(); ++i) arrays[i].add(row_params[i]);
        ++placed;
      }
      if (!placed) continue;
      std::vector<Param> params = {pg::text_param(site_.id)};
      for (ArrayText& a : arrays) params.push_back(pg::text_param(a.done()));
      // affected counts rows inserted or updated, and rows skipped by DO NOTHING are not counted.
      done += pg_.query(sql, params).affected();
    }
    return done;
  }

  // A table whose rows are only ever added, after the site's cursor on their
  // id, in batches; runs bring their devices.
  void push_cursor(const std::string& name, int64_t& sent) {
    const Table& t = table(name);
    // An older file without the table sends nothing and leaves the cursor as it is.
    if (!local_has(local_, t.name)) return;
    int64_t after = cursor(name, false);
    // Ids only grow in one file (AUTOINCREMENT), so a file whose newest id
    // lies below what was sent is another file under this identifier (replaced,
    // or restored from an older copy): its rows would never be sent.
    {
      store::db::Statement st(local_, "SELECT max(id) FROM " + std::string(t.name));
      // max of an empty table is NULL, which skips this check.
      if (st.step())
        if (auto newest = st.integer(0); newest && *newest < after)
          throw CentralError("this data folder's " + name + " end at id " + std::to_string(*newest) +
                             ", but the central database holds this site's up to " + std::to_string(after) +
                             ": the data file was replaced or restored from an older copy. Push it as a new site: "
                             "remove Corvana_id.txt from the data folder (a new identifier is made)");
    }
    for (;;) {
      std::vector<Row> rows, devices;
      {
        // One short read of the file for the batch and its devices.
        local_.exec("BEGIN");
        // Devices are those of the batch's runs. For example, with after 100 and ids 101 to 600
        // read, the runs above 100 up to 600 are taken.
        rows = read_local(local_, t, "WHERE id > ? ORDER BY id LIMIT ?", {after, options_.batch});
        if (!rows.empty() && name == "runs" && local_has(local_, "run_devices"))
          devices = read_local(local_, table("run_devices"), "WHERE run > ? AND run <= ? ORDER BY run, key",
                               {after, std::stoll(*rows.back()[0])});
        local_.exec("COMMIT");
      }
      // An empty batch means the file holds nothing past the cursor.
      if (rows.empty()) return;
      const int64_t last = std::stoll(*rows.back()[0]);
      pg_.begin();
      // Locking the cursor row first makes another push of the same site wait here until this
      // batch commits.
      cursor(name, true);  // one push of a site at a time moves its cursor
      // Rows the central database already holds are left as they are and not counted.
      sent += insert(t, rows, false);
      if (!devices.empty()) counts_.run_devices += insert(table("run_devices"), devices, false);
      // GREATEST keeps the cursor from moving back. The rows, the devices and the cursor commit
      // together, so the cursor never passes rows that were not stored.
      pg_.query(
          "INSERT INTO corvana.cursors (site_id, kind, last_id) VALUES ($1, $2, $3) ON CONFLICT (site_id, kind) "
          "DO UPDATE SET last_id = GREATEST(corvana.cursors.last_id, EXCLUDED.last_id)",
          {pg::text_param(site_.id), pg::text_param(name), pg::int_param(last)});
      commit(name);
      after = last;
    }
  }

  // A table sent as it is now: the rows the central database holds otherwise
  // (by their digest) are replaced, and those the file no longer has removed,
  // in one transaction.
  void push_mirror(const std::string& name, int64_t& sent, int64_t& removed) {
    const Table& t = table(name);
    // One statement reads the whole local table.
    const std::vector<Row> rows = local_has(local_, t.name) ? read_local(local_, t, "", {}) : std::vector<Row>{};
    const int64_t removed_before = removed;
    pg_.begin();
    std::string keys = key_list(t);
    // FOR UPDATE locks this site's central rows until the commit, so another push of the same site
    // waits on them.
    pg::Result held = pg_.query("SELECT " + keys + ", digest FROM corvana." + t.name + " WHERE site_id = $1 FOR UPDATE",
                                {pg::text_param(site_.id)});
    size_t nkeys = 0;
    for (const Col& c : t.cols) nkeys += c.key ? 1 : 0;
    std::map<std::string, std::string> central;  // key -> digest
    std::vector<std::vector<std::string>> central_keys;
    for (int r = 0; r < held.rows(); ++r) {
      std::string k;
      std::vector<std::string> parts;
      for (size_t i = 0; i < nkeys; ++i) {
        // Key columns come back as text in key order, which builds the same NUL-joined key as
        // key_of.
        parts.push_back(held.text(r, static_cast<int>(i)).value_or(""));
        k += parts.back() + '\0';
      }
      central[k] = held.bytes(r, static_cast<int>(nkeys)).value_or("");
      central_keys.push_back(parts);
    }
    std::vector<Row> changed;
    std::map<std::string, bool> local_keys;
    for (const Row& row : rows) {
      const std::string k = key_of(t, row);
      local_keys[k] = true;
      auto it = central.find(k);
      // Rows that are new or whose digest differs are sent, and an unchanged row costs only its
      // digest.
      if (it == central.end() || it->second != digest_of(row)) changed.push_back(row);
    }
    // With update, changed rows replace the held ones, digest included.
    sent += insert(t, changed, true);
    for (const auto& parts : central_keys) {
      std::string k;
      for (const std::string& p : parts) k += p + '\0';
      if (local_keys.count(k)) continue;
      // Rows the file no longer has are deleted one statement each, matched on every key column.
      std::string sql = "DELETE FROM corvana." + std::string(t.name) + " WHERE site_id = $1";
      std::vector<Param> params = {pg::text_param(site_.id)};
      size_t i = 0;
      for (const Col& c : t.cols) {
        if (!c.key) continue;
        sql += " AND " + std::string(c.name) + " = $" + std::to_string(params.size() + 1);
        params.push_back(pg::text_param(parts[i++]));
      }
      removed += pg_.query(sql, params).affected();
    }
    // removed accumulates over the whole push, so comparing it with its value at the start tells
    // whether this call removed anything. The summary is remade in the same transaction.
    if (t.name == std::string("inventory") && (!changed.empty() || removed > removed_before)) {
      pg_.query("DELETE FROM corvana.site_networks WHERE site_id = $1", {pg::text_param(site_.id)});
      pg_.query(std::string("INSERT INTO corvana.site_networks ") + kNetworksOf +
                    " WHERE site_id = $1 GROUP BY site_id, net",
                {pg::text_param(site_.id)});
    }
    commit(name);
  }

  pg::Connection pg_;
  store::db::Connection local_;
  Site site_;
  PushOptions options_;
  PushCounts counts_;
};

}  // namespace

PushCounts push(const std::string& url, const std::string& db_path, const Site& site, const PushOptions& options) {
  // An empty identifier, or one that cannot be stored as text, is refused before any connection is
  // made.
  if (site.id.empty() || !storable_text(site.id)) throw CentralError("this data folder has no installation identifier");
  Pusher p(url, db_path, site, options);
  return p.run();
}

std::vector<TableRows> local_contents(const std::string& db_path) {
  store::db::Connection conn(db_path, store::db::Open::kExisting);
  std::vector<TableRows> out;
  for (const Table& t : tables()) {
    TableRows tr{t.name, {}};
    // A table missing from an older file reads as empty, so both sides can be compared table by
    // table.
    if (local_has(conn, t.name)) tr.rows = read_local(conn, t, "", {});
    sort_by_key(t, tr.rows);
    out.push_back(std::move(tr));
  }
  return out;
}

std::vector<TableRows> central_contents(const std::string& url, const std::string& site_id) {
  pg::Connection conn(url);
  std::vector<TableRows> out;
  for (const Table& t : tables()) {
    TableRows tr{t.name, {}};
    // Reads the central columns back into the local form, for comparison with local_contents.
    pg::Result r = conn.query("SELECT " + select_list(t) + " FROM corvana." + t.name + " WHERE site_id = $1",
                              {pg::text_param(site_id)});
    for (int row = 0; row < r.rows(); ++row) {
      Row values;
      int col = 0;
      for (const Col& c : t.cols) values.push_back(read_back(c, r, row, col));
      tr.rows.push_back(std::move(values));
    }
    sort_by_key(t, tr.rows);
    out.push_back(std::move(tr));
  }
  return out;
}

}  // namespace corvana::scanengine::central

namespace corvana::scanengine::central {
namespace {

std::string offset_text(int minutes) {
  const char sign = minutes < 0 ? '-' : '+';
  const int m = minutes < 0 ? -minutes : minutes;
  char buf[24];
  // Example: -330 gives -05:30. The modulo keeps the hours to two digits.
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, m / 60 % 100, m % 60);
  return buf;
}

// A time stamp column read as "extract(epoch ...), NAME_offset".
Json stamp_json(const pg::Result& r, int row, int col) {
  auto epoch = r.integer(row, col);
  auto offset = r.integer(row, col + 1);
  // A stamp with no epoch, such as one held only as bytes, gives JSON null.
  if (!epoch) return nullptr;
  return local_stamp(*epoch, static_cast<int>(offset.value_or(0)));
}

Json text_json(const pg::Result& r, int row, int col) {
  auto t = r.text(row, col);
  return t ? Json(*t) : Json(nullptr);
}

// The view's connections, kept open between calls: the pages ask again and
// again, and a new connection costs tens of milliseconds (TCP, TLS, the
// password exchange, a new server process and its first statements). At
// most kKept stay open; a process made by fork uses none of its parent's.
class KeptConnections {
 public:
  std::unique_ptr<pg::Connection> take(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A process made by fork has another pid, so it never takes its parent's connections.
    if (::getpid() != owner_) return nullptr;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first != url) continue;
      // The first connection for the URL leaves the pool while in use, so no two callers share
      // one.
      std::unique_ptr<pg::Connection> conn = std::move(it->second);
      kept_.erase(it);
      return conn;
    }
    return nullptr;
  }
  void give(const std::string& url, std::unique_ptr<pg::Connection> conn) {
    std::unique_ptr<pg::Connection> closed;  // closed outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Connections that are no longer usable, or that are handed back in a forked child, are not
      // kept.
      if (::getpid() != owner_ || !conn->usable()) return;
      kept_.emplace_back(url, std::move(conn));
      // Beyond kKept the oldest connection is dropped. closed is destroyed only after the lock is
      // released.
      if (kept_.size() > kKept) {
        closed = std::move(kept_.front().second);
        kept_.pop_front();
      }
    }
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  const pid_t owner_ = ::getpid();
  std::deque<std::pair<std::string, std::unique_ptr<pg::Connection>>> kept_;
};

// Never destroyed: a child made by fork that exits must not end its parent's
// sessions; the connections close with the process.
KeptConnections& kept() {
  static KeptConnections* k = new KeptConnections;
  return *k;
}

// One statement of the view, on a kept connection when there is one. A kept
// connection that the server closed since (it restarted) is replaced by a
// new one, once; a statement that failed fails.
pg::Result view_query(const std::string& url, const std::string& sql, const std::vector<Param>& params = {}) {
  if (std::unique_ptr<pg::Connection> conn = kept().take(url)) {
    try {
      pg::Result r = conn->query(sql, params);
      kept().give(url, std::move(conn));
      return r;
    } catch (const CentralError&) {
      // A statement error on a connection that is still usable is rethrown, and that connection is
      // not kept. A broken connection falls through to one new connection and one more try.
      if (conn->usable()) throw;
    }
  }
  // A failure on the new connection propagates to the caller.
  auto conn = std::make_unique<pg::Connection>(url);
  pg::Result r = conn->query(sql, params);
  kept().give(url, std::move(conn));
  return r;
}

std::string like_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Backslash is LIKE's default escape character, so 50%_ becomes 50\%\_ and is matched
    // literally.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Json sites_view(const std::string& url) {
  // The networks' summary came with version 2.
  if (const int version =
          static_cast<int>(view_query(url, "SELECT max(version) FROM corvana.schema_version").integer(0, 0).value_or(0));
      version < kSchemaVersion)
    throw CentralError(older_schema(version));
  // Sites are ordered by name and networks by site, and the two are matched up below by site id.
  pg::Result sites = view_query(url,
      "SELECT site_id, name, to_char(first_push, 'YYYY-MM-DD HH24:MI:SS'), to_char(last_push, 'YYYY-MM-DD HH24:MI:SS'), "
      "utc_offset FROM corvana.sites ORDER BY name, site_id");
  pg::Result nets = view_query(url,
      "SELECT site_id, net, devices, online, extract(epoch from last_seen)::bigint, last_seen_offset "
      "FROM corvana.site_networks ORDER BY site_id, net");
  Json out = Json::array();
  for (int i = 0; i < sites.rows(); ++i) {
    const std::string id = *sites.text(i, 0);
    Json networks = Json::array();
    int64_t devices = 0;
    // Each site scans every network row, and each matching network's devices add to the site's
    // total.
    for (int j = 0; j < nets.rows(); ++j) {
      if (nets.text(j, 0) != id) continue;
      const int64_t n = nets.integer(j, 2).value_or(0);
      devices += n;
      networks.push_back({{"net", text_json(nets, j, 1)},
                          {"devices", n},
                          {"online", nets.integer(j, 3).value_or(0)},
                          {"last_seen", stamp_json(nets, j, 4)}});
    }
    const int offset = static_cast<int>(sites.integer(i, 4).value_or(0));
    out.push_back({{"site_id", id},
                   {"name", text_json(sites, i, 1)},
                   {"first_push", text_json(sites, i, 2)},
                   {"last_push", text_json(sites, i, 3)},
                   {"utc_offset", offset_text(offset)},
                   {"devices", devices},
                   {"networks", networks}});
  }
  return out;
}

Json search_sites(const std::string& url, const std::string& query, int64_t limit) {
  Json rows = Json::array();
  const std::string q = readable_text(query);
  // A query that is empty after cleaning returns no rows.
  if (q.empty()) return {{"rows", rows}, {"more", false}};
  // The pattern is lowercased and matched against the same lower(coalesce ...) expression as the
  // trigram index, so that index can serve it. Addresses are matched by prefix, which the
  // text_pattern_ops index serves.
  const std::string any = "%" + like_escaped(to_lower(q)) + "%";
  pg::Result r = view_query(url,
      "SELECT i.site_id, s.name, i.net, i.key, i.ip, i.mac, i.host, i.vendor, i.type, i.online, "
      "extract(epoch from i.last_seen)::bigint, i.last_seen_offset, "
      "(SELECT count(DISTINCT o.site_id) FROM corvana.inventory o WHERE o.mac = i.mac AND i.mac <> '') "
      "FROM corvana.inventory i JOIN corvana.sites s USING (site_id) "
      "WHERE lower(coalesce(i.mac, '') || ' ' || coalesce(i.host, '') || ' ' || coalesce(i.vendor, '')) LIKE $1 "
      "OR i.ip LIKE $2 "
      "ORDER BY s.name, i.net, i.ip, i.key LIMIT $3",
      {pg::text_param(any), pg::text_param(like_escaped(q) + "%"), pg::int_param(limit + 1)});
  // One row past the limit is fetched only to tell whether more exist. With limit 50 and 51 rows
  // back, 50 rows are given and more is true.
  const int n = std::min<int>(r.rows(), static_cast<int>(limit));
  for (int i = 0; i < n; ++i) {
    // sites_with_mac counts the distinct sites whose inventory holds the same non-empty MAC, and
    // is 0 for an empty MAC.
    rows.push_back({{"site_id", text_json(r, i, 0)},
                    {"site", text_json(r, i, 1)},
                    {"net", text_json(r, i, 2)},
                    {"key", text_json(r, i, 3)},
                    {"ip", text_json(r, i, 4)},
                    {"mac", text_json(r, i, 5)},
                    {"host", text_json(r, i, 6)},
                    {"vendor", text_json(r, i, 7)},
                    {"type", text_json(r, i, 8)},
                    {"online", r.integer(i, 9).value_or(0) == 1},
                    {"last_seen", stamp_json(r, i, 10)},
                    {"sites_with_mac", r.integer(i, 12).value_or(0)}});
  }
  return {{"rows", rows}, {"more", r.rows() > limit}};
}

Json shared_devices(const std::string& url) {
  // Only MACs held by more than one site are selected. Rows come ordered by MAC, so consecutive
  // rows with the same MAC form one entry.
  pg::Result r = view_query(url,
      "SELECT i.mac, i.site_id, s.name, i.net, i.ip, i.host, i.type, a.name, a.serial "
      "FROM corvana.inventory i JOIN corvana.sites s USING (site_id) "
      "LEFT JOIN corvana.assets a ON a.site_id = i.site_id AND a.mac = i.mac "
      "WHERE i.mac IN (SELECT mac FROM corvana.inventory WHERE mac <> '' GROUP BY mac "
      "HAVING count(DISTINCT site_id) > 1) ORDER BY i.mac, s.name, i.net");
  Json out = Json::array();
  for (int i = 0; i < r.rows(); ++i) {
    const Json mac = text_json(r, i, 0);
    // A new MAC starts a new entry, and later rows add to the last entry's sites.
    if (out.empty() || out.back()["mac"] != mac) out.push_back({{"mac", mac}, {"sites", Json::array()}});
    out.back()["sites"].push_back({{"site_id", text_json(r, i, 1)},
                                   {"site", text_json(r, i, 2)},
                                   {"net", text_json(r, i, 3)},
                                   {"ip", text_json(r, i, 4)},
                                   {"host", text_json(r, i, 5)},
                                   {"type", text_json(r, i, 6)},
                                   {"asset_name", text_json(r, i, 7)},
                                   {"serial", text_json(r, i, 8)}});
  }
  return out;
}

Json site_inventory(const std::string& url, const std::string& site_id, const std::string& net) {
  // The site and network go as readable text, since a text parameter cannot carry a NUL byte or
  // invalid UTF-8.
  pg::Result r = view_query(url,
      "SELECT i.key, i.ip, i.mac, i.host, i.vendor, i.type, i.conf, extract(epoch from i.first_seen)::bigint, "
      "i.first_seen_offset, extract(epoch from i.last_seen)::bigint, i.last_seen_offset, i.online, i.ports, i.info, "
      "a.name, a.owner, a.room, a.rack, a.serial, a.model, a.status, a.mac IS NOT NULL "
      "FROM corvana.inventory i LEFT JOIN corvana.assets a ON a.site_id = i.site_id AND a.mac = i.mac "
      "WHERE i.site_id = $1 AND i.net = $2 ORDER BY i.ip, i.key",
      {pg::text_param(readable_text(site_id)), pg::text_param(readable_text(net))});
  Json rows = Json::array();
  for (int i = 0; i < r.rows(); ++i) {
    Json asset = nullptr;
    // Column 21 is t when an asset row was joined, which gives the asset details; otherwise asset
    // is null.
    if (r.text(i, 21) == "t")
      asset = {{"name", text_json(r, i, 14)},  {"owner", text_json(r, i, 15)},  {"room", text_json(r, i, 16)},
               {"rack", text_json(r, i, 17)},  {"serial", text_json(r, i, 18)}, {"model", text_json(r, i, 19)},
               {"status", text_json(r, i, 20)}};
    rows.push_back({{"key", text_json(r, i, 0)},
                    {"ip", text_json(r, i, 1)},
                    {"mac", text_json(r, i, 2)},
                    {"host", text_json(r, i, 3)},
                    {"vendor", text_json(r, i, 4)},
                    {"type", text_json(r, i, 5)},
                    {"conf", r.integer(i, 6).value_or(0)},
                    {"first_seen", stamp_json(r, i, 7)},
                    {"last_seen", stamp_json(r, i, 9)},
                    {"online", r.integer(i, 11).value_or(0) == 1},
                    {"ports", text_json(r, i, 12)},
                    {"info", text_json(r, i, 13)},
                    {"asset", asset}});
  }
  return {{"rows", rows}};
}

Json sites_events(const std::string& url, int64_t limit) {
  // Events and alerts form one list, newest first. Alerts have no severity and give empty text,
  // and rows whose time was held only as bytes come last.
  pg::Result r = view_query(url,
      "SELECT * FROM ("
      "SELECT e.site_id, s.name, e.net, extract(epoch from e.ts)::bigint AS at, e.ts_offset, 'event' AS source, e.type, "
      "e.severity, e.ip, e.mac, e.message FROM corvana.events e JOIN corvana.sites s USING (site_id) "
      "UNION ALL "
      "SELECT a.site_id, s.name, a.net, extract(epoch from a.ts)::bigint, a.ts_offset, 'alert', a.kind, '', a.ip, a.mac, "
      "a.message FROM corvana.alerts a JOIN corvana.sites s USING (site_id)) x "
      "ORDER BY at DESC NULLS LAST LIMIT $1",
      {pg::int_param(limit)});
  Json out = Json::array();
  for (int i = 0; i < r.rows(); ++i) {
    out.push_back({{"site_id", text_json(r, i, 0)},
                   {"site", text_json(r, i, 1)},
                   {"net", text_json(r, i, 2)},
                   {"ts", stamp_json(r, i, 3)},
                   {"offset", offset_text(static_cast<int>(r.integer(i, 4).value_or(0)))},
                   {"source", text_json(r, i, 5)},
                   {"type", text_json(r, i, 6)},
                   {"severity", text_json(r, i, 7)},
                   {"ip", text_json(r, i, 8)},
                   {"mac", text_json(r, i, 9)},
                   {"message", text_json(r, i, 10)}});
  }
  return out;
}

}  // namespace corvana::scanengine::central
