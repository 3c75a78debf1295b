// The scan history on real database files: runs saved with the inventory,
// retention, and the differences between runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/history.hpp"
#include "scanengine/alerts.hpp"
#include "scanengine/run_diff.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::scanengine {
namespace {

using store::RunDevice;
using store::RunRecord;
using testing_support::sqlite;
using testing_support::TempDir;

// Saves scans as runs through `store::save_scan` and reads them back through `get_run`,
// `run_devices` and `list_runs` in a database made fresh in each fixture's temporary data
// directory. Retention pruning is then checked case by case. The pure functions `diff_runs`,
// `run_alerts` and `presence_timeline` are checked without any database. `app::diff_network` and
// the `corvana diff` and `call` commands are checked against the same files. The fixture's `scan`
// helper is the one path by which these tests store runs, so every stored device gets a MAC key,
// the same timestamps and type "Server".
class RunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before `init_db`, so the database it creates is the file under this test's folder that
    // `db()` hands to the sqlite tool.
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    store::init_db();
  }
  std::string db() const { return (dir.path() / store::DB_FILE).string(); }

  // Saves one scan of `net` with devices "10.0.0.<n>" keyed by MAC.
  int64_t scan(const std::string& net, const std::vector<int>& hosts, const std::string& ports = "80/HTTP") {
    std::vector<DeviceRecord> devices;
    for (int n : hosts) {
      DeviceRecord d;
      d.ip = "10.0.0." + std::to_string(n);
      // The MAC ends in the decimal digits of n, zero-padded below 16: n=1 gives
      // AA:00:00:00:00:01, which the diff command test later looks for in its output.
      d.mac = "AA:00:00:00:00:" + std::string(n < 16 ? "0" : "") + std::to_string(n);
      d.key = d.mac;
      d.first_seen = d.last_seen = "2026-01-01 10:00:00";
      d.type = "Server";
      d.ports_str = ports;
      devices.push_back(d);
    }
    RunRecord run;
    run.net = net;
    run.started = store::_now();
    run.ended = store::_now();
    run.outcome = "finished";
    // `checked` is fixed, while `found` follows the number of hosts given, so `get_run` can tell
    // the two apart.
    run.checked = 254;
    run.found = static_cast<int64_t>(devices.size());
    run.version = "5.1";
    // The returned run id is what `get_run`, `run_devices` and the diff tests refer to.
    return store::save_scan(net, devices, {}, {}, run);
  }
  TempDir dir;
};

TEST_F(RunsTest, ScanIsKeptAsARunWithItsDevicesBesideTheInventory) {
  const int64_t id = scan("10.0.0.0/24", {1, 2});
  const auto run = store::get_run(id);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->net, "10.0.0.0/24");
  EXPECT_EQ(run->outcome, "finished");
  EXPECT_EQ(run->checked, 254);
  EXPECT_EQ(run->found, 2);
  const auto devices = store::run_devices(id);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].ip, "10.0.0.1");
  EXPECT_EQ(devices[1].ports, "80/HTTP");
  // The same save also fills the inventory table, counted here by raw SQL.
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM inventory"), "2\n");
  EXPECT_EQ(store::list_runs("10.0.0.0/24", 10).size(), 1u);
  // Runs are listed per network, so another subnet sees none.
  EXPECT_TRUE(store::list_runs("10.0.1.0/24", 10).empty());
}

TEST_F(RunsTest, FailedSaveKeepsNoRunAndEarlierRunsStay) {
  const int64_t first = scan("net", {1});
  std::vector<DeviceRecord> bad(1);
  bad[0].ip = "10.0.0.9";  // no key: the save fails
  RunRecord run;
  run.net = "net";
  // The failing save carries an event; afterwards the first run's single run_devices row and zero
  // events show that nothing of the failed save was kept.
  EXPECT_ANY_THROW(store::save_scan("net", bad, {}, {{"DEVICE_NEW", "INFO", "10.0.0.9", "", "x"}}, run));
  const auto runs = store::list_runs("net", 10);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, first);
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM run_devices"), "1\n");
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM events"), "0\n");
}

