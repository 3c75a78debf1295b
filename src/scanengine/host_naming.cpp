#include "scanengine/host_naming.hpp"

#include "netcore/vendor_registry.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {

void apply_host_names(DeviceRecord& rec, const discovery::HostNames& heard) {
  if (!rec.hostname.empty()) rec.names.push_back({"dns", rec.hostname});
  if (!heard.mdns.empty()) rec.names.push_back({"mdns", heard.mdns});
  if (!heard.netbios.empty()) rec.names.push_back({"netbios", heard.netbios});
  if (!heard.workgroup.empty()) rec.names.push_back({"workgroup", heard.workgroup});
  if (rec.hostname.empty()) rec.hostname = !heard.mdns.empty() ? heard.mdns : heard.netbios;
  // Samba reports zeros; the parser never gives them, and a MAC the
  // neighbour table knows is never replaced.
  if (rec.mac.empty() && !heard.mac.empty()) rec.mac = heard.mac;
}

void add_registry_vendor(DeviceRecord& rec) {
  if (rec.vendor.empty()) rec.vendor_registry = netcore::registry_lookup(rec.mac);
}

std::string name_source_evidence(const DeviceRecord& rec) {
  if (rec.hostname.empty()) return "";
  for (const HostName& n : rec.names) {
    if (n.name != rec.hostname) continue;
    if (n.source == "mdns") return fixed_text("names.mdns");
    if (n.source == "netbios") return fixed_text("names.netbios");
    return "";
  }
  return "";
}

}  // namespace corvana::scanengine
