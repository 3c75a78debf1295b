#include "scanengine/enrich.hpp"

#include <set>

#include "discovery/probes/http_title.hpp"
#include "discovery/probes/mysql_banner.hpp"
#include "discovery/probes/rtsp_check.hpp"
#include "discovery/probes/shelly_probe.hpp"
#include "discovery/probes/snmp_sysdescr.hpp"
#include "discovery/probes/ssh_banner.hpp"
#include "util/text.hpp"

namespace corvana::scanengine {
namespace {

constexpr size_t kSnmpChars = 60;

std::string web_piece(const discovery::HttpTitle& t) { return !t.title.empty() ? t.title : t.server; }

void run_steps(uint32_t addr, const std::set<int>& open, bool snmp, const std::string& community,
               std::vector<std::string>& pieces) {
  auto add = [&](std::string piece) {
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  const auto has = [&](int port) { return open.count(port) > 0; };

  // 1a / 1b: the web title, plain ports first; HTTPS only without any of them.
  int plain = 0;
  for (int p : {80, 8000, 5000, 8080})
    if (has(p)) {
      plain = p;
      break;
    }
  if (plain) {
    add(web_piece(discovery::http_title(addr, static_cast<uint16_t>(plain), discovery::Tls::kOff)));
  } else if (has(443) || has(8443)) {
    add(web_piece(discovery::http_title(addr, has(443) ? 443 : 8443, discovery::Tls::kOn)));
  }
  if (has(554) && discovery::rtsp_check(addr)) add("RTSP");
  if (has(8123)) add("Home Assistant");
  if (has(3306)) {
    const std::string version = discovery::mysql_banner(addr);
    if (!version.empty()) add("MySQL " + version);
  }
  if (has(22)) add(discovery::ssh_banner(addr));
  if (has(5432)) add("PostgreSQL");
  if (has(80)) {
    if (const auto shelly = discovery::shelly_probe(addr)) add("Shelly " + shelly->model);
  }
  if (snmp) {
    const std::string descr =
        discovery::snmp_sysdescr(addr, community.empty() ? discovery::SNMP_DEFAULT_COMMUNITY : community);
    if (!descr.empty()) add("SNMP: " + utf8_prefix(descr, kSnmpChars));
  }
}

}  // namespace

std::string enrich(uint32_t addr, const std::vector<int>& ports, bool snmp, const std::string& community) {
  std::vector<std::string> pieces;
  try {
    const std::set<int> open(ports.begin(), ports.end());
    run_steps(addr, open, snmp, community, pieces);
  } catch (...) {
    // A step that failed ends the enrichment; what was gathered stands.
  }
  try {
    return join(pieces, "   ");
  } catch (...) {
    return "";
  }
}

}  // namespace corvana::scanengine
