// The inventory view: a network's stored rows joined with the asset register.
#include <algorithm>

#include "netcore/vendor_registry.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
std::vector<std::string> stored_evidence(const store::DbText& text) {
  std::vector<std::string> out;
  if (!text || text->empty()) return out;
  if (parse_string_array(*text, out)) return out;  // the form the store writes
  out.clear();
  const Json j = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_array()) return out;
  for (const Json& line : j) {
    // Lines that are not texts are shown in their JSON form.
    out.push_back(line.is_string() ? line.get<std::string>() : dump_spaced(line));
  }
  return out;
}

namespace {

using store::text_of;

void put_key(Json::object_t& obj, const char* key, Json value) {
  obj.Json::object_t::Container::emplace_back(key, std::move(value));
}

// The entry's keys up to has_asset, in key order without looking keys up
// (they are distinct), moving the texts out of an entry that is handed over.
template <class E>
void put_stored_keys(Json::object_t& obj, E&& e) {
  auto put = [&obj](const char* key, Json value) { put_key(obj, key, std::move(value)); };
  put("key", std::forward<E>(e).key);
  put("ip", std::forward<E>(e).ip);
  put("mac", std::forward<E>(e).mac);
  put("hostname", std::forward<E>(e).hostname);
  put("vendor", std::forward<E>(e).vendor);
  put("type", std::forward<E>(e).type);
  put("confidence", e.confidence);
  put("online", e.online);
  put("ports_str", std::forward<E>(e).ports_str);
  put("details", std::forward<E>(e).details);
  Json::array_t evidence;
  evidence.reserve(e.evidence.size());
  for (auto&& line : std::forward<E>(e).evidence) evidence.emplace_back(std::forward<decltype(line)>(line));
  put("evidence", Json(std::move(evidence)));
  put("first_seen", std::forward<E>(e).first_seen);
  put("last_seen", std::forward<E>(e).last_seen);
  put("asset_name", std::forward<E>(e).asset_name);
  put("owner", std::forward<E>(e).owner);
  put("site", std::forward<E>(e).site);
  put("location", std::forward<E>(e).location);
  put("status", std::forward<E>(e).status);
  put("warranty_until", std::forward<E>(e).warranty_until);
  put("has_asset", e.has_asset);
}

// The keys after vendor_registry, made from the entry's other fields (before
// they are moved out).
Json::object_t added_keys(const InventoryEntry& e) {
  Json::object_t obj;
  put_key(obj, "private_mac", netcore::is_private_mac(e.mac));
  Json::array_t codes;
  for (const std::string& line : e.evidence) codes.push_back(code_json(line));
  put_key(obj, "evidence_codes", Json(std::move(codes)));
  put_key(obj, "details_codes", details_codes(e.details));
  return obj;
}

void put_all(Json::object_t& obj, Json::object_t added) {
  for (auto& kv : added) obj.Json::object_t::Container::push_back(std::move(kv));
}

template <class E>
Json entry_json(E&& e) {
  Json::object_t added = added_keys(e);
  Json::object_t obj;
  obj.reserve(24);
  put_stored_keys(obj, std::forward<E>(e));
  put_key(obj, "vendor_registry", std::forward<E>(e).vendor_registry);
  put_all(obj, std::move(added));
  return Json(std::move(obj));
}

}  // namespace

Json InventoryEntry::to_json() const& { return entry_json(*this); }
Json InventoryEntry::to_json() && { return entry_json(std::move(*this)); }

