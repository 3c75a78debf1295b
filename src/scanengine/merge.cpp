#include "scanengine/merge.hpp"

#include <unordered_map>

#include "discovery/dahua.hpp"
#include "discovery/hikvision.hpp"
#include "discovery/mssql.hpp"
#include "netcore/vendor_registry.hpp"
#include "platform/platform.hpp"
#include "scanengine/engine.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
namespace {

// The prefix, then the non-empty parts joined by one space.
std::string detail(const char* prefix, std::initializer_list<const std::string*> parts) {
  std::vector<std::string> kept;
  for (const std::string* p : parts)
    if (!p->empty()) kept.push_back(*p);
  return prefix + join(kept, " ");
}

Offer offer(const netcore::MndpInfo& i) {
  return {i.mac, i.identity, "MikroTik", "mndp", detail("MNDP ", {&i.board, &i.version})};
}
Offer offer_hik(const discovery::CameraInfo& i) {
  return {i.mac, "", "Hikvision", "sadp", "SADP " + _cam_extra(i), i.stated_ip, i.mask, i.gw};
}
Offer offer_dahua(const discovery::CameraInfo& i) {
  return {i.mac, "", "Dahua", "dahua", "Dahua " + _cam_extra(i), i.stated_ip, i.mask, i.gw};
}
Offer offer(const discovery::OnvifInfo& i) {
  return {"", i.name, "", "onvif", detail("ONVIF ", {&i.name, &i.hardware}), i.stated_ip};
}
Offer offer(const discovery::MdnsInfo& i) { return {"", i.name, "", "mdns", detail("mDNS ", {&i.label, &i.model})}; }
Offer offer(const discovery::UbntInfo& i) {
  return {i.mac, i.name, "Ubiquiti", "ubnt", detail("UBNT ", {&i.model, &i.firmware})};
}
Offer offer_mssql(const std::string& text) { return {"", "", "", "mssql", text}; }

template <class V, class F>
std::vector<std::pair<std::string, Offer>> each(const SourceAnswers& answers, F make) {
  std::vector<std::pair<std::string, Offer>> out;
  if (const auto* map = std::get_if<netcore::ResultMap<V>>(&answers))
    for (const auto& [ip, value] : *map) {
      // The listeners keep only dotted keys and MAC-form MACs; a key or a MAC
      // of another form never reaches a record, whoever made the map. Nor
      // does a MAC that no one device can have.
      if (!netcore::is_dotted_ipv4(ip)) continue;
      Offer o = make(value);
      o.mac = device_mac_or_empty(o.mac);
      if (o.stated_ip == ip || !netcore::is_dotted_ipv4(o.stated_ip)) o.stated_ip.clear();
      out.emplace_back(ip, std::move(o));
    }
  return out;
}

void fill(std::string& field, const std::string& offered) {
  if (field.empty() && !offered.empty()) field = offered;
}

bool within(const std::string& ip, const netcore::Range& range) {
  const auto addr = platform::parse_ipv4(ip);
  return addr && range.contains(*addr);
}

// The MACs the scan's records hold (normalised, as discovery offers them),
// each with the address of the first record that holds it. Records heard
// outside the range claim none: they are no devices of the network.
class MacClaims {
 public:
  explicit MacClaims(const ScanEngine::ByIp& by_ip) {
    for (const auto& [ip, rec] : by_ip) claim(*rec);
  }
  void claim(const DeviceRecord& rec) {
    if (!rec.mac.empty() && !rec.outside_range) owner_.try_emplace(normalise_mac(rec.mac), rec.ip);
  }
  // The offer as it may be applied to the record: a MAC that another record
  // holds is withdrawn and kept as the record's conflict (the first one).
  Offer vet(DeviceRecord& rec, Offer o) const {
    if (o.mac.empty() || normalise_mac(rec.mac) == o.mac) return o;
    const auto it = owner_.find(o.mac);
    if (it != owner_.end() && it->second != rec.ip) {
      if (rec.conflict.empty()) rec.conflict = o.mac;
      o.mac.clear();
    }
    return o;
  }

 private:
  std::unordered_map<std::string, std::string> owner_;
};

}  // namespace

const std::vector<std::string> MERGE_ORDER = {"mndp", "hik", "dahua", "onvif", "mdns", "ubnt", "mssql"};

