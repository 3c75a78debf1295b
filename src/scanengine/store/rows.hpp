// The rows of the store's three tables as the program hands them around:
// InventoryRow (table `inventory`), AssetRecord (`assets`) and EventRecord
// (`events`). Each field is one column, in table order. The database declares
// no column NOT NULL, so a column read back may be NULL: such a value is held
// as nothing and written as null in the JSON form. Rows that this program
// writes never hold NULL.
//
// Also here: KeyedRows, the "map from key to row" that load_inventory and
// all_assets give, in the order in which the database yielded the rows.
//
// Plain values: copy them freely, use them from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace corvana::scanengine::store {

using DbText = std::optional<std::string>;  // nothing: the column is NULL
using DbInt = std::optional<int64_t>;

// The text of a column, "" for NULL.
inline const std::string& text_of(const DbText& v) {
  static const std::string empty;
  return v ? *v : empty;
}

// One row of `inventory` (14 columns).
struct InventoryRow {
  DbText net, key, ip, mac, host, vendor, type;
  DbInt conf;
  DbText first_seen, last_seen;
  DbInt online;
  DbText ports, info, evidence;

  // The 14 columns in table order; integers as numbers, NULL as null.
  Json to_json() const;
};

// One row of `assets` (17 text columns). The absence of an asset is not an
// AssetRecord but "no value" (std::optional) or, in JSON, the empty map.
struct AssetRecord {
  DbText mac, name, owner, department, site, room, rack, serial, model, warranty_until, purchase_date, cost,
      status, type_override, notes, custom, updated;

  // The 17 columns in table order; `custom` as the stored JSON text, unparsed.
  Json to_json() const;
};

// One row of `events` (8 columns).
struct EventRecord {
  int64_t id = 0;
  DbText net, ts, type, severity, ip, mac, message;

  // id, net, ts, type, severity, ip, mac, message.
  Json to_json() const;
};

// Rows by key, in the order in which they were added. Adding a key that is
// already there replaces its row and keeps its place.
template <class Row>
class KeyedRows {
 public:
  void put(const std::string& key, Row row) {
    const auto it = index_.find(key);
    if (it != index_.end()) {
      items_[it->second].second = std::move(row);
      return;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(key, std::move(row));
  }
  const Row* find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::pair<std::string, Row>> items_;
  std::unordered_map<std::string, size_t> index_;
};

using Inventory = KeyedRows<InventoryRow>;  // device key -> row
using Assets = KeyedRows<AssetRecord>;      // MAC text -> asset

}  // namespace corvana::scanengine::store
