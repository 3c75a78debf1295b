#include "scanengine/records.hpp"

#include <algorithm>
#include <cmath>

#include "netcore/vendor_registry.hpp"
#include "util/coded_text.hpp"

namespace corvana::scanengine {

ScanOptions ScanOptions::from_json(const Json& options) {
  ScanOptions o;
  if (!options.is_object()) return o;
  auto flag = [&](const char* key, bool& out) {
    const auto it = options.find(key);
    if (it != options.end()) out = truthy(*it);
  };
  flag("ports", o.ports);
  flag("cameras", o.cameras);
  flag("mikrotik", o.mikrotik);
  flag("snmp", o.snmp);
  flag("fast", o.fast);
  flag("extra_names", o.extra_names);
  flag("own_inventory", o.own_inventory);
  const auto c = options.find("snmp_community");
  if (c != options.end() && c->is_string()) o.snmp_community = c->get<std::string>();
  const auto r = options.find("rate");
  if (r != options.end() && r->is_number_integer()) {
    const int64_t rate = r->get<int64_t>();
    o.rate = static_cast<uint32_t>(std::clamp<int64_t>(rate, netcore::kMinSweepRate, netcore::kMaxSweepRate));
  }
  return o;
}

Json DeviceRecord::to_json() const {
  Json j = Json::object();
  j["ip"] = ip;
  j["mac"] = mac;
  j["hostname"] = hostname;
  j["vendor"] = vendor;
  j["ports"] = ports;
  j["ports_str"] = ports_str;
  j["details"] = details;
  j["sources"] = sources;
  j["type"] = type;
  j["confidence"] = confidence;
  j["evidence"] = evidence;
  j["vendor_registry"] = vendor_registry;
  Json list = Json::array();
  for (const HostName& n : names) {
    Json one = Json::object();
    one["source"] = n.source;
    one["name"] = n.name;
    list.push_back(std::move(one));
  }
  j["names"] = std::move(list);
  if (key) j["key"] = *key;
  if (first_seen) j["first_seen"] = *first_seen;
  if (last_seen) j["last_seen"] = *last_seen;
  if (asset_name) j["asset_name"] = *asset_name;
  if (!stated_ip.empty()) j["stated_ip"] = stated_ip;
  if (!conflict.empty()) j["conflict"] = conflict;
  if (outside_range) j["outside_range"] = true;
  if (wrong_subnet) {
    const WrongSubnet& w = *wrong_subnet;
    j["wrong_subnet"] = Json{{"reason", w.reason},   {"address", w.address}, {"network", w.network},
                             {"mask", w.mask},       {"mask_assumed", w.mask_assumed},
                             {"gateway", w.gateway}, {"set_ip", w.set_ip},   {"set_mask", w.set_mask},
                             {"tool", w.tool},       {"factory", w.factory}, {"text", w.text}};
  }
  if (ip_conflict) j["ip_conflict"] = Json{{"macs", ip_conflict->macs}, {"text", ip_conflict->text}};
  if (shared_mac)
    j["shared_mac"] =
        Json{{"addresses", shared_mac->addresses}, {"expected", shared_mac->expected}, {"text", shared_mac->text},
             {"more", shared_mac->more}};
  if (not_rechecked) j["not_rechecked"] = true;
  j["private_mac"] = netcore::is_private_mac(mac);
  Json codes = Json::array();
  for (const std::string& line : evidence) codes.push_back(code_json(line));
  j["evidence_codes"] = std::move(codes);
  j["details_codes"] = details_codes(details);
  j["rtt_ms"] = rtt_ms ? Json(std::round(*rtt_ms * 10) / 10) : Json();
  return j;
}

Json ScanState::to_json() const {
  Json j = Json::object();
  j["running"] = running;
  j["total"] = total;
  j["scanned"] = scanned;
  j["found"] = found;
  j["subnet"] = subnet;
  Json list = Json::array();
  for (const auto& d : devices) list.push_back(d.to_json());
  j["devices"] = std::move(list);
  j["phase"] = phase;
  if (nothing_found) {
    const NothingFound& n = *nothing_found;
    j["nothing_found"] = Json{{"reason", n.reason}, {"interface", n.interface}, {"heard", n.heard}, {"text", n.text}};
    if (n.reason == "all_refused")
      j["nothing_found"]["refusal"] = Json{{"kind", n.refusal_kind},
                                           {"code", n.refusal_code},
                                           {"from", n.refusal_from},
                                           {"refused", n.refused},
                                           {"checked", n.checked}};
  }
  if (stopped) j["stopped"] = true;
  if (!network.empty()) j["network"] = network;
  return j;
}

}  // namespace corvana::scanengine
