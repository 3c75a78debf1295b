// `corvana watch`: the interval, one watcher per network, runs stored and a
// failed run followed by the next, and the systemd user unit.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/api.hpp"
#include "app/child.hpp"
#include "app/watch.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana {
namespace {

// Each case gives the text, the seconds it must yield and the exact error text. Units combine, so
// "1h30m" is 3600 + 1800 = 5400 seconds. Under a minute ("59s", "0m") gets the minimum message. A
// missing unit, no digits, an unknown unit, a sign, a space, "367d" or a count too large for the
// number type gets the invalid-interval message, which repeats the text as given.
TEST(WatchInterval, ParsesUnitsAndRefusesBadOrShortIntervals) {
  struct Case {
    const char* text;
    // nullopt marks a refused text; a valid one must leave the error string empty.
    std::optional<int64_t> seconds;
    const char* error;
  };
  const Case cases[] = {
      {"1m", 60, ""},
      {"15m", 900, ""},
      {"90s", 90, ""},
      {"1h30m", 5400, ""},
      {"2d", 172800, ""},
      {"59s", std::nullopt, "Razmak mora biti najmanje 1 minuta"},
      {"0m", std::nullopt, "Razmak mora biti najmanje 1 minuta"},
      {"15", std::nullopt, "Neispravan razmak: 15 (npr. 15m, 1h, 1h30m)"},
      {"", std::nullopt, "Neispravan razmak:  (npr. 15m, 1h, 1h30m)"},
      {"m", std::nullopt, "Neispravan razmak: m (npr. 15m, 1h, 1h30m)"},
      {"10x", std::nullopt, "Neispravan razmak: 10x (npr. 15m, 1h, 1h30m)"},
      {"-5m", std::nullopt, "Neispravan razmak: -5m (npr. 15m, 1h, 1h30m)"},
      {"1 h", std::nullopt, "Neispravan razmak: 1 h (npr. 15m, 1h, 1h30m)"},
      {"367d", std::nullopt, "Neispravan razmak: 367d (npr. 15m, 1h, 1h30m)"},
      {"99999999999999999999m", std::nullopt, "Neispravan razmak: 99999999999999999999m (npr. 15m, 1h, 1h30m)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // The error comes back through the pointer. It starts empty here, so a valid case also checks
    // that nothing is written to it.
    EXPECT_EQ(app::parse_watch_interval(c.text, &error), c.seconds);
    EXPECT_EQ(error, c.error);
  }
}

// Every test gets its own data folder, and the children get the same one through CORVANA_DATA_DIR.
// This lets list_runs in the test process see the runs the watchers store.
class WatchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    scanengine::store::init_db();
  }
  // A watcher of loopback's one address, with every slow part switched off.
  std::unique_ptr<testing::Child> watcher() {
    // With "--every 1h" the watcher does one run and then sleeps, so "next run at" marks the end
    // of its first run. The switches leave a short loopback scan.
    return std::make_unique<testing::Child>(
        std::vector<std::string>{testing_support::binary_path(), "watch", kNet, "--every", "1h", "--no-ports",
                                 "--no-cameras", "--no-mikrotik", "--no-snmp", "--dns-names-only"},
        std::map<std::string, std::optional<std::string>>{{"CORVANA_DATA_DIR", dir.str()}});
  }
  // A /32 holds a single address, so each run checks loopback alone.
  static constexpr const char* kNet = "127.0.0.1/32";
  testing_support::TempDir dir;
};

TEST_F(WatchCommand, StoresRunsRefusesASecondWatcherAndGoesOnAfterAFailedRun) {
  auto first = watcher();
  // The line comes only after the first run ends, and a run can take a while, hence the long wait
  // of up to 120 seconds.
  ASSERT_TRUE(first->wait_for_line(std::regex("next run at "), 120)) << first->out() << first->err();
  EXPECT_NE(first->out().find("stored the scan of 127.0.0.1/32"), std::string::npos) << first->out();
  // The run the watcher printed as stored must be in the database.
  ASSERT_EQ(scanengine::store::list_runs(kNet, 10).size(), 1u);

  // A second watcher of the same network while the first holds it must stop with status 1 and this
  // exact message.
  const auto second = testing_support::run({testing_support::binary_path(), "watch", kNet, "--every", "1h"},
                                           {{"CORVANA_DATA_DIR", dir.str()}});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "corvana watch: the network 127.0.0.1/32 is already watched by another corvana watch\n");

  ::kill(first->pid(), SIGTERM);
  // SIGTERM is a normal stop: status 0 and a closing line.
  EXPECT_EQ(first->wait(30), 0) << first->err();
  EXPECT_NE(first->out().find("stopped watching 127.0.0.1/32"), std::string::npos) << first->out();

  // The next watcher's save fails (as on a full disk): the failure is
  // logged, the earlier run stays, and the watcher waits for its next run.
  testing_support::sqlite(scanengine::store::db_path(),
                          "CREATE TRIGGER full BEFORE INSERT ON runs BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // The trigger now aborts every insert into runs, so this watcher's first save fails.
  auto again = watcher();
  // Reaching "next run at" shows a failed run does not end the watcher.
  ASSERT_TRUE(again->wait_for_line(std::regex("next run at "), 120)) << again->out() << again->err();
  EXPECT_NE(again->err().find("the scan of 127.0.0.1/32 failed: "), std::string::npos) << again->err();
  EXPECT_NE(again->err().find("disk full"), std::string::npos) << again->err();
  // The failed run added nothing, and the earlier run is kept.
  EXPECT_EQ(scanengine::store::list_runs(kNet, 10).size(), 1u);
  ::kill(again->pid(), SIGTERM);
  EXPECT_EQ(again->wait(30), 0);
}

