// The script bridge, in process and through `corvana call` as scripts use it:
// results, failures and exit statuses, the data directory the program picks,
// and start-up on a file that is not a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/paths.hpp"
#include "app/api.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::app {
namespace {

using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

class Call : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANA_DATA_DIR", dir.str().c_str(), 1); }
  RunResult call(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), {testing_support::binary_path(), "call"});
    env.emplace("CORVANA_DATA_DIR", dir.str());
    return run(args, env);
  }
  TempDir dir;
};

TEST_F(Call, ResultsFailuresAndExitStatuses) {
  RunResult r = call({"save_asset", "\"AA:BB:CC:00:00:01\"", R"({"name": "Kamera \u0161", "cost": 1500})"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true}\n");
  r = call({"get_asset", "\"AA:BB:CC:00:00:01\""});
  const Json asset = Json::parse(r.out);
  EXPECT_EQ(asset["name"], "Kamera \xc5\xa1");
  EXPECT_EQ(asset["cost"], "1500");
  EXPECT_EQ(asset.size(), 17u);
  EXPECT_NE(r.out.find("Kamera \xc5\xa1"), std::string::npos);  // printed as UTF-8, not escaped

  const struct {
    std::vector<std::string> args;
    std::string out;
  } answers[] = {
      {{"save_asset", "\"\"", "{\"name\": \"x\"}"}, "{\"ok\":false}\n"},
      {{"save_asset", "null", "null"}, "{\"ok\":false}\n"},
      {{"get_asset", "\"\""}, "{}\n"},
      {{"get_asset", "\"aa:bb:cc:00:00:01\""}, "{}\n"},
      {{"device", "\"10.0.0.0/24\"", "\"NOPE\""}, "{}\n"},
      {{"inventory", "\"10.0.0.0/24\""}, "[]\n"},
      {{"stop_scan"}, "{\"ok\":true}\n"},
  };
  for (const auto& a : answers) {
    r = call(a.args);
    EXPECT_EQ(r.status, 0) << a.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, a.out) << a.args[0];
  }
  EXPECT_EQ(scanengine::store::all_assets().size(), 1u);

  // A failed call: the description on stderr, status 1, nothing on stdout.
  r = call({"save_asset", "\"AA\"", "[1, 2]"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("save_asset"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not a map"), std::string::npos) << r.err;
  EXPECT_EQ(call({"no_such_method"}).status, 1);
  EXPECT_EQ(call({"get_asset", "\"a\"", "\"b\""}).status, 1);

  // A malformed JSON argument: status 2, and the message names it.
  r = call({"save_asset", "\"AA\"", "{name: 1}"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("argument 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("{name: 1}"), std::string::npos) << r.err;
  EXPECT_EQ(call({"get_asset", "AA:BB"}).status, 2);  // a text must be quoted
  EXPECT_FALSE(scanengine::store::get_asset("AA"));
}

TEST_F(Call, EventsOfAllNetworksNewestTwoHundred) {
  scanengine::store::init_db();
  for (int i = 0; i < 230; ++i)
    scanengine::store::add_event(i % 3 ? "a" : "b", "DEVICE_NEW", "INFO", "10.0.0.1", "", "e" + std::to_string(i));
  for (const char* all : {"\"\"", "null"}) {
    const Json events = Json::parse(call({"events", all}).out);
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events[0]["message"], "e229");
    EXPECT_EQ(events[199]["message"], "e30");
  }
  const Json b = Json::parse(call({"events", "\"b\""}).out);
  EXPECT_EQ(b.size(), 77u);
  EXPECT_EQ(Json::parse(call({"events", "\"b \""}).out), Json::array());
}

TEST_F(Call, OpenUrlHandsTheTextOverWithoutAShell) {
  TempDir bin;
  const std::string got = (bin.path() / "args").string();
  const std::string fake = (bin.path() / "xdg-open").string();
  // A stand-in for the desktop's handler: records its arguments, then fails
  // the way xdg-open does when no browser is configured.
  std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << got << ".tmp\nmv " << got << ".tmp " << got
                      << "\nexit 3\n";
  ::chmod(fake.c_str(), 0755);
  const std::string url = "https://example.com/a b?q=$(touch " + bin.str() + "/pwned)&x=`id`;ls|cat";
  RunResult r = call({"open_url", Json(url).dump()}, {{"PATH", bin.str() + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true}\n");
  for (int i = 0; i < 100 && !std::filesystem::exists(got); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(got), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "pwned"));

  // No handler at all: the failure's description.
  r = call({"open_url", "\"https://example.com\""}, {{"PATH", bin.str() + "/empty"}});
  EXPECT_EQ(r.status, 0);
  const Json failed = Json::parse(r.out);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_NE(failed["error"].get<std::string>().find("xdg-open"), std::string::npos) << r.out;
  // A text the handler would read as an option is not handed over.
  EXPECT_EQ(Json::parse(call({"open_url", "\"--version\""}, {{"PATH", bin.str()}}).out)["ok"], false);
  EXPECT_EQ(Json::parse(call({"open_url", "42"}).out)["ok"], false);
  // Only web and mail addresses are handed over (the stand-in makes every
  // handed-over call "ok"); any other scheme is refused before.
  for (const char* other : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "http:no-slashes",
                            "https://", "mailto:", "example.com", "x-scheme-handler://run", "ssh://host"})
    EXPECT_EQ(Json::parse(call({"open_url", Json(other).dump()}, {{"PATH", bin.str()}}).out)["ok"], false) << other;
  for (const char* web : {"HTTPS://example.com", "http://10.0.0.1/", "mailto:admin@example.com"})
    EXPECT_EQ(Json::parse(call({"open_url", Json(web).dump()}, {{"PATH", bin.str()}}).out)["ok"], true) << web;
}

TEST_F(Call, StartUpOnAFileThatIsNotADatabaseFailsNamingIt) {
  const auto db = dir.path() / "Corvana_data.db";
  const std::string junk = "these are notes, not a database\n";
  std::ofstream(db) << junk;
  for (const std::vector<std::string>& cmd :
       {std::vector<std::string>{testing_support::binary_path(), "call", "get_init"},
        std::vector<std::string>{testing_support::binary_path(), "scan", "127.0.0.1", "--no-ports"}}) {
    const RunResult r = run(cmd, {{"CORVANA_DATA_DIR", dir.str()}});
    EXPECT_EQ(r.status, 1) << cmd[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(db.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a database"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(db), junk);
}

TEST_F(Call, ScanCommandStoresItsResult) {
  const RunResult r = run({testing_support::binary_path(), "scan", "127.0.0.1", "--no-ports", "--no-snmp"},
                          {{"CORVANA_DATA_DIR", dir.str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json inv = Json::parse(call({"inventory", "\"127.0.0.1\""}).out);
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0]["key"], "127.0.0.1");
  EXPECT_EQ(Json::parse(call({"events", "\"127.0.0.1\""}).out)[0]["type"], "DEVICE_NEW");
}

// The program folder decides the data directory when CORVANA_DATA_DIR is not set.
class DataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(home);
    std::filesystem::copy_file(testing_support::binary_path(), prog / "corvana");
    // The pages and data files beside it, as the program is installed.
    std::filesystem::copy(std::filesystem::canonical(testing_support::source_dir() + "/web"), prog / "web",
                          std::filesystem::copy_options::recursive);
    ::unsetenv("CORVANA_DATA_DIR");
  }
  TempDir root;
  std::filesystem::path prog = root.path() / "program", home = root.path() / "home";
};

// A user who may write the program folder keeps the data there (the
// unprivileged user nobody here); root never does: its data go to its home.
TEST_F(DataDirectory, WritableProgramFolderHoldsTheDatabaseButNotRoots) {
  const std::filesystem::path root_home = root.path() / "root-home";
  std::filesystem::create_directories(root_home);
  ::chmod(root.path().c_str(), 0755);
  for (const auto& p : {prog, prog / "corvana", home}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
  RunResult r = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", (prog / "corvana").string(), "call",
                     "get_asset", "\"x\""},
                    {{"HOME", home.string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(prog / "Corvana_data.db"));
  EXPECT_FALSE(std::filesystem::exists(prog / ".corvana_write_test"));
  EXPECT_FALSE(std::filesystem::exists(home / "Corvana_data.db"));
  std::filesystem::remove(prog / "Corvana_data.db");
  r = run({(prog / "corvana").string(), "call", "get_asset", "\"x\""}, {{"HOME", root_home.string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(root_home / "Corvana_data.db"));
  EXPECT_FALSE(std::filesystem::exists(prog / "Corvana_data.db"));
}

TEST_F(DataDirectory, ReadOnlyProgramFolderFallsBackToHome) {
  // Read-only for root too: a read-only bind mount in a mount namespace of its own.
  const std::string p = testing_support::sh_quote(prog.string());
  const RunResult r = run({"unshare", "--mount", "sh", "-c",
                           "mount --make-rprivate / && mount --bind " + p + " " + p + " && mount -o remount,bind,ro " +
                               p + " && exec " + p + "/corvana call get_asset '\"x\"'"},
                          {{"HOME", home.string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(home / "Corvana_data.db"));
  EXPECT_FALSE(std::filesystem::exists(prog / "Corvana_data.db"));
  EXPECT_FALSE(std::filesystem::exists(prog / ".corvana_write_test"));
}

// A host that records the addresses that reach it and answers as told.
class RecordingHost : public WindowHost {
 public:
  std::optional<std::string> save_dialog(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<std::string> open_dialog(const std::vector<std::string>&) override { return std::nullopt; }
  std::string open_url(const std::string& url) override {
    reached.push_back(url);
    return answer;
  }
  std::vector<std::string> reached;
  std::string answer;
};

// The bridge decides which addresses leave the program, before any host sees
// them: only web and mail addresses, whatever the host would do.
TEST_F(Call, OpenUrlRefusesOtherSchemesBeforeTheHost) {
  Api api;
  RecordingHost host;
  api.window = &host;
  const std::string only = "only http, https and mailto addresses are opened: ";
  const struct {
    std::string url;
    std::string error;  // "" when it is handed over
  } cases[] = {
      {"https://example.com/a?b=c", ""},
      {"HTTP://10.0.0.1/", ""},
      {"mailto:admin@example.com", ""},
      {"file:///etc/passwd", only + "file:///etc/passwd"},
      {"FILE:///etc/passwd", only + "FILE:///etc/passwd"},
      {"smb://host/share", only + "smb://host/share"},
      {"javascript:alert(1)", only + "javascript:alert(1)"},
      {"x-corvana-unknown:run", only + "x-corvana-unknown:run"},
      {"ms-settings:", only + "ms-settings:"},
      {"http:no-slashes", only + "http:no-slashes"},
      {"https://", only + "https://"},
      {"mailto:", only + "mailto:"},
      {"example.com", only + "example.com"},
      {"", only},
      {"-https://example.com", "not an address (begins with '-'): -https://example.com"},
      {std::string("https://a\0b", 11), "the address holds a NUL character"},
  };
  for (const auto& c : cases) {
    host.reached.clear();
    const Json r = api.call("open_url", Json::array({c.url}));
    if (c.error.empty()) {
      EXPECT_EQ(r, (Json{{"ok", true}})) << c.url;
      EXPECT_EQ(host.reached, std::vector<std::string>{c.url}) << c.url;
    } else {
      EXPECT_EQ(r, (Json{{"ok", false}, {"error", c.error}})) << c.url;
      EXPECT_TRUE(host.reached.empty()) << c.url;
    }
  }
  // A host's own failure comes back as its description.
  host.answer = "no browser here";
  EXPECT_EQ(api.call("open_url", Json::array({"https://example.com"})),
            (Json{{"ok", false}, {"error", "no browser here"}}));
}

TEST_F(Call, BridgeInProcess) {
  Api api;
  const Json init = api.call("get_init", Json::array());
  std::vector<std::string> keys;
  for (auto it = init.begin(); it != init.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"brand", "app", "version", "email", "website", "subnet", "device_types",
                                            "own_addresses"}));
  // This computer's addresses: in the test's namespace, at least loopback.
  ASSERT_TRUE(init["own_addresses"].is_array());
  EXPECT_NE(std::find(init["own_addresses"].begin(), init["own_addresses"].end(), Json("127.0.0.1")),
            init["own_addresses"].end())
      << dump_compact(init["own_addresses"]);
  ASSERT_EQ(init["device_types"].size(), 29u);
  EXPECT_EQ(init["device_types"][0], "Unknown");
  EXPECT_EQ(init["device_types"][28], "Database (PostgreSQL)");
  // A failing call leaves the bridge usable.
  EXPECT_THROW(api.call("save_asset", Json::array({"AA", "not a map"})), ApiFailure);
  EXPECT_EQ(api.call("save_asset", Json::array({"AA", nullptr})), (Json{{"ok", true}}));
  EXPECT_EQ(api.call("get_asset", Json::array({"AA"}))["status"], "");

  // Two start_scan calls at once start one scan.
  std::atomic<int> started{0}, busy{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      const Json r = api.call("start_scan", Json::array({"127.0.0.0/20", nullptr}));
      if (r["ok"].get<bool>()) {
        ++started;
      } else if (r["error"] == "Skeniranje vec traje") {
        ++busy;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(busy, 5);
  EXPECT_EQ(api.call("stop_scan", Json::array()), (Json{{"ok", true}}));
}

}  // namespace
}  // namespace corvana::app
