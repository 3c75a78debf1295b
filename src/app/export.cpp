#include "app/export.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/platform.hpp"
#include "scanengine/store/store.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace {

const char* const kHeaders[] = {"IP",     "MAC",      "Ime",    "Proizvodac", "Tip",     "Pouzdanost", "Online",
                                "Vlasnik", "Lokacija", "Status", "Garancija",  "Portovi", "Detalji", "Privatna MAC"};
const char* const kFields[] = {"ip",    "mac",      "hostname", "vendor",         "type",      "confidence", "online",
                               "owner", "location", "status",   "warranty_until", "ports_str", "details", "private_mac"};

// A cell with the separator, a comma (the separator of a comma locale), a
// quote or a line end is quoted.
std::string quote(std::string field) {
  if (field.find_first_of(";,\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string cell(const Json& v, bool yes_no_column) {
  if (v.is_null()) return "";
  if (yes_no_column && v.is_boolean()) return v.get<bool>() ? "da" : "ne";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return v.dump();
  if (v.is_string()) {
    // A printed or previewed export must not run an escape sequence or turn
    // a name around: controls become visible escapes (line ends and tabs stay,
    // the quoting rule carries them).
    std::string s = visible_controls(v.get_ref<const std::string&>(), KeepControls::kTabAndLineEnds);
    // Device names and titles come from the network: never let a cell become
    // a formula. A spreadsheet reads one after leading blanks too, and a cell
    // that opens with a tab, CR or line feed is defused as well.
    const size_t first = s.find_first_not_of(" \t\r\n");
    const bool opens_blank = !s.empty() && (s[0] == '\t' || s[0] == '\r' || s[0] == '\n');
    const bool formula = first != std::string::npos &&
                         (s[first] == '=' || s[first] == '+' || s[first] == '-' || s[first] == '@');
    if (opens_blank || formula) s.insert(s.begin(), '\'');
    return s;
  }
  return dump_compact(v);
}

}  // namespace

std::string export_json(const std::string& network, const Json& rows, const std::string& eol) {
  Json doc = Json::object();
  doc["network"] = network;
  doc["devices"] = rows.is_array() ? rows : Json::array();
  const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::ignore);
  if (eol == "\n") return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += eol;
    else out += c;
  }
  return out;
}

namespace {

// The header texts, ";" between them, without a line end.
template <size_t N>
std::string header_cells(const char* const (&headers)[N]) {
  std::string out;
  for (size_t i = 0; i < N; ++i) out += (i ? ";" : "") + std::string(headers[i]);
  return out;
}

// One row's cells of the fields, ";" between them, without a line end.
template <size_t N>
std::string row_cells(const char* const (&fields)[N], const Json& row) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    const auto it = row.find(fields[i]);
    const Json v = it == row.end() ? Json() : *it;
    out += (i ? ";" : "") + quote(cell(v, std::strcmp(fields[i], "online") == 0 || std::strcmp(fields[i], "private_mac") == 0));
  }
  return out;
}

// The byte-order mark, the header line and one line per row of the fields.
template <size_t N>
std::string csv_table(const char* const (&headers)[N], const char* const (&fields)[N], const Json& rows) {
  std::string out = "\xEF\xBB\xBF" + header_cells(headers) + "\r\n";
  if (!rows.is_array()) return out;
  for (const Json& row : rows) out += row_cells(fields, row) + "\r\n";
  return out;
}

// The asset's fields that the device columns do not already hold (owner,
// status and warranty are device columns; the location joins site, room and
// rack), in table order.
const char* const kAssetHeaders[] = {"Naziv", "Odjel",        "Objekt", "Prostorija",  "Ormar",    "Serijski broj",
                                     "Model", "Datum kupnje", "Cijena", "Tip (rucno)", "Biljeske", "Azurirano"};
const char* const kAssetFields[] = {"name",  "department",    "site", "room",          "rack",  "serial",
                                    "model", "purchase_date", "cost", "type_override", "notes", "updated"};