// The Api's watch_start and the command-line watcher share one lock per network.
TEST_F(WatchCommand, TheWindowsWatchRunsTheScheduleAndSharesTheLockWithCorvanaWatch) {
  app::Api api;
  const Json options = {{"ports", false}, {"cameras", false}, {"mikrotik", false}, {"snmp", false},
                        {"extra_names", false}};
  struct Refused {
    const char* net;
    const char* every;
    const char* error;
  };
  // A short interval and an impossible prefix (/33) are both refused with their messages before
  // any watch starts.
  for (const Refused& r : {Refused{kNet, "30s", "Razmak mora biti najmanje 1 minuta"},
                           Refused{"10.0.0.0/33", "5m", "Neispravan raspon (npr. 192.168.1.0/24)"}}) {
    const Json answer = api.call("watch_start", Json::array({r.net, r.every, options}));
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(answer["error"], r.error);
  }
  // After the refusals, nothing is being watched.
  EXPECT_FALSE(api.watch_state()["watching"].get<bool>());

  ASSERT_TRUE(api.call("watch_start", Json::array({kNet, "1h", options}))["ok"].get<bool>());
  // The first run comes at once; the next is an hour later.
  Json state;
  // Polls for up to 1200 × 100 ms = 120 s until "next" is set, which happens after the first run.
  for (int i = 0; i < 1200; ++i) {
    state = api.watch_state();
    if (!state["next"].get<std::string>().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(state["watching"].get<bool>());
  EXPECT_EQ(state["network"], kNet);
  EXPECT_EQ(state["every"], "1h");
  // With "1h", the next run should be about 3600 s away. More than 3000 s ahead shows the first
  // run came at once and the next was scheduled an hour after it.
  const int64_t ahead = scanengine::store::timestamp_seconds(state["next"].get<std::string>()) - std::time(nullptr);
  EXPECT_GT(ahead, 3000) << state.dump();
  EXPECT_EQ(scanengine::store::list_runs(kNet, 10).size(), 1u);

  // corvana watch refuses the network the window watches, and the window the
  // one corvana watch watches.
  auto refused = testing_support::run({testing_support::binary_path(), "watch", kNet, "--every", "1h"},
                                      {{"CORVANA_DATA_DIR", dir.str()}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "corvana watch: the network 127.0.0.1/32 is already watched by another corvana watch\n");
  // Stopping releases the lock, so the command-line watcher below can take the network.
  EXPECT_TRUE(api.watch_stop()["ok"].get<bool>());
  EXPECT_FALSE(api.watch_state()["watching"].get<bool>());
  auto outside = watcher();
  ASSERT_TRUE(outside->wait_for_line(std::regex("next run at "), 120)) << outside->out() << outside->err();
  // The direct watch_start call sees the outside watcher's lock and refuses with its own message
  // text.
  const Json answer = api.watch_start(kNet, "1h", options);
  EXPECT_FALSE(answer["ok"].get<bool>());
  EXPECT_EQ(answer["error"], "Mrezu 127.0.0.1/32 vec prati drugi corvana watch");
  ::kill(outside->pid(), SIGTERM);
  EXPECT_EQ(outside->wait(30), 0);
}

// Argument errors exit with 2, unlike the 1 for a network that is already watched. A missing
// --every counts as one too.
TEST_F(WatchCommand, BadRangeOrIntervalExitsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"10.0.0.0/24", "--every", "30s"}, "Razmak mora biti najmanje 1 minuta\n"},
      {{"10.0.0.0/24", "--every", "soon"}, "Neispravan razmak: soon (npr. 15m, 1h, 1h30m)\n"},
      {{"10.0.0.0/33", "--every", "5m"}, "Neispravan raspon (npr. 192.168.1.0/24)\n"},
      {{"10.0.0.0/24"}, "--every is required"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {testing_support::binary_path(), "watch"};
    // The case's arguments follow the "watch" subcommand.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testing_support::run(argv, {{"CORVANA_DATA_DIR", dir.str()}});
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // None of the refused commands stored a run.
  EXPECT_TRUE(scanengine::store::list_runs("10.0.0.0/24", 10).empty());
}

TEST(WatchUnit, UserUnitPassesSystemdAnalyzeVerify) {
  // The unit as an instance for 10.0.0.0/24, its program the one built here
  // (the verifier checks that the program exists).
  testing_support::TempDir dir;
  std::ifstream in(testing_support::source_dir() + "/dist/corvana-watch@.service");
  std::stringstream text;
  text << in.rdbuf();
  // The unit names the installed path, but the verifier needs a program that exists, so the built
  // binary is put in its place.
  const std::string unit = std::regex_replace(text.str(), std::regex("/usr/bin/corvana"), testing_support::binary_path());
  // The instance name (%I) must be passed as the network to watch.
  ASSERT_NE(unit.find("ExecStart=" + testing_support::binary_path() + " watch %I --every"), std::string::npos);
  const std::string path = dir.str() + "/corvana-watch@10.0.0.0-24.service";
  std::ofstream(path) << unit;
  // The --user verifier needs XDG_RUNTIME_DIR; this gives it a private folder readable by the
  // owner only.
  std::filesystem::create_directory(dir.str() + "/run");
  std::filesystem::permissions(dir.str() + "/run", std::filesystem::perms::owner_all);
  const auto r = testing_support::run({"systemd-analyze", "--user", "verify", "--man=no", path},
                                      {{"XDG_RUNTIME_DIR", dir.str() + "/run"}});
  // A clean verify means exit status 0 with nothing printed on either stream.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace corvana
