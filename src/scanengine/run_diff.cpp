/*
 * Compares two runs' device lists by device key and reports each difference as a RunChange,
 * ordered by address and then by kind. The lookup maps hold string views into the two input
 * vectors, so they live only for the call. Port texts are parsed into items sorted by number, and
 * opened and closed ports come from one merge walk in each direction.
 */
#include "scanengine/run_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "platform/platform.hpp"

namespace corvana::scanengine {
namespace {

// The port items of a port text ("22/SSH, 80/HTTP"), each with its number.
struct PortItem {
  int number;
  std::string text;
};

// Splits on commas, trims spaces and keeps only items that start with a digit: "22/SSH, 80/HTTP"
// gives {22, "22/SSH"} and {80, "80/HTTP"}, while an item "open" is dropped.
std::vector<PortItem> port_items(const std::string& ports) {
  std::vector<PortItem> out;
  size_t at = 0;
  while (at < ports.size()) {
    size_t end = ports.find(',', at);
    if (end == std::string::npos) end = ports.size();
    std::string_view item(ports.data() + at, end - at);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    int n = 0;
    size_t i = 0;
    // Five digits at most, so n stays below 100000: "123456/x" reads as 12345.
    for (; i < item.size() && i < 5 && item[i] >= '0' && item[i] <= '9'; ++i) n = n * 10 + (item[i] - '0');
    if (i > 0) out.push_back({n, std::string(item)});
    at = end + 1;
  }
  std::sort(out.begin(), out.end(), [](const PortItem& x, const PortItem& y) { return x.number < y.number; });
  return out;
}

// The items of `from` whose number `other` lacks, as a port text.
std::string ports_missing(const std::vector<PortItem>& from, const std::vector<PortItem>& other) {
  std::string out;
  // Both lists are sorted by number, so j only moves forward. Items match by number alone: from
  // {22, 80, 443} against {80} gives the texts of 22 and 443.
  size_t j = 0;
  for (const PortItem& p : from) {
    while (j < other.size() && other[j].number < p.number) ++j;
    if (j < other.size() && other[j].number == p.number) continue;
    out += (out.empty() ? "" : ", ") + p.text;
  }
  return out;
}

// A kind not in change_kinds gets the list's size and so sorts after every listed kind.
size_t kind_rank(const std::string& kind) {
  const auto& kinds = change_kinds();
  return static_cast<size_t>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
}

}  // namespace

const std::vector<std::string>& change_kinds() {
  static const std::vector<std::string> kinds = {"new",          "gone",         "ip_changed",   "mac_at_ip",
                                                 "ports_opened", "ports_closed", "name_changed", "type_changed"};
  return kinds;
}

std::vector<RunChange> diff_runs(const std::vector<store::RunDevice>& a, const std::vector<store::RunDevice>& b) {
  // emplace keeps the first device for a repeated key or address.
  std::unordered_map<std::string_view, const store::RunDevice*> a_by_key, b_by_key, a_by_ip;
  a_by_key.reserve(a.size());
  a_by_ip.reserve(a.size());
  b_by_key.reserve(b.size());
  for (const auto& d : a) {
    a_by_key.emplace(d.key, &d);
    // A device without an address never yields a mac_at_ip change.
    if (!d.ip.empty()) a_by_ip.emplace(d.ip, &d);
  }
  for (const auto& d : b) b_by_key.emplace(d.key, &d);

  std::vector<RunChange> out;
  // Each device of B is compared with its key in A for the per-key kinds and, new or not, with the
  // device A held at its address for mac_at_ip.
  for (const auto& now : b) {
    const auto it = a_by_key.find(now.key);
    if (it == a_by_key.end()) {
      out.push_back({"new", now.key, now.ip, now.mac, "", now.type});
    } else {
      const store::RunDevice& was = *it->second;
      if (was.ip != now.ip) out.push_back({"ip_changed", now.key, now.ip, now.mac, was.ip, now.ip});
      // Texts that differ only in item order or spacing give two empty walks and no change.
      if (was.ports != now.ports) {
        const auto before = port_items(was.ports), after = port_items(now.ports);
        if (std::string opened = ports_missing(after, before); !opened.empty())
          out.push_back({"ports_opened", now.key, now.ip, now.mac, "", opened});
        if (std::string closed = ports_missing(before, after); !closed.empty())
          out.push_back({"ports_closed", now.key, now.ip, now.mac, closed, ""});
      }
      // A scan that heard no name says nothing about the name.
      if (!was.host.empty() && !now.host.empty() && was.host != now.host)
        out.push_back({"name_changed", now.key, now.ip, now.mac, was.host, now.host});
      if (was.type != now.type) out.push_back({"type_changed", now.key, now.ip, now.mac, was.type, now.type});
    }
    // The address was another device's, and both are known by their MACs.
    if (const auto held = a_by_ip.find(now.ip); held != a_by_ip.end() && held->second->key != now.key &&
                                                !held->second->mac.empty() && !now.mac.empty())
      out.push_back({"mac_at_ip", now.key, now.ip, now.mac, held->second->mac, now.mac});
  }
  for (const auto& was : a)
    if (!b_by_key.count(was.key)) out.push_back({"gone", was.key, was.ip, was.mac, was.type, ""});

  // Sorted on precomputed keys: the address is parsed once per change.
  std::vector<std::pair<std::pair<uint64_t, size_t>, size_t>> order;
  order.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const auto addr = platform::parse_ipv4(out[i].ip);
    // Address first, then kind rank; an unparsed address takes 2^32, above any IPv4 value, so it
    // sorts last. At one address a "new" (rank 0) precedes a "gone" (rank 1).
    order.push_back({{addr ? *addr : (uint64_t{1} << 32), kind_rank(out[i].kind)}, i});
  }
  // Equal address and kind, such as two devices of B at one address, keep their order of creation.
  std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<RunChange> sorted;
  sorted.reserve(out.size());
  for (const auto& o : order) sorted.push_back(std::move(out[o.second]));
  return sorted;
}

Json change_json(const RunChange& c) {
  Json j = Json::object();
  j["kind"] = c.kind;
  j["key"] = c.key;
  j["ip"] = c.ip;
  j["mac"] = c.mac;
  j["before"] = c.before;
  j["after"] = c.after;
  return j;
}

Json run_json(const store::RunRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["net"] = r.net;
  j["started"] = r.started;
  j["ended"] = r.ended;
  j["outcome"] = r.outcome;
  j["checked"] = r.checked;
  j["found"] = r.found;
  j["version"] = r.version;
  return j;
}

}  // namespace corvana::scanengine
