#include "netcore/vendor_registry.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "util/text.hpp"

namespace corvana::netcore {

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxName = 80;
constexpr size_t kMaxFile = 16u << 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first three fields of one CSV line (RFC 4180: a quoted field may hold
// commas and doubled quotes); the rest of the line is not read. Fewer than
// three fields leave the others empty and give false.
bool first_fields(std::string_view line, std::string (&out)[3]) {
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    std::string& field = out[f];
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (; i < line.size(); ++i) {
        if (line[i] != '"') {
          field += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    const size_t comma = line.find(',', i);
    field.append(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
    if (comma == std::string_view::npos) return f == 2;
    i = comma + 1;
  }
  return true;
}

std::string_view trim_ascii(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

std::string clean_name(std::string_view raw) {
  bool plain = true;
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      plain = false;
      break;
    }
  }
  std::string out;
  if (plain) {
    out = std::string(trim_ascii(raw));
  } else {
    for (char c : raw)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    out = strip(decode_utf8_lossy(out));
  }
  if (out.size() > kMaxName) {
    size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = strip(out.substr(0, cut));
  }
  return out;
}

int len_index(uint8_t bits) { return bits == 36 ? 0 : bits == 28 ? 1 : 2; }

}  // namespace

std::vector<RegistryRow> parse_registry_csv(std::string_view text) {
  std::vector<RegistryRow> rows;
  std::string f[3];
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kMaxLine) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first_fields(line, f)) continue;
    const std::string_view reg = trim_ascii(f[0]);
    size_t digits;
    if (reg == "MA-L") digits = 6;
    else if (reg == "MA-M") digits = 7;
    else if (reg == "MA-S" || reg == "IAB") digits = 9;
    else continue;
    const std::string_view assignment = trim_ascii(f[1]);
    if (assignment.size() != digits) continue;
    uint64_t value = 0;
    bool ok = true;
    for (char c : assignment) {
      const int v = hex_value(c);
      if (v < 0) {
        ok = false;
        break;
      }
      value = value << 4 | static_cast<uint64_t>(v);
    }
    if (!ok) continue;
    std::string name = clean_name(f[2]);
    // "Private" marks a holder that asked to stay unlisted: no name to show,
    // and one that reads like the private-address mark.
    if (name.empty() || name == "Private") continue;
    rows.push_back({value, static_cast<uint8_t>(digits * 4), std::move(name)});
  }
  return rows;
}

void VendorRegistry::add(const std::vector<RegistryRow>& rows) {
  std::unordered_map<std::string, uint32_t> index;
  index.reserve(names_.size());
  for (uint32_t i = 0; i < names_.size(); ++i) index.emplace(names_[i], i);
  for (const RegistryRow& r : rows) {
    if (r.bits != 24 && r.bits != 28 && r.bits != 36) continue;
    auto [it, fresh] = index.emplace(r.name, static_cast<uint32_t>(names_.size()));
    if (fresh) names_.push_back(r.name);
    by_len_[len_index(r.bits)].push_back({r.prefix, it->second});
  }
}

bool VendorRegistry::add_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (in.bad()) return false;
  text.resize(static_cast<size_t>(in.gcount()));  // a file that shrank while being read
  add(parse_registry_csv(text));
  return true;
}

void VendorRegistry::seal() {
  for (auto& table : by_len_) {
    // Stable, so that the first name of a prefix given twice stays.
    std::stable_sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end(),
                            [](const Entry& a, const Entry& b) { return a.prefix == b.prefix; }),
                table.end());
    table.shrink_to_fit();
  }
  names_.shrink_to_fit();
}

std::string VendorRegistry::lookup(std::string_view mac) const {
  uint64_t v;
  if (!parse_mac48(mac, v)) return "";
  static constexpr uint8_t kBits[3] = {36, 28, 24};
  for (int i = 0; i < 3; ++i) {
    const Entry key{v >> (48 - kBits[i]), 0};
    const auto& table = by_len_[i];
    const auto it = std::lower_bound(table.begin(), table.end(), key);
    if (it != table.end() && it->prefix == key.prefix) return names_[it->name];
  }
  return "";
}

size_t VendorRegistry::memory_bytes() const {
  size_t n = sizeof *this;
  for (const auto& t : by_len_) n += t.capacity() * sizeof(Entry);
  n += names_.capacity() * sizeof(std::string);
  for (const auto& s : names_) n += s.capacity() > 15 ? s.capacity() + 1 : 0;
  return n;
}

bool parse_mac48(std::string_view mac, uint64_t& out) {
  if (mac.size() != 17) return false;
  const char sep = mac[2];
  if (sep != ':' && sep != '-') return false;
  uint64_t v = 0;
  for (size_t i = 0; i < 17; ++i) {
    if (i % 3 == 2) {
      if (mac[i] != sep) return false;
      continue;
    }
    const int h = hex_value(mac[i]);
    if (h < 0) return false;
    v = v << 4 | static_cast<uint64_t>(h);
  }
  out = v;
  return true;
}

bool is_private_mac(std::string_view mac) {
  uint64_t v;
  if (!parse_mac48(mac, v)) return false;
  const unsigned first = static_cast<unsigned>(v >> 40);
  return (first & 0x01) == 0 && (first & 0x02) != 0;
}

const char* const kIeeeDataDir = "/usr/share/ieee-data";

const VendorRegistry& system_registry() {
  static const VendorRegistry* const registry = [] {
    auto* r = new VendorRegistry();
    const std::string dir = kIeeeDataDir;
    for (const char* file : {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"}) r->add_file(dir + "/" + file);
    r->seal();
    return r;
  }();
  return *registry;
}

std::string registry_lookup(std::string_view mac) { return system_registry().lookup(mac); }

}  // namespace corvana::netcore
