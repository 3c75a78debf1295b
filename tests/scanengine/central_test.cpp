// The central database on a real PostgreSQL server: the schema, pushes of two
// sites compared row for row with their files, pushes cut short at every
// point, and the command line's errors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "scanengine/central/central.hpp"
#include "scanengine/store/db.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/postgres.hpp"
#include "support/run.hpp"

namespace corvana::scanengine {
namespace {

namespace c = central;
using testing::PostgresServer;
using testing_support::run;
using testing_support::TempDir;

// The time zone of a test, put back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

// One site's data folder with a few scans, events, alerts and assets, and
// texts no PostgreSQL text can hold.
struct SiteFolder {
  explicit SiteFolder(int number) : n(number) {
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    store::init_db();
  }
  std::string db() const { return (dir.path() / store::DB_FILE).string(); }
  void use() const { testing_support::set_env("CORVANA_DATA_DIR", dir.str()); }

  // A scan of 10.N.0.0/24 with `hosts` devices, each with an event.
  void scan(int hosts) {
    use();
    const std::string net = "10." + std::to_string(n) + ".0.0/24";
    std::vector<DeviceRecord> devices;
    std::vector<store::ScanEvent> events;
    for (int h = 1; h <= hosts; ++h) {
      DeviceRecord d;
      d.ip = "10." + std::to_string(n) + ".0." + std::to_string(h);
      d.mac = "AA:00:00:00:0" + std::to_string(n) + ":" + (h < 10 ? "0" : "") + std::to_string(h);
      d.key = d.mac;
      d.first_seen = d.last_seen = store::_now();
      d.type = "Server";
      d.hostname = "host-" + std::to_string(h);
      d.ports_str = "22/SSH";
      devices.push_back(d);
      events.push_back({"NEW_DEVICE", "MEDIUM", d.ip, d.mac, "Novi uredaj: " + d.ip});
    }
    store::RunRecord r;
    r.net = net;
    r.started = r.ended = store::_now();
    r.outcome = "finished";
    r.checked = 254;
    r.found = hosts;
    r.version = "5.1";
    store::AlertRecord a;
    a.net = net;
    a.kind = "new_device";
    a.key = devices.front().mac;
    a.mac = devices.front().mac;
    a.message = "Novi uredaj";
    store::save_scan(net, devices, {}, events, r, {a});
  }

  // Texts with a NUL byte, bytes that are not UTF-8, a terminal escape, and a
  // time stamp that is not one.
  void hostile_texts() {
    use();
    store::db::Connection conn(db(), store::db::Open::kExisting);
    conn.begin();
    store::db::Statement(conn, "UPDATE inventory SET host = ?, info = ? WHERE key LIKE '%:01'")
        .bind(1, std::string("cam\0era", 7))
        .bind(2, std::string("\xff\xfe title \x1b[31m"))
        .run();
    store::db::Statement(conn, "UPDATE inventory SET last_seen = 'yesterday' WHERE key LIKE '%:02'").run();
    store::db::Statement(conn, "UPDATE events SET message = ? WHERE id = 1").bind(1, std::string("a\0b", 3)).run();
    conn.commit();
  }

  void asset(const std::string& mac, const std::string& serial) {
    use();
    store::save_asset(mac, Json{{"name", "Kamera " + std::to_string(n)}, {"serial", serial}, {"custom", Json{{"lift", "B"}}}});
  }

