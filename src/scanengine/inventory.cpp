// The inventory view: a network's stored rows joined with the asset register.
#include <algorithm>

#include "scanengine/engine.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/store/store.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
namespace {

using store::text_of;

std::vector<std::string> evidence_list(const store::DbText& text) {
  std::vector<std::string> out;
  if (!text || text->empty()) return out;
  const Json j = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_array()) return out;
  for (const Json& line : j) {
    // Lines that are not texts are shown in their JSON form.
    out.push_back(line.is_string() ? line.get<std::string>() : dump_spaced(line));
  }
  return out;
}

}  // namespace

Json InventoryEntry::to_json() const {
  Json j = Json::object();
  j["key"] = key;
  j["ip"] = ip;
  j["mac"] = mac;
  j["hostname"] = hostname;
  j["vendor"] = vendor;
  j["type"] = type;
  j["confidence"] = confidence;
  j["online"] = online;
  j["ports_str"] = ports_str;
  j["details"] = details;
  j["evidence"] = evidence;
  j["first_seen"] = first_seen;
  j["last_seen"] = last_seen;
  j["asset_name"] = asset_name;
  j["owner"] = owner;
  j["site"] = site;
  j["location"] = location;
  j["status"] = status;
  j["warranty_until"] = warranty_until;
  j["has_asset"] = has_asset;
  return j;
}

Json DeviceDetail::to_json() const {
  Json j = entry.to_json();
  j["asset"] = asset ? asset->to_json() : Json::object();
  return j;
}

InventoryEntry make_entry(const store::InventoryRow& row, const store::AssetRecord* asset) {
  InventoryEntry e;
  e.key = text_of(row.key);
  e.ip = text_of(row.ip);
  e.mac = text_of(row.mac);
  e.hostname = text_of(row.host);
  e.vendor = text_of(row.vendor);
  e.type = asset && !text_of(asset->type_override).empty() ? text_of(asset->type_override) : text_of(row.type);
  e.confidence = row.conf.value_or(0);
  e.online = row.online.value_or(0) != 0;
  e.ports_str = text_of(row.ports);
  e.details = text_of(row.info);
  e.evidence = evidence_list(row.evidence);
  e.first_seen = text_of(row.first_seen);
  e.last_seen = text_of(row.last_seen);
  e.has_asset = asset != nullptr;
  if (asset) {
    e.asset_name = text_of(asset->name);
    e.owner = text_of(asset->owner);
    e.site = text_of(asset->site);
    std::vector<std::string> parts;
    for (const store::DbText* p : {&asset->site, &asset->room, &asset->rack})
      if (!text_of(*p).empty()) parts.push_back(*(*p));
    e.location = join(parts, " / ");
    e.status = text_of(asset->status);
    e.warranty_until = text_of(asset->warranty_until);
  }
  return e;
}

std::vector<uint64_t> ip_sort_key(const std::string& ip) {
  std::vector<uint64_t> key;
  size_t start = 0;
  while (start <= ip.size()) {
    size_t end = ip.find('.', start);
    if (end == std::string::npos) end = ip.size();
    const std::string part = ip.substr(start, end - start);
    const bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      // Parts too long for a number sort as the largest one.
      key.push_back(part.size() > 19 ? UINT64_MAX : std::stoull(part));
    }
    start = end + 1;
  }
  if (key.empty()) return {999};
  return key;
}

void sort_by_address(std::vector<InventoryEntry>& entries) {
  std::vector<std::pair<std::vector<uint64_t>, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(ip_sort_key(entries[i].ip), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InventoryEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
}

std::vector<InventoryEntry> ScanEngine::inventory(const std::string& subnet) const {
  const store::Inventory rows = store::load_inventory(subnet);
  const store::Assets assets = store::all_assets();
  std::vector<InventoryEntry> entries;
  entries.reserve(rows.size());
  for (const auto& [key, row] : rows) entries.push_back(make_entry(row, assets.find(text_of(row.mac))));
  sort_by_address(entries);
  return entries;
}

std::optional<DeviceDetail> ScanEngine::device_detail(const std::string& subnet, const std::string& key) const {
  for (InventoryEntry& e : inventory(subnet)) {
    if (e.key != key) continue;
    DeviceDetail d;
    d.asset = store::get_asset(e.mac);
    d.entry = std::move(e);
    return d;
  }
  return std::nullopt;
}

}  // namespace corvana::scanengine