std::string entries_json_text(const std::vector<InventoryEntry>& entries) {
  std::string out;
  // The stored texts plus the keys and quotes: an estimate that spares most regrowing.
  size_t estimate = 2;
  for (const InventoryEntry& e : entries) {
    estimate += 330 + e.key.size() + e.ip.size() + e.mac.size() + e.hostname.size() + e.vendor.size() +
                e.type.size() + e.ports_str.size() + e.details.size() + e.first_seen.size() + e.last_seen.size() +
                e.asset_name.size() + e.owner.size() + e.site.size() + e.location.size() + e.status.size() +
                e.warranty_until.size() + e.vendor_registry.size();
    for (const std::string& line : e.evidence) estimate += line.size() + 3;
  }
  out.reserve(estimate);
  auto text = [&out](const char* key, const std::string& value) {
    out += key;
    append_compact_string(out, value);
  };
  out += '[';
  bool first = true;
  for (const InventoryEntry& e : entries) {
    if (!first) out += ',';
    first = false;
    text("{\"key\":", e.key);
    text(",\"ip\":", e.ip);
    text(",\"mac\":", e.mac);
    text(",\"hostname\":", e.hostname);
    text(",\"vendor\":", e.vendor);
    text(",\"type\":", e.type);
    out += ",\"confidence\":";
    out += std::to_string(e.confidence);
    out += e.online ? ",\"online\":true" : ",\"online\":false";
    text(",\"ports_str\":", e.ports_str);
    text(",\"details\":", e.details);
    out += ",\"evidence\":[";
    for (size_t i = 0; i < e.evidence.size(); ++i) {
      if (i) out += ',';
      append_compact_string(out, e.evidence[i]);
    }
    out += ']';
    text(",\"first_seen\":", e.first_seen);
    text(",\"last_seen\":", e.last_seen);
    text(",\"asset_name\":", e.asset_name);
    text(",\"owner\":", e.owner);
    text(",\"site\":", e.site);
    text(",\"location\":", e.location);
    text(",\"status\":", e.status);
    text(",\"warranty_until\":", e.warranty_until);
    out += e.has_asset ? ",\"has_asset\":true" : ",\"has_asset\":false";
    text(",\"vendor_registry\":", e.vendor_registry);
    out += netcore::is_private_mac(e.mac) ? ",\"private_mac\":true" : ",\"private_mac\":false";
    out += ",\"evidence_codes\":[";
    for (size_t i = 0; i < e.evidence.size(); ++i) {
      if (i) out += ',';
      out += dump_compact(code_json(e.evidence[i]));
    }
    out += "],\"details_codes\":";
    out += dump_compact(details_codes(e.details));
    out += '}';
  }
  out += ']';
  return out;
}

Json DeviceDetail::to_json() const {
  Json::object_t obj;
  obj.reserve(25);
  put_stored_keys(obj, entry);
  put_key(obj, "asset", asset ? asset->to_json() : Json::object());
  put_key(obj, "vendor_registry", entry.vendor_registry);
  put_all(obj, added_keys(entry));
  return Json(std::move(obj));
}

InventoryEntry make_entry(store::InventoryRow row, const store::AssetRecord* asset) {
  auto take = [](store::DbText& v) { return v ? std::move(*v) : std::string(); };
  InventoryEntry e;
  e.key = take(row.key);
  e.ip = take(row.ip);
  e.mac = take(row.mac);
  e.hostname = take(row.host);
  e.vendor = take(row.vendor);
  e.type = asset && !text_of(asset->type_override).empty() ? text_of(asset->type_override) : take(row.type);
  e.confidence = row.conf.value_or(0);
  e.online = row.online.value_or(0) != 0;
  e.ports_str = take(row.ports);
  e.details = take(row.info);
  e.evidence = stored_evidence(row.evidence);
  e.first_seen = take(row.first_seen);
  e.last_seen = take(row.last_seen);
  e.has_asset = asset != nullptr;
  if (e.vendor.empty()) e.vendor_registry = netcore::registry_lookup(e.mac);
  if (asset) {
    e.asset_name = text_of(asset->name);
    e.owner = text_of(asset->owner);
    e.site = text_of(asset->site);
    for (const store::DbText* p : {&asset->site, &asset->room, &asset->rack}) {
      if (text_of(*p).empty()) continue;
      if (!e.location.empty()) e.location += " / ";
      e.location += *(*p);
    }
    e.status = text_of(asset->status);
    e.warranty_until = text_of(asset->warranty_until);
  }
  return e;
}

std::vector<uint64_t> ip_sort_key(const std::string& ip) {
  std::vector<uint64_t> key;
  key.reserve(4);
  size_t start = 0;
  while (start <= ip.size()) {
    size_t end = ip.find('.', start);
    if (end == std::string::npos) end = ip.size();
    bool digits = end > start;
    uint64_t value = 0;
    for (size_t i = start; i < end && digits; ++i) {
      digits = ip[i] >= '0' && ip[i] <= '9';
      value = value * 10 + static_cast<uint64_t>(ip[i] - '0');
    }
    // Parts too long for a number sort as the largest one.
    if (digits) key.push_back(end - start > 19 ? UINT64_MAX : value);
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
  std::vector<store::InventoryViewRow> rows = store::load_inventory_view(subnet);
  // The entries are made in address order (stable), so each is built in place once.
  std::vector<std::pair<std::vector<uint64_t>, size_t>> order;
  order.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) order.emplace_back(ip_sort_key(text_of(rows[i].row.ip)), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InventoryEntry> entries;
  entries.reserve(rows.size());
  for (const auto& [key, i] : order) {
    store::InventoryViewRow& v = rows[i];
    entries.push_back(make_entry(std::move(v.row), v.asset ? &*v.asset : nullptr));
  }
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
