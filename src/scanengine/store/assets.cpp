// The asset register: one row of `assets` per MAC text.
#include <cmath>
#include <limits>

#include "scanengine/store/db.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

const std::vector<std::string> ASSET_FIELDS = {"name",           "owner",         "department", "site",
                                               "room",           "rack",          "serial",     "model",
                                               "warranty_until", "purchase_date", "cost",       "status",
                                               "type_override",  "notes"};

namespace {

const char* const kAssetColumns =
    "SELECT mac, name, owner, department, site, room, rack, serial, model, warranty_until, purchase_date, cost, "
    "status, type_override, notes, custom, updated FROM assets";

AssetRecord read_asset(const db::Statement& st) {
  AssetRecord a;
  a.mac = st.text("mac");
  a.name = st.text("name");
  a.owner = st.text("owner");
  a.department = st.text("department");
  a.site = st.text("site");
  a.room = st.text("room");
  a.rack = st.text("rack");
  a.serial = st.text("serial");
  a.model = st.text("model");
  a.warranty_until = st.text("warranty_until");
  a.purchase_date = st.text("purchase_date");
  a.cost = st.text("cost");
  a.status = st.text("status");
  a.type_override = st.text("type_override");
  a.notes = st.text("notes");
  a.custom = st.text("custom");
  a.updated = st.text("updated");
  return a;
}

// The upsert, composed from the fixed column list alone: the column list, the
// run of placeholders and the update list of the conflict clause.
std::string upsert_statement() {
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

std::string custom_text(const Json& value) { return truthy(value) ? dump_spaced(value) : "{}"; }

std::optional<AssetRecord> get_asset(const std::string& mac) {
  if (mac.empty()) return std::nullopt;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, std::string(kAssetColumns) + " WHERE mac = ?");
    st.bind(1, mac);
    if (st.step()) return read_asset(st);
  } catch (const std::exception&) {
    // No asset, as far as the caller can tell.
  }
  return std::nullopt;
}

Assets all_assets() {
  Assets assets;
  try {
    db::Connection conn(db_path(), db::Open::kExisting);
    db::Statement st(conn, kAssetColumns);
    while (st.step()) {
      AssetRecord a = read_asset(st);
      const std::string mac = text_of(a.mac);
      assets.put(mac, std::move(a));
    }
  } catch (const std::exception&) {
    // What was read before the failure stands.
  }
  return assets;
}

bool save_asset(const std::string& mac, const Json& fields) {
  if (mac.empty()) return false;
  if (!fields.is_object()) throw db::StoreError("fields", "not a map");
  std::vector<std::string> values;
  for (const std::string& c : ASSET_FIELDS) {
    const auto it = fields.find(c);
    values.push_back(it == fields.end() ? "" : field_text(*it));
  }
  const auto custom = fields.find("custom");
  const std::string custom_json = custom == fields.end() ? "{}" : custom_text(*custom);
  const std::string updated = _now();

  db::Connection conn(db_path(), db::Open::kExisting);
  conn.begin();
  {
    db::Statement st(conn, upsert_statement());
    int i = 1;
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