TEST_F(RunsTest, RetentionPrunesOldRunsButKeepsTheNewestOfEachNetwork) {
  struct Case {
    const char* name;
    store::Retention setting;
    // Setting is {days, keep}. Example "a shorter setting" {30, 2}: of 5 runs the 4 oldest are 100
    // days old. The newest is young, and the second newest is old but among the newest 2, so it
    // stays; the other 3 go, leaving 2.
    int runs, old_runs;  // the first `old_runs` of `runs` began 100 days ago
    size_t kept;
  };
  const Case cases[] = {
      {"all young", {90, 10}, 14, 0, 14},
      {"old beyond the newest ten go", {90, 10}, 14, 12, 10},
      {"old but among the newest ten stay", {90, 10}, 6, 5, 6},
      {"a shorter setting", {30, 2}, 5, 4, 2},
      {"keep nothing by count", {90, 0}, 4, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own network so that earlier cases' runs do not count toward its totals.
    const std::string net = std::string("net ") + c.name;
    store::set_retention(c.setting);
    // All runs but one are saved first, then backdated by id, oldest first, so that only the last
    // save sees the old ones and prunes them.
    for (int i = 0; i < c.runs - 1; ++i) scan(net, {1, 2});
    sqlite(db(), "UPDATE runs SET started = datetime('now', 'localtime', '-100 days') WHERE id IN (SELECT id FROM "
                 "runs WHERE net = '" + net + "' ORDER BY id LIMIT " + std::to_string(c.old_runs) + ")");
    // With "keep nothing by count" {90, 0} the three old runs go and this young newest run stays,
    // giving 1.
    const int64_t last = scan(net, {1, 2});  // the save that prunes
    const auto runs = store::list_runs(net, 100);
    EXPECT_EQ(runs.size(), c.kept);
    // `list_runs` puts the newest first, and the save that pruned must itself survive.
    EXPECT_EQ(runs.front().id, last);
    // Pruning a run must also drop its device rows, leaving none orphaned.
    EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM run_devices WHERE run NOT IN (SELECT id FROM runs)"), "0\n");
  }
  // Another network's runs are never pruned by this one's saves.
  EXPECT_EQ(store::list_runs("net all young", 100).size(), 14u);
  EXPECT_EQ(store::retention().days, 90);
  EXPECT_EQ(store::retention().keep, 0);
}

// Vendor and the number are fixed, so cases differ only in key, address, MAC, name, type and
// ports.
RunDevice dev(const std::string& key, const std::string& ip, const std::string& mac, const std::string& host = "",
              const std::string& type = "Server", const std::string& ports = "") {
  return {key, ip, mac, host, "Vendor", type, 80, ports};
}

TEST(RunDiff, EachKindOfChange) {
  struct Case {
    const char* name;
    std::vector<RunDevice> a, b;
    std::vector<RunChange> want;
  };
  // A change is {kind, key, ip, mac, before, after}. Changes come in address order, compared
  // numerically (.9 before .10). A MAC replaced at one address yields new, gone and mac_at_ip.
  // Ports compare as a set, and an empty new name is no change.
  const Case cases[] = {
      {"nothing changed", {dev("M1", "10.0.0.1", "M1")}, {dev("M1", "10.0.0.1", "M1")}, {}},
      {"new and gone",
       {dev("M1", "10.0.0.1", "M1")},
       {dev("M2", "10.0.0.2", "M2", "", "Printer")},
       {{"gone", "M1", "10.0.0.1", "M1", "Server", ""}, {"new", "M2", "10.0.0.2", "M2", "", "Printer"}}},
      {"address changed", {dev("M1", "10.0.0.1", "M1")}, {dev("M1", "10.0.0.9", "M1")},
       {{"ip_changed", "M1", "10.0.0.9", "M1", "10.0.0.1", "10.0.0.9"}}},
      {"another MAC at the address",
       {dev("M1", "10.0.0.1", "M1")},
       {dev("M2", "10.0.0.1", "M2")},
       {{"new", "M2", "10.0.0.1", "M2", "", "Server"},
        {"gone", "M1", "10.0.0.1", "M1", "Server", ""},
        {"mac_at_ip", "M2", "10.0.0.1", "M2", "M1", "M2"}}},
      {"no MAC: a key by address is no replacement",
       {dev("10.0.0.1", "10.0.0.1", "")},
       {dev("M2", "10.0.0.1", "M2")},
       {{"new", "M2", "10.0.0.1", "M2", "", "Server"}, {"gone", "10.0.0.1", "10.0.0.1", "", "Server", ""}}},
      {"ports opened and closed",
       {dev("M1", "10.0.0.1", "M1", "", "Server", "22/SSH, 80/HTTP")},
       {dev("M1", "10.0.0.1", "M1", "", "Server", "80/HTTP, 443/HTTPS, 8080/?")},
       {{"ports_opened", "M1", "10.0.0.1", "M1", "", "443/HTTPS, 8080/?"},
        {"ports_closed", "M1", "10.0.0.1", "M1", "22/SSH", ""}}},
      {"same ports in another order", {dev("M1", "10.0.0.1", "M1", "", "Server", "80/HTTP, 22/SSH")},
       {dev("M1", "10.0.0.1", "M1", "", "Server", "22/SSH, 80/HTTP")}, {}},
      {"name and type changed",
       {dev("M1", "10.0.0.1", "M1", "old", "Server")},
       {dev("M1", "10.0.0.1", "M1", "new", "NAS")},
       {{"name_changed", "M1", "10.0.0.1", "M1", "old", "new"}, {"type_changed", "M1", "10.0.0.1", "M1", "Server", "NAS"}}},
      {"a name not heard is no change", {dev("M1", "10.0.0.1", "M1", "old")}, {dev("M1", "10.0.0.1", "M1", "")}, {}},
      {"by address, numerically",
       {},
       {dev("M10", "10.0.0.10", "M10"), dev("M9", "10.0.0.9", "M9")},
       {{"new", "M9", "10.0.0.9", "M9", "", "Server"}, {"new", "M10", "10.0.0.10", "M10", "", "Server"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_runs(c.a, c.b), c.want);
  }
}

// Runs for the alert cases: each a time (minutes) and its devices.
struct Kept {
  int64_t minute;
  std::vector<RunDevice> devices;
};

// Turns the oldest-first list into newest-first `before` and `devices`, kept parallel. Each run's
// id is its minute and its start time is minute*60 seconds.
std::vector<Alert> alerts_after(const std::vector<Kept>& oldest_first, const Kept& now,
                                const std::unordered_set<std::string>& known) {
  std::vector<RunKeys> before;
  std::vector<std::vector<RunDevice>> devices;
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
    RunKeys& k = before.emplace_back();
    k.id = it->minute;
    k.started = it->minute * 60;
    for (const auto& d : it->devices) k.keys.insert(d.key);
    devices.push_back(it->devices);
  }
  // PresenceRule{2, 30}: gone needs two missed runs and 30 minutes since last seen. Phone seen at
  // 0 and missed at 15 and 30 is gone at 30; missed at 10 and 20 it is not yet gone.
  return run_alerts(now.devices, now.minute * 60, before, devices, known, PresenceRule{2, 30});
}

TEST(RunAlerts, SleepersAreGoneOnlyAfterKRunsAndTMinutes) {
  const RunDevice phone = dev("P", "10.0.0.5", "P", "", "Smartphone / Tablet");
  const RunDevice pc = dev("C", "10.0.0.6", "C");
  const std::unordered_set<std::string> known = {"P", "C"};
  struct Case {
    const char* name;
    std::vector<Kept> before;
    Kept now;
    std::vector<std::string> kinds;  // kind:key
  };
  const Case cases[] = {
      {"first run of a network: nothing is new", {}, {0, {phone, pc}}, {}},
      {"one missed run is no absence", {{0, {phone, pc}}}, {15, {pc}}, {}},
      {"two missed runs within 30 minutes are not yet gone", {{0, {phone, pc}}, {10, {pc}}}, {20, {pc}}, {}},
      {"two missed runs and 30 minutes: gone", {{0, {phone, pc}}, {15, {pc}}}, {30, {pc}}, {"gone:P"}},
      {"gone is told once", {{0, {phone, pc}}, {15, {pc}}, {30, {pc}}}, {45, {pc}}, {}},
      {"back after gone", {{0, {phone, pc}}, {15, {pc}}, {30, {pc}}}, {45, {phone, pc}}, {"back:P"}},
      {"back from a sleep is no return", {{0, {phone, pc}}, {15, {pc}}}, {20, {phone, pc}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // A network's first run is given no known keys, so nothing in it counts as new.
    for (const Alert& a : alerts_after(c.before, c.now, c.before.empty() ? std::unordered_set<std::string>{} : known))
      got.push_back(a.kind + ":" + a.key);
    EXPECT_EQ(got, c.kinds);
  }
  // The same rule as a timeline over the runs.
  EXPECT_EQ(presence_timeline({{0, true}, {900, false}, {1500, false}, {1800, false}, {2700, true}}, {2, 30}),
            (std::vector<Presence>{Presence::kSeen, Presence::kMissed, Presence::kMissed, Presence::kGone,
                                   Presence::kSeen}));
}

TEST(RunAlerts, NewDeviceConflictPortAndType) {
  const std::vector<Kept> before = {{0, {dev("A", "10.0.0.1", "A", "", "Server", "22/SSH"), dev("B", "10.0.0.2", "B")}}};
  const Kept now = {15,
                    {dev("A", "10.0.0.1", "A", "", "NAS", "22/SSH, 445/SMB"), dev("N", "10.0.0.2", "N"),
                     dev("B", "10.0.0.3", "B")}};
  // A and B are already known, so only N is a new device.
  const auto alerts = alerts_after(before, now, {"A", "B"});
  std::vector<std::string> got;
  for (const Alert& a : alerts) got.push_back(a.kind + ":" + a.key + ":" + a.message);
  EXPECT_EQ(got, (std::vector<std::string>{"new_device:N:Novi uredaj na mrezi: 10.0.0.2 N Server",
                                           "conflict:N:Adresa 10.0.0.2: MAC B -> N",
                                           "new_port:A:Novi otvoreni port na 10.0.0.1: 445/SMB",
                                           "type_change:A:Tip promijenjen na 10.0.0.1: Server -> NAS"}));
}

TEST_F(RunsTest, AlertsAreStoredWithTheRunUnlessTheirKindIsSwitchedOff) {
  // Switching a kind off for "net" makes `save_scan` drop that kind's alerts at save time.
  store::set_alert_rule("net", "new_port", false);
  RunRecord run;
  run.net = "net";
  run.started = run.ended = store::_now();
  std::vector<store::AlertRecord> alerts(2);
  alerts[0].kind = "new_device";
  alerts[0].key = "AA";
  alerts[0].message = "Novi";
  alerts[1].kind = "new_port";
  alerts[1].key = "AA";
  // A run with no devices still gets an id, and the kept alert is tied to it.
  const int64_t id = store::save_scan("net", {}, {}, {}, run, alerts);
  const auto kept = store::get_alerts("net", 10);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, "new_device");
  EXPECT_EQ(kept[0].run, id);
  EXPECT_EQ(kept[0].message, "Novi");
  EXPECT_EQ(store::alerts_off("net"), std::vector<std::string>{"new_port"});
  EXPECT_TRUE(store::get_alerts("other", 10).empty());
}

TEST_F(RunsTest, NetworkDiffDefaultsToTheLastTwoAndNamesBadRuns) {
  // With no runs saved, no default pair exists.
  EXPECT_EQ(app::diff_network("net", std::nullopt, std::nullopt).error, "Mreza net nema dva spremljena skeniranja");
  const int64_t r1 = scan("net", {1, 2});
  const int64_t r2 = scan("net", {2, 3});
  const int64_t r3 = scan("net", {3, 4});
  const int64_t other = scan("other", {1});
  // With no ids given, the last two runs r2 {2,3} and r3 {3,4} are compared. That gives .2 gone
  // and .4 new, gone first by address.
  const auto last = app::diff_network("net", std::nullopt, std::nullopt);
  ASSERT_EQ(last.error, "");
  EXPECT_EQ(last.a.id, r2);
  EXPECT_EQ(last.b.id, r3);
  ASSERT_EQ(last.changes.size(), 2u);
  EXPECT_EQ(last.changes[0].kind, "gone");
  EXPECT_EQ(last.changes[1].kind, "new");
  // {1,2} against {3,4} gives two gone and two new.
  EXPECT_EQ(app::diff_network("net", r1, r3).changes.size(), 4u);
  EXPECT_EQ(app::diff_network("net", r1, 9999).error, "Nepoznato skeniranje: 9999");
  // A run id that exists but belongs to another network is refused by name.
  EXPECT_EQ(app::diff_network("net", other, r1).error,
            "Skeniranje " + std::to_string(other) + " nije skeniranje mreze net");
}

TEST_F(RunsTest, DiffCommandPrintsTableJsonAndCsvAndRefusesBadRuns) {
  scan("10.0.0.0/24", {1, 2});
  // Compared with the first scan, .1 is gone, .2 opens 443 and .3 is new: three changes.
  scan("10.0.0.0/24", {2, 3}, "80/HTTP, 443/HTTPS");
  const std::map<std::string, std::string> env = {{"CORVANA_DATA_DIR", dir.str()}};
  const std::string bin = testing_support::binary_path();
  const auto table = testing_support::run({bin, "diff", "10.0.0.0/24"}, env);
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("\nNestao            10.0.0.1  AA:00:00:00:00:01  Server  \n"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("Otvoreni portovi"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("3 promjena\n"), std::string::npos) << table.out;

  const auto json = testing_support::run({bin, "diff", "10.0.0.0/24", "--json"}, env);
  ASSERT_EQ(json.status, 0) << json.err;
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["changes"].size(), 3u);
  EXPECT_EQ(j["changes"][0]["kind"], "gone");

  const auto csv = testing_support::run({bin, "diff", "10.0.0.0/24", "--csv"}, env);
  // `rfind` at position 0 tests the CSV prefix: semicolon-separated, CRLF line ends, the gone row
  // for .1 first.
  EXPECT_EQ(csv.out.rfind("\xEF\xBB\xBFPromjena;IP;MAC;Kljuc;Prije;Poslije\r\ngone;10.0.0.1;AA:00:00:00:00:01;", 0), 0u)
      << csv.out;

  // `call` takes JSON-encoded arguments; two nulls pick the default pair and must match `--json`.
  const auto bridge = testing_support::run({bin, "call", "diff", "\"10.0.0.0/24\"", "null", "null"}, env);
  EXPECT_EQ(Json::parse(bridge.out)["changes"], j["changes"]);
  const auto runs = testing_support::run({bin, "call", "runs", "\"10.0.0.0/24\""}, env);
  EXPECT_EQ(Json::parse(runs.out).size(), 2u);

  struct Bad {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Exit status 1 is for runs that are unknown or missing, and 2 is for malformed arguments. Only
  // each message's leading part is compared.
  const Bad bad[] = {
      {{"diff", "10.0.0.0/24", "1", "77"}, 1, "Nepoznato skeniranje: 77\n"},
      {{"diff", "10.9.0.0/24"}, 1, "Mreza 10.9.0.0/24 nema dva spremljena skeniranja\n"},
      {{"diff", "10.0.0.0/24", "1"}, 2, "corvana diff: give two run ids (whole numbers) or none\n"},
      {{"diff", "10.0.0.0/24", "1", "x"}, 2, "corvana diff: give two run ids (whole numbers) or none\n"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> argv = {bin};
    argv.insert(argv.end(), b.args.begin(), b.args.end());
    const auto r = testing_support::run(argv, env);
    EXPECT_EQ(r.status, b.status) << b.args.back();
    EXPECT_EQ(r.err.substr(0, b.err.size()), b.err);
  }
  // Through `call`, a run id that is a JSON string is refused with status 1.
  const auto bad_call = testing_support::run({bin, "call", "diff", "\"10.0.0.0/24\"", "\"x\"", "2"}, env);
  EXPECT_EQ(bad_call.status, 1);
  EXPECT_NE(bad_call.err.find("diff: a run id is a whole number"), std::string::npos) << bad_call.err;
}

}  // namespace
}  // namespace corvana::scanengine
