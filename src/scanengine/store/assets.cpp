// The asset register: one row of `assets` per MAC text.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scanengine/store/db.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

// The editable fields, in the order save_asset binds their values and upsert_statement lists their
// columns, between mac first and custom and updated last; the two must stay in step.
const std::vector<std::string> ASSET_FIELDS = {"name",           "owner",         "department", "site",
                                               "room",           "rack",          "serial",     "model",
                                               "warranty_until", "purchase_date", "cost",       "status",
                                               "type_override",  "notes"};

namespace {

const char* const kAssetColumns =
    "SELECT mac, name, owner, department, site, room, rack, serial, model, warranty_until, purchase_date, cost, "
    "status, type_override, notes, custom, updated FROM assets";

// The 17 columns of an asset row, found by name once per statement.
class AssetColumns {
 public:
  // Statement::column throws StoreError for a name the statement lacks, so the column order of
  // kAssetColumns does not matter.
  explicit AssetColumns(const db::Statement& st) {
    for (size_t i = 0; i < kNames.size(); ++i) at_[i] = st.column(kNames[i]);
  }
  int mac() const { return at_[0]; }
  // fields must follow the order of kNames, entry i being filled from the column named kNames[i];
  // a NULL column gives nullopt.
  void read(const db::Statement& st, AssetRecord& a) const {
    DbText* fields[] = {&a.mac,   &a.name,   &a.owner,          &a.department,    &a.site, &a.room,
                        &a.rack,  &a.serial, &a.model,          &a.warranty_until, &a.purchase_date,
                        &a.cost,  &a.status, &a.type_override,  &a.notes,         &a.custom, &a.updated};
    for (size_t i = 0; i < kNames.size(); ++i) *fields[i] = st.text(at_[i]);
  }

 private:
  static constexpr std::array<const char*, 17> kNames = {
      "mac",    "name",  "owner", "department", "site",          "room",   "rack",   "serial", "model",
      "warranty_until", "purchase_date", "cost", "status", "type_override", "notes", "custom", "updated"};
  std::array<int, 17> at_{};
};

// The upsert, composed from the fixed column list alone: the column list, the
// run of placeholders and the update list of the conflict clause.
std::string upsert_statement() {
  // For the 14 fields plus custom and updated this gives 17 columns and 17 placeholders; mac, the
  // conflict target, stays out of the update list, so an existing row keeps its mac and has every
  // other column overwritten.
  std::string cols = "mac", marks = "?", updates;
  std::vector<std::string> rest = ASSET_FIELDS;
  rest.push_back("custom");
  rest.push_back("updated");
  for (const std::string& c : rest) {
    cols += ", " + c;
    marks += ", ?";
    updates += (updates.empty() ? "" : ", ") + c + " = excluded." + c;
  }
  return "INSERT INTO assets (" + cols + ") VALUES (" + marks + ") ON CONFLICT (mac) DO UPDATE SET " + updates;
}

}  // namespace

// A value truthy rejects gives ""; true gives "True", integers their decimal text. A whole float
// is written as an integer, so 3.0 gives "3" and 2.5 gives "2.5"; the 9.2e18 bound keeps the cast
// inside int64_t's range. Other types go through dump_spaced.
std::string field_text(const Json& value) {
  if (!truthy(value)) return "";
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return "True";
    case Json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // A whole number sent as a floating-point value is still a whole number.
      if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return std::to_string(static_cast<int64_t>(d));
      return value.dump();  // shortest text that reads back as the same number
    }
    default: return dump_spaced(value);
  }
}

// A value truthy rejects is stored as the empty map "{}".
std::string custom_text(const Json& value) { return truthy(value) ? dump_spaced(value) : "{}"; }

std::optional<AssetRecord> get_asset(const std::string& mac) {
  if (mac.empty()) return std::nullopt;
  // Any failure, such as a database that is not there (kExisting), reads as no asset; only the
  // first row is taken.
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, std::string(kAssetColumns) + " WHERE mac = ?");
    st.bind(1, mac);
    const AssetColumns cols(st);
    if (st.step()) {
      AssetRecord a;
      cols.read(st, a);
      return a;
    }
  } catch (const std::exception&) {
    // No asset, as far as the caller can tell.
  }
  return std::nullopt;
}

Assets all_assets() {
  Assets assets;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    {
      db::Statement count(conn, "SELECT count(*) FROM assets");
      // The count only sizes the reservation; a NULL or negative count reserves nothing.
      if (count.step()) assets.reserve(static_cast<size_t>(std::max<int64_t>(0, count.integer(0).value_or(0))));
    }
    db::Statement st(conn, kAssetColumns);
    const AssetColumns cols(st);
    while (st.step()) cols.read(st, assets.add(text_of(st.text(cols.mac()))));
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  // finish runs after a failure too, over the rows read so far.
  assets.finish();
  return assets;
}

bool save_asset(const std::string& mac, const Json& fields) {
  // An empty MAC stores nothing and gives false; a fields value that is not a map throws before
  // the database is opened.
  if (mac.empty()) return false;
  if (!fields.is_object()) throw db::StoreError("fields", "not a map");
  std::vector<std::string> values;
  for (const std::string& c : ASSET_FIELDS) {
    const auto it = fields.find(c);
    // An absent field is stored as "", so a save replaces the whole row rather than merging into
    // it.
    values.push_back(it == fields.end() ? "" : field_text(*it));
  }
  const auto custom = fields.find("custom");
  const std::string custom_json = custom == fields.end() ? "{}" : custom_text(*custom);
  const std::string updated = _now();

  db::Connection conn(db_path(), db::Open::kExisting);
  // begin takes this process's write turn and an IMMEDIATE transaction; if binding or running
  // throws, commit is never reached and the connection's destructor rolls back.
  conn.begin();
  {
    db::Statement st(conn, upsert_statement());
    int i = 1;
    // Binds mac, the 14 fields, custom and updated: the 17 placeholders of upsert_statement in
    // order.
    st.bind(i++, mac);
    for (const std::string& v : values) st.bind(i++, v);
    st.bind(i++, custom_json);
    st.bind(i++, updated);
    st.run();
  }
  conn.commit();
  return true;
}

}  // namespace corvana::scanengine::store