  int n;
  TempDir dir;
};

// The installation identifier the program gave a data folder.
std::string site_id(const SiteFolder& site) {
  std::string id = testing_support::read_file(site.dir.path() / "Corvana_id.txt");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

class Central : public ::testing::Test {
 protected:
  void SetUp() override { c::init_schema(pg.url()); }
  void expect_same(const SiteFolder& site, const std::string& id) {
    const auto local = c::local_contents(site.db());
    const auto central = c::central_contents(pg.url(), id);
    ASSERT_EQ(local.size(), central.size());
    for (size_t t = 0; t < local.size(); ++t) {
      EXPECT_EQ(local[t].rows, central[t].rows) << "table " << local[t].table;
      EXPECT_FALSE(local[t].rows.empty()) << "table " << local[t].table;
    }
  }
  PostgresServer pg;
};

TEST(CentralTime, LocalStampsBecomeMomentsWithTheirOffset) {
  ZoneScope zone("Europe/Zagreb");
  struct Case {
    const char* stamp;
    bool valid;
    int offset;
  };
  for (const Case& k : {Case{"2026-01-15 12:00:00", true, 60}, Case{"2026-07-15 12:00:00", true, 120},
                        Case{"2026-03-29 02:30:00", false, 0},  // the hour the clock skips
                        Case{"2026-02-30 10:00:00", false, 0}, Case{"2026-1-15 12:00:00", false, 0},
                        Case{"yesterday", false, 0}, Case{"", false, 0}}) {
    const auto m = c::moment_of(k.stamp);
    ASSERT_EQ(m.has_value(), k.valid) << k.stamp;
    if (!m) continue;
    EXPECT_EQ(m->offset_minutes, k.offset) << k.stamp;
    EXPECT_EQ(c::local_stamp(m->epoch, m->offset_minutes), k.stamp);
  }
  // The same moment, told by a site in another zone.
  const auto m = c::moment_of("2026-07-15 12:00:00");
  EXPECT_EQ(c::local_stamp(m->epoch, 0), "2026-07-15 10:00:00");
}

TEST_F(Central, SchemaIsCreatedOnceAndANewerOneIsRefused) {
  EXPECT_EQ(c::init_schema(pg.url()).from, c::kSchemaVersion);  // SetUp made it
  {
    c::pg::Connection conn(pg.url());
    conn.exec("UPDATE corvana.schema_version SET version = 99");
  }
  SiteFolder site(1);
  site.scan(2);
  for (auto call : {+[](const std::string& url, const std::string&) { c::init_schema(url); },
                    +[](const std::string& url, const std::string& db) { c::push(url, db, {"site-1", "Jedan"}); }}) {
    try {
      call(pg.url(), site.db());
      ADD_FAILURE() << "a newer schema was taken";
    } catch (const c::CentralError& e) {
      EXPECT_NE(std::string(e.what()).find("version 99, newer"), std::string::npos) << e.what();
    }
  }
  c::pg::Connection conn(pg.url());
  EXPECT_EQ(conn.query("SELECT count(*) FROM corvana.sites").integer(0, 0), 0);
}

TEST_F(Central, TwoSitesArriveRowForRowAndASecondPushSendsNothing) {
  SiteFolder one(1), two(2);
  one.scan(3);
  one.scan(3);
  one.hostile_texts();
  two.scan(2);
  // One MAC registered at both sites: both assets are kept.
  one.asset("AA:00:00:00:01:01", "SN-1");
  two.asset("AA:00:00:00:01:01", "SN-2");

  const c::PushCounts first = c::push(pg.url(), one.db(), {"site-1", "Jedan"});
  EXPECT_EQ(first.runs, 2);
  EXPECT_EQ(first.run_devices, 6);
  EXPECT_EQ(first.events, 6);
  EXPECT_EQ(first.inventory_sent, 3);
  EXPECT_EQ(first.assets_sent, 1);
  c::push(pg.url(), two.db(), {"site-2", "Dva"});
  expect_same(one, "site-1");
  expect_same(two, "site-2");

  for (const SiteFolder* s : {&one, &two}) {
    const auto again = c::push(pg.url(), s->db(), {"site-" + std::to_string(s->n), "x"});
    EXPECT_TRUE(again.nothing_sent()) << again.inventory_sent << " " << again.events;
  }

  // The readable form of the texts PostgreSQL cannot hold, beside their bytes.
  c::pg::Connection conn(pg.url());
  const auto r = conn.query(
      "SELECT host, host_bytes IS NOT NULL, info, last_seen IS NULL FROM corvana.inventory WHERE site_id = 'site-1' "
      "AND key IN ('AA:00:00:00:01:01', 'AA:00:00:00:01:02') ORDER BY key");
  ASSERT_EQ(r.rows(), 2);
  EXPECT_EQ(r.text(0, 0), "cam\xEF\xBF\xBD" "era");
  EXPECT_EQ(r.text(0, 1), "t");
  EXPECT_EQ(r.text(0, 2), " title \x1b[31m");
  EXPECT_EQ(r.text(1, 3), "t");
  EXPECT_EQ(conn.query("SELECT count(*) FROM corvana.assets WHERE mac = 'AA:00:00:00:01:01'").integer(0, 0), 2);

  // A device forgotten at the site, and an asset changed: carried over.
  one.use();
  {
    store::db::Connection local(one.db(), store::db::Open::kExisting);
    local.begin();
    store::db::Statement(local, "DELETE FROM inventory WHERE key LIKE '%:03'").run();
    local.commit();
  }
  one.asset("AA:00:00:00:01:01", "SN-1b");
  one.scan(1);
  const auto later = c::push(pg.url(), one.db(), {"site-1", "Jedan"});
  EXPECT_EQ(later.runs, 1);
  EXPECT_EQ(later.inventory_removed, 1);
  EXPECT_EQ(later.assets_sent, 1);
  expect_same(one, "site-1");
}

// A database of schema version 1 (no summary of the sites' networks, the
// inventory's pages filled up) is brought to the newest by `central init`,
// and the sites view shows what it showed before; a later push that forgets a
// device shows in it.
TEST_F(Central, AVersionOneSchemaIsBroughtUpAndTheSitesViewFollowsPushes) {
  SiteFolder site(7);
  site.scan(3);
  site.asset("AA:00:00:00:07:01", "SN-7");
  c::push(pg.url(), site.db(), {"site-7", "Sedam"});
  const Json before = c::sites_view(pg.url());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["devices"], 3);
  {
    c::pg::Connection conn(pg.url());
    conn.exec("DROP TABLE corvana.site_networks");
    conn.exec("ALTER TABLE corvana.inventory RESET (fillfactor)");
    conn.exec("UPDATE corvana.schema_version SET version = 1");
  }
  try {
    c::push(pg.url(), site.db(), {"site-7", "Sedam"});
    ADD_FAILURE() << "a push went into an older schema";
  } catch (const c::CentralError& e) {
    EXPECT_NE(std::string(e.what()).find("older than this program's"), std::string::npos) << e.what();
  }
  try {
    c::sites_view(pg.url());
    ADD_FAILURE() << "the sites view read an older schema";
  } catch (const c::CentralError& e) {
    EXPECT_NE(std::string(e.what()).find("older than this program's: run `corvana central init`"), std::string::npos)
        << e.what();
  }
  const c::SchemaChange change = c::init_schema(pg.url());
  EXPECT_EQ(change.from, 1);
  EXPECT_EQ(change.to, c::kSchemaVersion);
  EXPECT_EQ(c::sites_view(pg.url()), before);
  {
    c::pg::Connection conn(pg.url());
    EXPECT_EQ(conn.query("SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = 'corvana.inventory'::regclass")
                  .text(0, 0),
              "fillfactor=50");
  }

  site.use();
  {
    store::db::Connection local(site.db(), store::db::Open::kExisting);
    local.begin();
    store::db::Statement(local, "DELETE FROM inventory WHERE key LIKE '%:03'").run();
    local.commit();
  }
  const auto later = c::push(pg.url(), site.db(), {"site-7", "Sedam"});
  EXPECT_EQ(later.inventory_removed, 1);
  const Json after = c::sites_view(pg.url());
  EXPECT_EQ(after[0]["devices"], 2);
  EXPECT_EQ(after[0]["networks"][0]["devices"], 2);
  expect_same(site, "site-7");
}

// The view's calls share one kept connection; after the server restarted
// (the kept connection is closed), the next call opens a new one.
TEST_F(Central, TheViewKeepsItsConnectionAndOpensANewOneAfterARestart) {
  SiteFolder site(8);
  site.scan(2);
  c::push(pg.url(), site.db(), {"site-8", "Osam"});
  const auto view_sessions = [&] {
    c::pg::Connection conn(pg.url());
    return conn
        .query("SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()")
        .integer(0, 0);
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c::sites_view(pg.url()).size(), 1u);
    EXPECT_EQ(c::search_sites(pg.url(), "host-1")["rows"].size(), 1u);
  }
  EXPECT_EQ(view_sessions(), 1);
  pg.stop_now();
  pg.start();
  EXPECT_EQ(c::sites_view(pg.url()).size(), 1u);
  EXPECT_EQ(c::site_inventory(pg.url(), "site-8", "10.8.0.0/24")["rows"].size(), 2u);
  EXPECT_EQ(view_sessions(), 1);
  // A statement that fails fails, on a kept connection too.
  EXPECT_EQ(c::search_sites(pg.url(), "host-1")["rows"].size(), 1u);
  {
    c::pg::Connection conn(pg.url());
    conn.exec("ALTER TABLE corvana.site_networks RENAME TO site_networks_gone");
  }
  EXPECT_THROW(c::sites_view(pg.url()), c::CentralError);
}

// Cut at each point of a push, by a kill or by the server going away: the
// next push completes, and the central rows equal the file's.
TEST_F(Central, ACutPushLosesNothingAndSendsNothingTwice) {
  SiteFolder site(3);
  for (int i = 0; i < 5; ++i) site.scan(3);
  site.asset("AA:00:00:00:03:01", "SN-3");
  struct Cut {
    const char* point;
    int nth;  // the how-manieth time the point is reached
  };
  int round = 0;
  for (const Cut& cut : {Cut{"before runs", 1}, Cut{"after runs", 2}, Cut{"before events", 3},
                         Cut{"after events", 1}, Cut{"before alerts", 1}, Cut{"before inventory", 1},
                         Cut{"after inventory", 1}, Cut{"before assets", 1}}) {
    const std::string id = "cut-" + std::to_string(++round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      c::PushOptions o;
      o.batch = 2;
      o.at = [&](const std::string& point) {
        if (point == cut.point && ++seen == cut.nth) ::kill(::getpid(), SIGKILL);
      };
      try {
        c::push(pg.url(), site.db(), {id, "Rez"}, o);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << cut.point << " was never reached";
    c::PushOptions small;
    small.batch = 2;
    c::push(pg.url(), site.db(), {id, "Rez"}, small);
    expect_same(site, id);
  }

  // The server stopped after the first batch of events, then started again.
  c::PushOptions o;
  o.batch = 2;
  o.at = [&](const std::string& point) {
    if (point == "after events") pg.stop_now();
  };
  EXPECT_THROW(c::push(pg.url(), site.db(), {"stopped", "Rez"}, o), c::CentralError);
  pg.start();
  c::push(pg.url(), site.db(), {"stopped", "Rez"});
  expect_same(site, "stopped");
}

// A new file under an identifier that has pushed before would never send its
// rows (its ids start again below the site's cursor): the push says so.
TEST_F(Central, AReplacedFileUnderAnOldIdentifierIsRefusedAndNamed) {
  SiteFolder old_file(6), new_file(6);
  old_file.scan(2);
  old_file.scan(2);
  c::push(pg.url(), old_file.db(), {"site-6", "Sest"});
  new_file.scan(2);
  try {
    c::push(pg.url(), new_file.db(), {"site-6", "Sest"});
    ADD_FAILURE() << "the replaced file was pushed as if nothing was amiss";
  } catch (const c::CentralError& e) {
    EXPECT_NE(std::string(e.what()).find("runs end at id 1, but the central database holds this site's up to 2"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(Central, CommandLineErrorsAreClearAndLeaveTheSiteFileUntouched) {
  SiteFolder site(4);
  site.scan(2);
  const std::string before = testing_support::read_file(site.db());
  const std::string prog = testing_support::binary_path();
  const std::map<std::string, std::string> env = {{"CORVANA_DATA_DIR", site.dir.str()}};
  struct Case {
    std::string url, message;
  };
  const std::vector<Case> cases = {
      {pg.url_with_password("wrong"), "password authentication failed"},
      {"postgresql://corvana@127.0.0.1:1/corvana", "cannot reach the central database"},
      {"postgresql://[bad", "does not parse"},
      {pg.tls_url(pg.other_ca_file()), "certificate verify failed"},
  };
  for (const Case& k : cases) {
    const auto r = run({prog, "push", k.url}, env);
    EXPECT_EQ(r.status, 1) << k.url << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(pg.password()), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::read_file(site.db()), before) << k.url;
  }
  // An address with its password is never kept.
  const auto keep = run({prog, "push", pg.url(), "--keep"}, env);
  EXPECT_EQ(keep.status, 2) << keep.err;
  EXPECT_NE(keep.err.find("password"), std::string::npos);

  const auto ok = run({prog, "push", pg.tls_url(pg.ca_file()), "--site", "Podruznica"}, env);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("pushed the site Podruznica: 1 run (2 devices), 2 events"), std::string::npos) << ok.out;
  const auto again = run({prog, "push", pg.url()}, env);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already holds everything of the site Podruznica"), std::string::npos) << again.out;

  {
    c::pg::Connection conn(pg.url());
    conn.exec("UPDATE corvana.schema_version SET version = 99");
  }
  const std::string stored = testing_support::read_file(site.db());
  const auto newer = run({prog, "push", pg.url()}, env);
  EXPECT_EQ(newer.status, 1);
  EXPECT_NE(newer.err.find("newer than this program's"), std::string::npos) << newer.err;
  EXPECT_EQ(testing_support::read_file(site.db()), stored);
}

// The address is kept without its password, which libpq takes from
// PGPASSWORD; a watcher then pushes after each stored scan.
TEST_F(Central, AWatcherPushesAfterEveryScanWithThePasswordFromTheEnvironment) {
  SiteFolder site(5);
  const std::string prog = testing_support::binary_path();
  const std::string bare = "postgresql://corvana@127.0.0.1:" + std::to_string(pg.port()) + "/corvana";
  const std::map<std::string, std::string> env = {{"CORVANA_DATA_DIR", site.dir.str()}, {"PGPASSWORD", pg.password()}};
  const auto kept = run({prog, "push", bare, "--keep", "--after-every-scan", "on", "--site", "Skladiste"}, env);
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(testing_support::read_file(site.db()).find(pg.password()), std::string::npos);

  testing::Child watcher({prog, "watch", "127.0.0.1/32", "--every", "1h", "--no-ports", "--no-cameras",
                          "--no-mikrotik", "--no-snmp", "--dns-names-only"},
                         {{"CORVANA_DATA_DIR", site.dir.str()}, {"PGPASSWORD", pg.password()}});
  ASSERT_TRUE(watcher.wait_for_line(std::regex("pushed the site Skladiste: 1 run"), 120))
      << watcher.out() << watcher.err();
  ::kill(watcher.pid(), SIGTERM);
  EXPECT_EQ(watcher.wait(30), 0);
  const auto local = c::local_contents(site.db());
  const auto central = c::central_contents(pg.url(), site_id(site));
  EXPECT_EQ(local[0].rows, central[0].rows);  // runs
  EXPECT_EQ(local[4].rows, central[4].rows);  // inventory
}

}  // namespace
}  // namespace corvana::scanengine
