// Two sites that scan LANs of their own and push into one PostgreSQL: each
// site is a data folder of its own, in a time zone of its own, filled by a
// real scan of its lab (real daemons, and a host whose texts are hostile),
// and sent with `corvana push`. The central view that `corvana serve
// --central` shows is compared with each site's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/central_command.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "scanengine/central/central.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/postgres.hpp"
#include "support/run.hpp"

namespace corvana::scanengine {
namespace {

namespace c = central;
using testing_support::run;
using testing_support::TempDir;

// What the hostile host answers to SNMP: markup, quotes, a terminal escape,
// bytes that are not UTF-8 and a NUL byte. The scan leaves out the bytes that
// are not UTF-8 and keeps the rest as it came, the NUL too; the central
// database holds that as text with the NUL as U+FFFD, and the bytes beside it.
const std::string kHostileDescr = std::string("<script>alert('x')</script>\x1b[2J\xff\xfe \"; DROP TABLE runs; --") +
                                  std::string("\0", 1) + "kraj";
const std::string kHostileKept =
    std::string("<script>alert('x')</script>\x1b[2J \"; DROP TABLE runs; --") + std::string("\0", 1) + "kraj";
const std::string kHostileReadable =
    "<script>alert('x')</script>\x1b[2J \"; DROP TABLE runs; --\xEF\xBF\xBD" "kraj";

struct SiteRun {
  std::string name, zone, offset;  // the site's name, its TZ and that zone's offset now
  TempDir dir;
  std::map<std::string, std::string> env() const { return {{"CORVANA_DATA_DIR", dir.str()}, {"TZ", zone}}; }
  std::string db() const { return (dir.path() / store::DB_FILE).string(); }
  std::string id() const {
    std::string id = testing_support::read_file(dir.path() / "Corvana_id.txt");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
};

const c::TableRows& rows_of(const std::vector<c::TableRows>& tables, const std::string& name) {
  for (const auto& t : tables)
    if (t.table == name) return t;
  throw std::logic_error("no table " + name);
}

// The inventory's local columns, as central.hpp lists them.
enum Inv { kNet, kKey, kIp, kMac, kHost, kVendor, kType, kConf, kFirstSeen, kLastSeen, kOnline, kPorts, kInfo };

std::string text_of(const Json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }

// Everything the central database holds of the sites' rows, and the cursors.
struct Snapshot {
  std::vector<std::vector<c::Row>> tables;  // each site's tables in turn
  std::vector<std::string> cursors;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::string& url, const std::vector<const SiteRun*>& sites) {
  Snapshot s;
  for (const SiteRun* site : sites)
    for (auto& t : c::central_contents(url, site->id())) s.tables.push_back(std::move(t.rows));
  c::pg::Connection conn(url);
  const auto r = conn.query("SELECT site_id || ' ' || kind || ' ' || last_id FROM corvana.cursors ORDER BY 1");
  for (int i = 0; i < r.rows(); ++i) s.cursors.push_back(*r.text(i, 0));
  return s;
}

TEST(CentralLab, TwoScannedSitesArriveRowForRowAndASecondPushChangesNothing) {
  // The server listens in the suite's namespace; the labs reach it over its
  // socket.
  testing::PostgresServer pg;
  const std::string url = pg.socket_url();
  const std::string prog = testing_support::binary_path();
  const auto init = run({prog, "central", "init", url});
  ASSERT_EQ(init.status, 0) << init.err;

  // Zones without summer time, so that their offsets are known.
  SiteRun east{"Istok", "Asia/Tokyo", "+09:00", {}}, west{"Zapad", "America/Bogota", "-05:00", {}};
  const auto scan = [&](const lab::TestLab& lab, const SiteRun& site) {
    const auto r = run({prog, "scan", lab.subnet(), "--json"}, site.env());
    ASSERT_EQ(r.status, 0) << r.err;
  };

  // East: SSH, a web server and an SNMP agent, with names from the lab's DNS.
  lab::TestLab east_lab("10.61.1");
  auto& pi = east_lab.add_host(east_lab.addr(10), "B8:27:EB:61:01:10");
  auto& printer = east_lab.add_host(east_lab.addr(20), "9C:93:4E:61:01:20");
  auto& router = east_lab.add_host(east_lab.addr(30), "02:00:00:61:01:30");
  east_lab.serve_dns({{pi.ip, "pi-istok.lab"}, {printer.ip, "pisac-istok.lab"}});
  lab::start_sshd(east_lab, pi);
  lab::start_nginx(east_lab, printer, {{80, false, "<html><title>Pisac Istok</title></html>"}});
  lab::start_snmpd(east_lab, router, "public", "Linux usmjerivac-istok 6.1");
  scan(east_lab, east);
  if (HasFatalFailure()) return;

  // West, while the east lab stays: SSH, a host with Windows ports and the
  // hostile host.
  lab::TestLab west_lab("10.61.2");
  auto& nas = west_lab.add_host(west_lab.addr(10), "00:11:32:61:02:10");
  auto& windows = west_lab.add_host(west_lab.addr(40), "00:0C:29:61:02:40");
  auto& hostile = west_lab.add_host(west_lab.addr(66), "02:00:00:61:02:66");
  west_lab.serve_dns({{nas.ip, "nas-zapad.lab"}});
  lab::start_sshd(west_lab, nas);
  west_lab.listen_tcp(windows, {445, 3389});
  lab::Fixture fx(west_lab, hostile,
                  {{"tcp",
                    {{{"ip", hostile.ip},
                      {"port", 80},
                      {"mode", "reply"},
                      {"answer", lab::hex("HTTP/1.0 200 OK\r\nServer: <b onmouseover=alert(1)>\r\n\r\n"
                                          "<title><img src=x onerror=alert(1)> \xff' OR 1=1 --</title>")}}}},
                   {"snmp", {{"ip", hostile.ip}, {"mode", "answer"}, {"descr", lab::hex(kHostileDescr)}}}});
  scan(west_lab, west);
  if (HasFatalFailure()) return;

  for (SiteRun* site : {&east, &west}) {
    const auto r = run({prog, "push", url, "--site", site->name}, site->env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pushed the site " + site->name + ": 1 run"), std::string::npos) << r.out;
  }

  // Row for row, every table, texts and time stamps as the files hold them.
  for (const SiteRun* site : {&east, &west}) {
    const auto local = c::local_contents(site->db());
    const auto central = c::central_contents(url, site->id());
    ASSERT_EQ(local.size(), central.size());
    for (size_t t = 0; t < local.size(); ++t) EXPECT_EQ(local[t].rows, central[t].rows) << site->name << " " << local[t].table;
    for (const char* t : {"runs", "run_devices", "events", "inventory"})
      EXPECT_FALSE(rows_of(local, t).rows.empty()) << site->name << " " << t;
  }

  // Each scan found its own lab's hosts, and only those.
  const std::vector<std::pair<const SiteRun*, std::vector<std::string>>> hosts = {
      {&east, {pi.ip, printer.ip, router.ip}}, {&west, {nas.ip, windows.ip, hostile.ip}}};
  for (const auto& [site, ips] : hosts) {
    const auto local = c::local_contents(site->db());
    std::vector<std::string> found;
    for (const auto& row : rows_of(local, "inventory").rows) found.push_back(*row[kIp]);
    for (const std::string& ip : ips)
      EXPECT_NE(std::find(found.begin(), found.end(), ip), found.end()) << site->name << " " << ip;
    for (const std::string& ip : found)
      EXPECT_EQ(ip.rfind(site == &east ? "10.61.1." : "10.61.2.", 0), 0u) << site->name << " " << ip;
  }

  // The hostile host's texts as it sent them: the file holds the bytes, the
  // central database them beside their readable form.
  const auto west_local = c::local_contents(west.db());
  const c::Row* hostile_row = nullptr;
  for (const auto& row : rows_of(west_local, "inventory").rows)
    if (row[kIp] == hostile.ip) hostile_row = &row;
  ASSERT_TRUE(hostile_row) << "the scan did not find the hostile host";
  const std::string info = (*hostile_row)[kInfo].value_or("");
  ASSERT_NE(info.find(kHostileKept), std::string::npos) << ::testing::PrintToString(info);
  ASSERT_NE(info.find("<img src=x onerror=alert(1)>"), std::string::npos) << ::testing::PrintToString(info);
  {
    c::pg::Connection conn(url);
    const auto r = conn.query("SELECT info, info_bytes FROM corvana.inventory WHERE site_id = $1 AND ip = $2",
                              {c::pg::text_param(west.id()), c::pg::text_param(hostile.ip)});
    ASSERT_EQ(r.rows(), 1);
    EXPECT_NE(r.text(0, 0).value_or("").find(kHostileReadable), std::string::npos) << *r.text(0, 0);
    EXPECT_EQ(r.bytes(0, 1), (*hostile_row)[kInfo]);
  }

  // The sites view: both sites, in their zones, each with its network and
  // the file's device count and newest sighting.
  const Json view = app::central_view(url, "sites", Json::array());
  ASSERT_FALSE(view.contains("error")) << view.dump();
  ASSERT_EQ(view["sites"].size(), 2u) << view.dump();
  // Each lab's DNS server has the same MAC: one device seen at both sites.
  {
    const Json* both = nullptr;
    for (const Json& d : view["shared"])
      if (d["mac"] == "02:00:00:00:00:35") both = &d;
    ASSERT_TRUE(both) << view["shared"].dump();
    std::vector<std::string> ips;
    for (const Json& s : (*both)["sites"]) ips.push_back(text_of(s["ip"]));
    std::sort(ips.begin(), ips.end());
    EXPECT_EQ(ips, (std::vector<std::string>{east_lab.addr(53), west_lab.addr(53)}));
  }
  for (const SiteRun* site : {&east, &west}) {
    const auto inventory = rows_of(c::local_contents(site->db()), "inventory").rows;
    const Json* seen = nullptr;
    for (const Json& s : view["sites"])
      if (s["site_id"] == site->id()) seen = &s;
    ASSERT_TRUE(seen) << site->name;
    EXPECT_EQ((*seen)["name"], site->name);
    EXPECT_EQ((*seen)["utc_offset"], site->offset) << site->name;
    EXPECT_EQ((*seen)["devices"], inventory.size());
    const std::string net = *inventory.front()[kNet];
    ASSERT_EQ((*seen)["networks"].size(), 1u);
    const Json& n = (*seen)["networks"][0];
    EXPECT_EQ(n["net"], net);
    std::string newest;
    for (const auto& row : inventory) newest = std::max(newest, row[kLastSeen].value_or(""));
    EXPECT_EQ(n["last_seen"], newest) << site->name;

    // The network's page: the file's inventory, row for row, with the times
    // in the site's own zone.
    const Json page = app::central_view(url, "inventory", Json::array({site->id(), net}));
    ASSERT_EQ(page["rows"].size(), inventory.size()) << page.dump();
    std::vector<std::vector<std::string>> shown, held;
    for (const Json& r : page["rows"])
      shown.push_back({text_of(r["key"]), text_of(r["ip"]), text_of(r["mac"]), text_of(r["host"]),
                       text_of(r["vendor"]), text_of(r["type"]), text_of(r["first_seen"]), text_of(r["last_seen"]),
                       text_of(r["ports"])});
    for (const auto& row : inventory)
      held.push_back({*row[kKey], row[kIp].value_or(""), row[kMac].value_or(""), row[kHost].value_or(""),
                      row[kVendor].value_or(""), row[kType].value_or(""), row[kFirstSeen].value_or(""),
                      row[kLastSeen].value_or(""), row[kPorts].value_or("")});
    std::sort(shown.begin(), shown.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(shown, held) << site->name;
  }

  // The search across sites finds a device by a part of its MAC, by the
  // start of its IP, and by its name, at its own site.
  struct Search {
    std::string query;
    const SiteRun* site;
    std::vector<std::string> ips;  // every address found, in order
  };
  const std::vector<Search> searches = {
      {"9c:93:4e:61", &east, {printer.ip}},
      {"61:02:40", &west, {windows.ip}},
      {"pi-istok", &east, {pi.ip}},
      {"nas-zapad", &west, {nas.ip}},
      {"10.61.1.3", &east, {router.ip}},
  };
  for (const Search& s : searches) {
    const Json found = app::central_view(url, "search", Json::array({s.query}));
    std::vector<std::string> ips;
    for (const Json& r : found["rows"]) {
      ips.push_back(text_of(r["ip"]));
      EXPECT_EQ(r["site_id"], s.site->id()) << s.query;
      EXPECT_EQ(r["site"], s.site->name) << s.query;
    }
    EXPECT_EQ(ips, s.ips) << s.query << " " << found.dump();
  }
  // An IP prefix of one site finds every device of that site's file and no other.
  {
    const Json found = app::central_view(url, "search", Json::array({"10.61.2."}));
    EXPECT_EQ(found["rows"].size(), rows_of(west_local, "inventory").rows.size()) << found.dump();
    for (const Json& r : found["rows"]) EXPECT_EQ(r["site_id"], west.id());
  }

  // The events of both sites, as many as the files hold.
  {
    const Json events = app::central_view(url, "events", Json::array());
    size_t expected = 0;
    for (const SiteRun* site : {&east, &west}) {
      const auto local = c::local_contents(site->db());
      expected += rows_of(local, "events").rows.size() + rows_of(local, "alerts").rows.size();
    }
    EXPECT_EQ(events["events"].size(), expected);
  }

  // A second push of each site sends nothing: every row and every cursor as
  // it was.
  const Snapshot before = snapshot(url, {&east, &west});
  for (SiteRun* site : {&east, &west}) {
    const auto r = run({prog, "push", url}, site->env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("already holds everything of the site " + site->name), std::string::npos) << r.out;
  }
  const Snapshot after = snapshot(url, {&east, &west});
  EXPECT_TRUE(after == before);
  EXPECT_EQ(after.cursors.size(), before.cursors.size());
  EXPECT_FALSE(before.cursors.empty());
}

}  // namespace
}  // namespace corvana::scanengine