std::string _cam_extra(const discovery::CameraInfo& info) {
  std::vector<std::string> parts;
  if (!info.model.empty()) parts.push_back(info.model);
  if (!info.firmware.empty()) parts.push_back(info.firmware);
  if (!info.mask.empty()) parts.push_back("maska " + info.mask);
  if (!info.gw.empty()) parts.push_back("gw " + info.gw);
  if (info.initialized.has_value()) parts.push_back(*info.initialized ? "inicijalizirana" : "\u26A0 NEINICIJALIZIRANA");
  return join(parts, " ");
}

std::vector<std::pair<std::string, Offer>> offers_of(const std::string& source, const SourceAnswers& answers) {
  using namespace discovery;
  if (source == "mndp") return each<netcore::MndpInfo>(answers, [](auto& v) { return offer(v); });
  if (source == "hik") return each<CameraInfo>(answers, offer_hik);
  if (source == "dahua") return each<CameraInfo>(answers, offer_dahua);
  if (source == "onvif") return each<OnvifInfo>(answers, [](auto& v) { return offer(v); });
  if (source == "mdns") return each<MdnsInfo>(answers, [](auto& v) { return offer(v); });
  if (source == "ubnt") return each<UbntInfo>(answers, [](auto& v) { return offer(v); });
  if (source == "mssql") return each<std::string>(answers, offer_mssql);
  return {};
}

void apply_offer(DeviceRecord& rec, const Offer& o) {
  fill(rec.mac, o.mac);
  fill(rec.hostname, o.hostname);
  fill(rec.vendor, o.vendor);
  // A MAC that only discovery gave still gets the registry's name.
  if (rec.vendor.empty() && rec.vendor_registry.empty()) rec.vendor_registry = netcore::registry_lookup(rec.mac);
  fill(rec.stated_ip, o.stated_ip);
  rec.sources.push_back(o.tag);
  if (o.detail.empty()) return;
  rec.details = rec.details.empty() ? o.detail : strip(rec.details + "   " + o.detail);
}

void merge_discovery(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range, Mutex& records_lock,
                     const std::function<void(const RecordPtr&)>& publish) {
  std::map<std::string, SourceAnswers> sources;
  {
    std::lock_guard<std::mutex> lock(discovery.mu);
    sources = discovery.by_source;
  }
  // Every answer goes to the record of its sender, and no answer may give a
  // record a MAC that another record already holds: the MAC is the device's
  // key, and a second holder would take the first one's stored row.
  MacClaims claims(by_ip);
  for (const std::string& source : MERGE_ORDER) {
    const auto it = sources.find(source);
    if (it == sources.end()) continue;
    for (const auto& [ip, o] : offers_of(source, it->second)) {
      auto found = by_ip.find(ip);
      if (found == by_ip.end()) {
        // A device that only discovery saw: complete the record, then publish it.
        auto rec = std::make_shared<DeviceRecord>();
        rec->ip = ip;
        rec->outside_range = !within(ip, range);
        apply_offer(*rec, claims.vet(*rec, o));
        claims.claim(*rec);
        ScanEngine::_classify(*rec);
        by_ip[ip] = rec;
        publish(rec);
        continue;
      }
      // Only this thread writes records, so it may read one without the lock;
      // the change (fields and verdict together) is stored under the lock.
      DeviceRecord next = *found->second;
      apply_offer(next, claims.vet(next, o));
      claims.claim(next);
      ScanEngine::_classify(next);
      MutexLock held(records_lock);
      *found->second = std::move(next);
    }
  }
}

std::vector<Listener> ScanEngine::listeners_for(const ScanOptions& options) {
  std::vector<Listener> out;
  if (options.mikrotik) out.push_back({"mndp", [](double s) { return SourceAnswers{netcore::mndp_discover(s)}; }});
  if (options.cameras) {
    out.push_back({"hik", [](double s) { return SourceAnswers{discovery::hikvision_discover(s)}; }});
    out.push_back({"dahua", [](double s) { return SourceAnswers{discovery::dahua_discover(s)}; }});
    out.push_back({"onvif", [](double s) { return SourceAnswers{discovery::onvif_discover(s)}; }});
  }
  out.push_back({"mdns", [](double s) { return SourceAnswers{discovery::mdns_discover(s)}; }});
  out.push_back({"ubnt", [](double s) { return SourceAnswers{discovery::ubnt_discover(s)}; }});
  out.push_back({"mssql", [](double s) { return SourceAnswers{discovery::mssql_browser(s)}; }});
  return out;
}

}  // namespace corvana::scanengine