// A cost as a Croatian spreadsheet reads a number: "1250.50" as "1250,50".
std::string cost_cell(std::string text) {
  const auto digits = [&](size_t from, size_t to) {
    return to > from && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                    text.begin() + static_cast<std::ptrdiff_t>(to), [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t point = text.find('.');
  if (point != std::string::npos && digits(0, point) && digits(point + 1, text.size())) text[point] = ',';
  return text;
}

const char* const kDiffHeaders[] = {"Promjena", "IP", "MAC", "Kljuc", "Prije", "Poslije"};
const char* const kDiffFields[] = {"kind", "ip", "mac", "key", "before", "after"};

}  // namespace

std::string export_csv(const Json& rows) { return csv_table(kHeaders, kFields, rows); }

Json rows_with_assets(Json rows, const scanengine::store::Assets& assets) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  for (Json& row : rows) {
    if (!row.is_object()) continue;
    const auto mac = row.find("mac");
    const scanengine::store::AssetRecord* asset =
        mac != row.end() && mac->is_string() ? assets.find(mac->get<std::string>()) : nullptr;
    Json fields = Json::object();
    if (asset) {
      const Json stored = asset->to_json();
      for (const std::string& f : scanengine::store::ASSET_FIELDS) fields[f] = stored[f];
      std::string why;
      std::optional<Json> custom = stored["custom"].is_string() ? read_json(stored["custom"].get<std::string>(), &why)
                                                                : std::nullopt;
      fields["custom"] = custom && custom->is_object() ? std::move(*custom) : Json::object();
      fields["updated"] = stored["updated"];
    }
    row["asset"] = std::move(fields);
    out.push_back(std::move(row));
  }
  return out;
}

std::string export_assets_csv(const Json& rows) {
  // The custom fields' names, in the order of their first appearance.
  std::vector<std::string> custom_names;
  std::unordered_set<std::string> seen;
  const Json list = rows.is_array() ? rows : Json::array();
  for (const Json& row : list) {
    if (!row.is_object() || !row.contains("asset") || !row["asset"].is_object()) continue;
    const auto custom = row["asset"].find("custom");
    if (custom == row["asset"].end() || !custom->is_object()) continue;
    for (const auto& [name, value] : custom->items())
      if (seen.insert(name).second) custom_names.push_back(name);
  }
  std::string out = "\xEF\xBB\xBF" + header_cells(kHeaders) + ";" + header_cells(kAssetHeaders);
  for (const std::string& name : custom_names) out += ";" + quote(cell(Json(name), false));
  out += "\r\n";
  for (const Json& row : list) {
    std::string line = row_cells(kFields, row);
    const auto a = row.find("asset");
    const Json asset = a != row.end() && a->is_object() ? *a : Json::object();
    auto field = [&](const Json& map, const std::string& key) {
      const auto it = map.find(key);
      return it == map.end() ? Json() : *it;
    };
    for (const char* f : kAssetFields) {
      const Json v = field(asset, f);
      const bool cost = std::strcmp(f, "cost") == 0 && v.is_string();
      line += ";" + quote(cost ? cell(Json(cost_cell(v.get<std::string>())), false) : cell(v, false));
    }
    const Json custom = field(asset, "custom");
    for (const std::string& name : custom_names)
      line += ";" + quote(custom.is_object() ? cell(field(custom, name), false) : std::string());
    out += line + "\r\n";
  }
  return out;
}

std::string export_diff_csv(const Json& changes) { return csv_table(kDiffHeaders, kDiffFields, changes); }

std::string kept_export_name(const std::string& network, const std::string& proposed_name, const std::tm& when) {
  constexpr size_t kMaxNetworkChars = 64;
  const size_t dot = proposed_name.find('.');
  std::string stem = proposed_name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : proposed_name.substr(dot);
  for (char& c : stem)
    if (c == '/' || c == '\\') c = '_';
  for (char& c : extension)
    if (c == '/' || c == '\\') c = '_';
  std::string net;
  for (char c : network) {
    if (net.size() == kMaxNetworkChars) break;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    net += plain ? c : '_';
  }
  char time[32];
  std::snprintf(time, sizeof time, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  return (stem.empty() ? "export" : stem) + "-" + (net.empty() ? "" : net + "-") + time + extension;
}

bool write_file(const std::string& path, const std::string& bytes, std::string* error) {
  return platform::write_private_file(path, bytes, error);
}

}  // namespace corvana::app
