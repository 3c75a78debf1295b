// The inventory view's records: InventoryEntry, one device of a network's
// stored inventory joined with its asset (the UI's table, the export files),
// and DeviceDetail, one entry with its full asset record (the detail panel).
// The view itself is built by ScanEngine::inventory and ::device_detail.
//
// Plain values; the builders are pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanengine/store/rows.hpp"
#include "util/json.hpp"

namespace corvana::scanengine {

// The evidence lines of a stored row: the JSON array the store writes, lines
// that are not texts in their JSON form; none for NULL, "" or another value.
std::vector<std::string> stored_evidence(const store::DbText& text);

struct InventoryEntry {
  std::string key, ip, mac, hostname, vendor, type;
  int64_t confidence = 0;
  bool online = false;
  std::string ports_str, details;
  std::vector<std::string> evidence;
  std::string first_seen, last_seen;
  std::string asset_name, owner, site, location, status, warranty_until;
  bool has_asset = false;
  // Not stored: the IEEE registry's holder of the MAC's prefix where `vendor`
  // is empty, looked up when the entry is made (else "").
  std::string vendor_registry;

  // The 21 keys in this order: key, ip, mac, hostname, vendor, type,
  // confidence, online, ports_str, details, evidence, first_seen, last_seen,
  // asset_name, owner, site, location, status, warranty_until, has_asset,
  // vendor_registry; then three made from the others: private_mac
  // (netcore::is_private_mac of mac), evidence_codes (code_json of each line)
  // and details_codes (details_codes of details), 24 keys in all.
  Json to_json() const&;
  Json to_json() &&;  // moves the texts into the JSON value
};

struct DeviceDetail {
  InventoryEntry entry;
  std::optional<store::AssetRecord> asset;

  // The entry's keys up to has_asset, then "asset" (the asset's 17 columns,
  // or {}), then vendor_registry, private_mac, evidence_codes and
  // details_codes: 25 keys.
  Json to_json() const;
};

// The compact JSON text of a list of entries: the same bytes as dump_compact
// of the JSON list of their to_json(), written without building that value
// (the view of a large network is the bridge's largest answer).
std::string entries_json_text(const std::vector<InventoryEntry>& entries);

// One entry from a stored row (its texts are moved into the entry) and the
// asset whose MAC text equals the row's `mac` (nullptr for none). NULL columns
// read as "" (and 0, false). Where the row has no vendor, vendor_registry
// comes from the IEEE registry (netcore::registry_lookup; its first call
// loads the registry).
InventoryEntry make_entry(store::InventoryRow row, const store::AssetRecord* asset);

// The address sort key: the all-digit parts of the dotted text as numbers,
// or {999} when there is none.
std::vector<uint64_t> ip_sort_key(const std::string& ip);

// Sorts entries by ip_sort_key, stably (keys compare number by number; a
// prefix sorts first).
void sort_by_address(std::vector<InventoryEntry>& entries);

}  // namespace corvana::scanengine
