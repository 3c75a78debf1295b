// The evidence rules, one entry per rule, evaluated in this order.
#include <functional>
#include <initializer_list>

#include "classify/classify.hpp"
#include "util/regex.hpp"

namespace corvana::classify {
namespace {

using Ctx = NormalisedContext;

bool info_has(const Ctx& c, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (c.info.find(w) != std::string::npos) return true;
  return false;
}

bool info_or_host_has(const Ctx& c, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (c.info.find(w) != std::string::npos || c.hostname.find(w) != std::string::npos) return true;
  return false;
}

bool vendor_in(const Ctx& c, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (c.vendor == n) return true;
  return false;
}

bool port(const Ctx& c, int p) { return c.ports.count(p) > 0; }

bool any_port(const Ctx& c, std::initializer_list<int> ps) {
  for (int p : ps)
    if (port(c, p)) return true;
  return false;
}

const std::initializer_list<const char*> PHONE_VENDORS = {"Apple",   "Google", "Huawei", "OnePlus",
                                                          "Oppo",    "Samsung", "Vivo",  "Xiaomi"};

bool phone_vendor_few_ports(const Ctx& c) {
  if (!vendor_in(c, PHONE_VENDORS)) return false;
  for (int p : c.ports)
    if (p != 80 && p != 443 && p != 5353 && p != 62078) return false;
  return true;
}

std::string ssh_evidence(const Ctx& c) {
  static const Regex re("openssh[_/ ]?([\\w.]+)", Regex::kUnicode);
  const auto m = re.search(c.info);
  return m && m->size() > 1 ? "SSH (OpenSSH " + (*m)[1] + ")" : "SSH";
}

struct Rule {
  const char* type;
  int weight;
  std::function<bool(const Ctx&, const std::vector<Vote>&)> when;
  std::function<std::string(const Ctx&)> evidence;
};

std::function<std::string(const Ctx&)> text(const char* line) {
  return [line](const Ctx&) { return std::string(line); };
}

std::function<std::string(const Ctx&)> with_vendor(const char* before, const char* after) {
  return [before, after](const Ctx& c) { return before + c.vendor + after; };
}

// The rules that read only the context; "fired" is the vote list so far, which
// rules 22 and 37 consult.
const std::vector<Rule>& rules() {
  static const auto* table = new std::vector<Rule>{
      {"MikroTik / Router", 45, [](auto& c, auto&) { return c.vendor == "MikroTik"; }, text("MAC vendor: MikroTik")},
      {"MikroTik / Router", 55, [](auto& c, auto&) { return info_has(c, {"mndp"}); }, text("MikroTik MNDP odgovor")},
      {"MikroTik / Router", 40, [](auto& c, auto&) { return any_port(c, {8291, 8728, 8729}); },
       text("Winbox/API port (8291/8728)")},
      {"IP Camera", 45,
       [](auto& c, auto&) { return vendor_in(c, {"Hikvision", "Dahua", "Reolink", "Uniview", "Axis", "Amcrest"}); },
       with_vendor("MAC vendor: ", "")},
      {"IP Camera", 55, [](auto& c, auto&) { return info_has(c, {"sadp"}); }, text("Hikvision SADP odgovor")},
      {"IP Camera", 50, [](auto& c, auto&) { return info_has(c, {"dahua"}); }, text("Dahua discovery odgovor")},
      {"IP Camera", 45, [](auto& c, auto&) { return info_has(c, {"onvif"}); }, text("ONVIF WS-Discovery odgovor")},
      {"IP Camera", 30, [](auto& c, auto&) { return info_has(c, {"rtsp"}); }, text("RTSP servis aktivan (554)")},
      {"IP Camera", 20, [](auto& c, auto&) { return any_port(c, {554, 8000, 34567, 37777}); },
       text("Kamera port (554/8000/37777)")},
      {"Smartphone / Tablet", 55,
       [](auto& c, auto&) { return info_or_host_has(c, {"iphone", "ipad", "_apple-mobdev2"}); },
       text("Apple mobilni servis (iOS)")},
      {"Smartphone / Tablet", 50,
       [](auto& c, auto&) {
         return info_or_host_has(
             c, {"android", "_adb-tls", "galaxy", "redmi", "oneplus", "pixel", "sm-", "poco", "oppo", "vivo"});
       },
       text("Android naznaka (hostname/mDNS)")},
      {"Smartphone / Tablet", 25, [](auto& c, auto&) { return phone_vendor_few_ports(c); },
       with_vendor("Mobilni vendor (", "), malo portova")},
      {"Home Assistant", 55, [](auto& c, auto&) { return info_has(c, {"home assistant"}); },
       text("Home Assistant servis")},
      {"Home Assistant", 40, [](auto& c, auto&) { return port(c, 8123); }, text("Port 8123 (HA)")},
      {"IoT Device", 45, [](auto& c, auto&) { return info_has(c, {"esphome"}); }, text("ESPHome (Home Assistant)")},
      {"IoT Device", 50, [](auto& c, auto&) { return info_has(c, {"shelly"}); }, text("Shelly uredaj")},
      {"IoT Device", 35, [](auto& c, auto&) { return vendor_in(c, {"Espressif/IoT", "Shelly", "Tuya"}); },
       with_vendor("IoT vendor: ", "")},
      {"Media Device", 35, [](auto& c, auto&) { return info_has(c, {"chromecast", "google"}); },
       text("Google Cast / Chromecast")},
      {"Media Device", 40, [](auto& c, auto&) { return info_has(c, {"airplay", "apple tv", "homepod"}); },
       text("AirPlay (Apple TV/HomePod)")},
      {"Media Device", 45, [](auto& c, auto&) { return info_has(c, {"sonos"}); }, text("Sonos zvucnik")},
      {"Domain Controller (AD)", 65, [](auto& c, auto&) { return port(c, 88) && port(c, 389); },
       text("Kerberos(88)+LDAP(389)")},
      {"Domain Controller (AD)", 45,
       [](auto& c, auto&) { return !(port(c, 88) && port(c, 389)) && port(c, 389) && port(c, 445); },
       text("LDAP(389)+SMB(445)")},
      {"Database (MSSQL)", 50, [](auto& c, auto&) { return port(c, 1433); }, text("Port 1433 (MS SQL)")},
      {"Database (MSSQL)", 55, [](auto& c, auto&) { return info_has(c, {"mssql"}); }, text("SQL Browser odgovor")},
      {"Database (PostgreSQL)", 50, [](auto& c, auto&) { return port(c, 5432); }, text("Port 5432 (PostgreSQL)")},
      {"Database (MySQL)", 50, [](auto& c, auto&) { return port(c, 3306) || info_has(c, {"mysql"}); },
       text("Port 3306 (MySQL/MariaDB)")},
      {"NAS", 50, [](auto& c, auto&) { return vendor_in(c, {"Synology", "QNAP"}); }, with_vendor("MAC vendor: ", "")},
      {"NAS", 55, [](auto& c, auto&) { return info_has(c, {"synology", "diskstation", "qnap"}); },
       text("NAS HTTP potpis")},
      {"Proxmox Server", 55, [](auto& c, auto&) { return port(c, 8006) || info_has(c, {"proxmox"}); },
       text("Proxmox web (8006)")},
      {"Printer", 45, [](auto& c, auto&) { return port(c, 9100); }, text("Port 9100 (RAW print)")},
      {"Printer", 40, [](auto& c, auto&) { return info_has(c, {"_ipp", "_printer", "printer", "ipp"}); },
       text("IPP / mDNS printer servis")},
      {"Wi-Fi Access Point", 40, [](auto& c, auto&) { return c.vendor == "Ubiquiti"; }, text("MAC vendor: Ubiquiti")},
      {"Wi-Fi Access Point", 50, [](auto& c, auto&) { return info_has(c, {"ubnt", "unifi"}); },
       text("Ubiquiti/UniFi discovery")},
      {"Windows PC / Server", 40, [](auto& c, auto&) { return port(c, 3389); }, text("RDP (3389)")},
      {"Windows PC / Server", 30, [](auto& c, auto&) { return port(c, 445) && port(c, 139); }, text("SMB (445/139)")},
      {"Linux / Unix", 30, [](auto& c, auto&) { return port(c, 22) && !info_has(c, {"windows"}); }, ssh_evidence},
      {"Web / Uredaj", 15, [](auto& c, auto& fired) { return fired.empty() && any_port(c, {80, 443, 8080}); },
       text("HTTP servis")},
  };
  return *table;
}

}  // namespace

const std::vector<std::string> RULE_TYPES = {
    "MikroTik / Router",     "IP Camera",        "Smartphone / Tablet", "Home Assistant", "IoT Device",
    "Media Device",          "Domain Controller (AD)", "Database (MSSQL)", "Database (PostgreSQL)",
    "Database (MySQL)",      "NAS",              "Proxmox Server",      "Printer",        "Wi-Fi Access Point",
    "Windows PC / Server",   "Linux / Unix",     "Web / Uredaj"};

std::vector<Vote> _mk(const NormalisedContext& ctx) {
  std::vector<Vote> votes;
  auto add = [&votes](std::string type, int weight, std::string evidence) {
    votes.push_back({std::move(type), weight, std::move(evidence)});
  };
  for (const Rule& r : rules())
    if (r.when(ctx, votes)) add(r.type, r.weight, r.evidence(ctx));
  return votes;
}

}  // namespace corvana::classify
