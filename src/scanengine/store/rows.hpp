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
#include <algorithm>
#include <string_view>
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

// Rows by key, in the order in which they were added. Filled with add() and
// then finish(), which settles keys that came more than once: the later row
// replaces the earlier one and keeps its place. Only finished maps are handed
// out; find() on a map that is not finished finds nothing.
template <class Row>
class KeyedRows {
 public:
  using Item = std::pair<std::string, Row>;

  KeyedRows() = default;
  KeyedRows(KeyedRows&&) noexcept = default;
  KeyedRows& operator=(KeyedRows&&) noexcept = default;
  KeyedRows(const KeyedRows& other) : items_(other.items_) { index(); }
  KeyedRows& operator=(const KeyedRows& other) {
    items_ = other.items_;
    index();
    return *this;
  }

  void reserve(size_t n) { items_.reserve(n); }

  // A new, empty row under the key, to be filled in place.
  Row& add(std::string key) {
    items_.emplace_back(std::move(key), Row{});
    return items_.back().second;
  }

  void finish() {
    index();
    // A key seen again: its last row goes to the first place, the others go.
    bool dup = false;
    for (size_t i = 1; i < index_.size(); ++i) dup |= index_[i - 1].first == index_[i].first;
    if (!dup) return;
    std::vector<bool> drop(items_.size(), false);
    for (size_t i = 0; i < index_.size();) {
      size_t j = i;
      while (j + 1 < index_.size() && index_[j + 1].first == index_[i].first) ++j;
      if (j > i) {
        items_[index_[i].second].second = std::move(items_[index_[j].second].second);
        for (size_t k = i + 1; k <= j; ++k) drop[index_[k].second] = true;
      }
      i = j + 1;
    }
    std::vector<Item> kept;
    kept.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i)
      if (!drop[i]) kept.push_back(std::move(items_[i]));
    items_ = std::move(kept);
    index();
  }

  const Row* find(const std::string& key) const {
    const auto it = std::lower_bound(index_.begin(), index_.end(), std::string_view(key),
                                     [](const auto& entry, std::string_view k) { return entry.first < k; });
    if (it == index_.end() || it->first != key) return nullptr;
    return &items_[it->second].second;
  }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Hands the rows over in their order; the map is empty afterwards.
  std::vector<Item> release() && {
    index_.clear();
    return std::move(items_);
  }

 private:
  // Sorted (key, position) pairs; the views point into items_, which does not
  // change once finished (a move keeps its buffer, a copy indexes anew).
  void index() {
    index_.clear();
    index_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) index_.emplace_back(items_[i].first, i);
    std::stable_sort(index_.begin(), index_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  std::vector<Item> items_;
  std::vector<std::pair<std::string_view, size_t>> index_;
};

using Inventory = KeyedRows<InventoryRow>;  // device key -> row
using Assets = KeyedRows<AssetRecord>;      // MAC text -> asset

}  // namespace corvana::scanengine::store
