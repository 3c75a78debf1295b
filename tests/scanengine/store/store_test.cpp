// The store on real database files in a temporary data directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <regex>
#include <vector>

#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::scanengine::store {
namespace {

using testing_support::read_file;
using testing_support::sqlite;
using testing_support::TempDir;

// Each test gets its own temporary data folder, named through CORVANA_DATA_DIR, and a schema made
// there by init_db. Tests therefore never see one another's rows.
class StoreTest : public ::testing::Test {
 protected:
  // The variable is set before init_db because the data folder is read from it; the StoreStartup
  // tests show data_dir() returning its value as given.
  void SetUp() override {
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    init_db();
  }
  // The raw sqlite helper opens this path to check what the store wrote on disk, apart from the
  // store's own readers.
  std::string db() const { return (dir.path() / DB_FILE).string(); }
  TempDir dir;
};

// Builds a full record whose key is passed apart from its ip, since rows are found by key.
// first_seen and last_seen share one stamp, so a later save's stamp can be told apart.
DeviceRecord device(const std::string& key, const std::string& ip, const std::string& mac, const std::string& seen) {
  DeviceRecord d;
  d.ip = ip;
  d.mac = mac;
  d.hostname = "host-" + ip;
  d.vendor = "Vendor";
  d.ports = {80};
  d.ports_str = "80/HTTP";
  d.details = "title " + ip;
  d.sources = {"scan"};
  d.type = "Server";
  d.confidence = 40;
  d.evidence = {"HTTP"};
  d.key = key;
  d.first_seen = seen;
  d.last_seen = seen;
  return d;
}

TEST_F(StoreTest, SchemaIsWhatAnySqliteReaderSees) {
  // Column id, name, declared type, NOT NULL flag, default, primary-key position.
  EXPECT_EQ(sqlite(db(), "PRAGMA table_info(inventory)"),
            "0|net|TEXT|0||1\n1|key|TEXT|0||2\n2|ip|TEXT|0||0\n3|mac|TEXT|0||0\n4|host|TEXT|0||0\n"
            "5|vendor|TEXT|0||0\n6|type|TEXT|0||0\n7|conf|INTEGER|0||0\n8|first_seen|TEXT|0||0\n"
            "9|last_seen|TEXT|0||0\n10|online|INTEGER|0|1|0\n11|ports|TEXT|0||0\n12|info|TEXT|0||0\n"
            "13|evidence|TEXT|0||0\n");
  // mac is the only key column. Every other column defaults to an empty string, except status,
  // which defaults to 'active', and custom, which defaults to '{}'.
  EXPECT_EQ(sqlite(db(), "PRAGMA table_info(assets)"),
            "0|mac|TEXT|0||1\n1|name|TEXT|0|''|0\n2|owner|TEXT|0|''|0\n3|department|TEXT|0|''|0\n"
            "4|site|TEXT|0|''|0\n5|room|TEXT|0|''|0\n6|rack|TEXT|0|''|0\n7|serial|TEXT|0|''|0\n"
            "8|model|TEXT|0|''|0\n9|warranty_until|TEXT|0|''|0\n10|purchase_date|TEXT|0|''|0\n"
            "11|cost|TEXT|0|''|0\n12|status|TEXT|0|'active'|0\n13|type_override|TEXT|0|''|0\n"
            "14|notes|TEXT|0|''|0\n15|custom|TEXT|0|'{}'|0\n16|updated|TEXT|0|''|0\n");
  EXPECT_EQ(sqlite(db(), "PRAGMA table_info(events)"),
            "0|id|INTEGER|0||1\n1|net|TEXT|0||0\n2|ts|TEXT|0||0\n3|type|TEXT|0||0\n4|severity|TEXT|0||0\n"
            "5|ip|TEXT|0||0\n6|mac|TEXT|0||0\n7|message|TEXT|0||0\n");
  // SQLite keeps a sqlite_sequence table only for AUTOINCREMENT tables, which is why that table
  // appears in the name list below.
  EXPECT_NE(sqlite(db(), "SELECT sql FROM sqlite_master WHERE name = 'events'").find("AUTOINCREMENT"),
            std::string::npos);
  // The list holds ten tables of the store, plus sqlite_sequence, two named indexes, and
  // autoindexes for the non-integer primary or unique keys. That makes eleven tables, the count
  // expected for an empty file further down.
  EXPECT_EQ(sqlite(db(), "SELECT name FROM sqlite_master ORDER BY name"),
            "alert_rules\nalerts\nassets\nevents\ninventory\noutbox\nrun_devices\nruns\nruns_by_net\nruns_by_start\nsettings\n"
            "sqlite_autoindex_alert_rules_1\nsqlite_autoindex_assets_1\nsqlite_autoindex_inventory_1\n"
            "sqlite_autoindex_settings_1\nsqlite_sequence\nwebhooks\n");
  // The library's default rollback journal (no WAL).
  EXPECT_EQ(sqlite(db(), "PRAGMA journal_mode"), "delete\n");
}

// The whole file is compared byte for byte, so a second init_db on a finished schema may not write
// anything at all.
TEST_F(StoreTest, SecondStartLeavesAnExistingDatabaseUnchanged) {
  save_asset("AA", Json{{"name", "x"}});
  const std::string before = read_file(db());
  init_db();
  EXPECT_EQ(read_file(db()), before);
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM assets"), "1\n");
}

// Three kinds of junk are tried: one byte, a short line of text, and 4096 bytes. Each must make
// init_db throw with a message naming the path and "not a database".
TEST(StoreStartup, FileThatIsNotADatabaseFailsAndIsLeftAlone) {
  for (const std::string& content : {std::string("x"), std::string("hello, this is no database\n"),
                                    std::string(4096, 'z')}) {
    TempDir dir;
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    const auto path = dir.path() / DB_FILE;
    // The content is written in binary mode so that the later byte comparison sees exactly what
    // was written.
    std::ofstream(path, std::ios::binary) << content;
    try {
      init_db();
      ADD_FAILURE() << "init_db accepted " << content.size() << " bytes of junk";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
    }
    // The junk file keeps its bytes, and no journal is left beside it after the failed open.
    EXPECT_EQ(read_file(path), content);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
  // An empty file is an empty database.
  TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  std::ofstream(dir.path() / DB_FILE).close();
  EXPECT_NO_THROW(init_db());
  // Eleven tables: the ten of the store and sqlite_sequence.
  EXPECT_EQ(sqlite((dir.path() / DB_FILE).string(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            "11\n");
}

// With the variable unset, get_data_dir falls back to its default. For a normal user that is the
// program's folder; for the superuser it is the home folder.
TEST(StoreStartup, DataDirectoryIsTheWritableProgramFolderWithoutTestFileButHomeForRoot) {
  testing_support::unset_env("CORVANA_DATA_DIR");
  const std::string prog = _app_dir();
  ASSERT_FALSE(prog.empty());
  if (platform::is_superuser()) {
    // Root's data never go to the program's folder (/usr/bin for the package).
    TempDir home;
    // Both variables are pointed at one temporary folder, so either lookup gives the same answer.
    // Their old values are put back afterwards, or they are unset if they were absent.
    const char* const vars[] = {"HOME", "USERPROFILE"};
    std::vector<std::optional<std::string>> saved;
    for (const char* v : vars) saved.push_back(platform::env(v));
    for (const char* v : vars) testing_support::set_env(v, home.str());
    EXPECT_EQ(get_data_dir(), home.str());
    for (size_t i = 0; i < saved.size(); ++i)
      saved[i] ? testing_support::set_env(vars[i], *saved[i]) : testing_support::unset_env(vars[i]);
  } else {
    EXPECT_EQ(get_data_dir(), prog);
  }
  // The probe file written to test whether the folder is writable must not be left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(prog) / WRITE_TEST_FILE));
  TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  // With the variable set, data_dir returns it unchanged, and db_path adds the fixed file name to
  // it.
  EXPECT_EQ(data_dir(), dir.str());
  EXPECT_EQ(db_path(), (dir.path() / "Corvana_data.db").string());
}

#ifndef _WIN32
// A data folder that another user may write, or that belongs to another
// user, is refused before anything is made in it, with the folder and why.
TEST(StoreStartup, ADataFolderThatOtherUsersMayWriteIsRefused) {
  // Each case gives the folder mode, its owner uid and the reason text the error must contain.
  struct Case {
    mode_t mode;
    uid_t owner;
    const char* reason;
  };
  // 0775 lets the group write and 0757 lets others write, both with owner uid 0. 0700 is private
  // but owned by uid 65534.
  const Case cases[] = {{0775, 0, "can be written by other users (mode 0775)"},
                        {0757, 0, "can be written by other users (mode 0757)"},
                        {0700, 65534, "belongs to another user (uid 65534)"}};
  for (const Case& c : cases) {
    TempDir dir;
    ::chmod(dir.path().c_str(), c.mode);
    // The test stops unless this chown succeeds. The chmod before it goes unchecked.
    ASSERT_EQ(::chown(dir.path().c_str(), c.owner, 0), 0);
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    try {
      init_db();
      ADD_FAILURE() << "accepted a data folder of mode " << std::oct << c.mode;
    } catch (const std::exception& e) {
      const std::string what = e.what();
      // rfind from position 0 returns 0 only when the message starts with this prefix.
      EXPECT_EQ(what.rfind("the data folder is refused: the folder '" + dir.str() + "'", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
    // The folder stays empty, so the refusal came before any database or journal was made.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}
#endif

// tm_year counts from 1900, so 124 gives 2024. tm_mon counts from 0, so 4 gives May. Each field is
// zero-padded to make nineteen characters.
TEST(Timestamp, LocalTimeNineteenCharacters) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 4;
  t.tm_mday = 1;
  t.tm_hour = 8;
  t.tm_min = 0;
  t.tm_sec = 5;
  EXPECT_EQ(format_timestamp(t), "2024-05-01 08:00:05");
  // Only the shape of _now() is checked, since its value depends on the clock.
  EXPECT_TRUE(std::regex_match(_now(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << _now();
}

// The second save of key AA:01 replaces ip, host, vendor, type, conf, ports, info, evidence and
// last_seen. The expected JSON keeps mac "aa:01" and first_seen from the first save.
TEST_F(StoreTest, UpsertKeepsFirstSeenAndMacReplacesTheRest) {
  save_inventory("net", {device("AA:01", "10.0.0.1", "aa:01", "2024-01-01 10:00:00")}, {});
  DeviceRecord again = device("AA:01", "10.0.0.9", "AA-01-CHANGED", "2024-02-02 11:00:00");
  again.hostname = "renamed";
  again.vendor = "Other";
  again.type = "Printer";
  again.confidence = 77;
  again.ports_str = "9100/JetDirect";
  again.details = "new";
  again.evidence = {"JetDirect"};
  save_inventory("net", {again}, {});
  const Inventory inv = load_inventory("net");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv.find("AA:01")->to_json(),
            (Json{{"net", "net"},
                  {"key", "AA:01"},
                  {"ip", "10.0.0.9"},
                  {"mac", "aa:01"},
                  {"host", "renamed"},
                  {"vendor", "Other"},
                  {"type", "Printer"},
                  {"conf", 77},
                  {"first_seen", "2024-01-01 10:00:00"},
                  {"last_seen", "2024-02-02 11:00:00"},
                  {"online", 1},
                  {"ports", "9100/JetDirect"},
                  {"info", "new"},
                  {"evidence", "[\"JetDirect\"]"}}));
}

// Each scan saves one record for the case's key. The expected results rank dns over mdns over
// netbios, let a later name from the same source replace the old one, and keep the stored name
// when the hostname is empty.
TEST_F(StoreTest, InventoryKeepsTheBestNameItHasSeen) {
  struct Heard {
    std::string source;  // "" for a name without a names entry (discovery's), "none" for no name
    std::string name;
  };
  struct Case {
    const char* name;
    std::vector<Heard> scans;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"dns then nothing", {{"dns", "pi.lab"}, {"none", ""}}, "pi.lab"},
      {"dns then mdns", {{"dns", "pi.lab"}, {"mdns", "pi.local"}}, "pi.lab"},
      {"dns then netbios", {{"dns", "pi.lab"}, {"netbios", "PI"}}, "pi.lab"},
      {"mdns then netbios", {{"mdns", "pi.local"}, {"netbios", "PI"}}, "pi.local"},
      {"netbios then mdns", {{"netbios", "PI"}, {"mdns", "pi.local"}}, "pi.local"},
      {"mdns then dns", {{"mdns", "pi.local"}, {"dns", "pi.lab"}}, "pi.lab"},
      {"netbios renamed", {{"netbios", "PI"}, {"netbios", "PI2"}}, "PI2"},
      {"dns renamed", {{"dns", "pi.lab"}, {"dns", "box.lab"}}, "box.lab"},
      {"discovery's name replaces as before", {{"mdns", "pi.local"}, {"", "living-room"}}, "living-room"},
  };
  // Every case uses its own key in the same network, so earlier cases cannot affect the name
  // checked.
  int n = 0;
  for (const Case& c : cases) {
    const std::string key = "K" + std::to_string(n++);
    for (const Heard& h : c.scans) {
      DeviceRecord d = device(key, "10.0.0.1", "", "2024-01-01 10:00:00");
      // "none" saves an empty hostname. An empty source saves a hostname with no names entry, as
      // discovery gives it.
      d.hostname = h.source == "none" ? "" : h.name;
      if (h.source != "" && h.source != "none") d.names = {{h.source, h.name}};
      save_inventory("net", {d}, {});
    }
    EXPECT_EQ(load_inventory("net").find(key)->host, c.stored) << c.name;
  }
}

// The missing list marks K1 with online 0 and leaves every other column alone. NOT-STORED is
// ignored rather than made into a row.
TEST_F(StoreTest, OfflineMarksChangeOnlyOnlineAndAnotherSaveBringsItBack) {
  save_inventory("net", {device("K1", "10.0.0.1", "", "2024-01-01 10:00:00"),
                         device("K2", "10.0.0.2", "", "2024-01-01 10:00:00")},
                 {});
  const std::string k1_before = dump_compact(load_inventory("net").find("K1")->to_json());
  save_inventory("net", {device("K2", "10.0.0.2", "", "2024-01-02 10:00:00")}, {"K1", "NOT-STORED"});
  const Inventory inv = load_inventory("net");
  ASSERT_EQ(inv.size(), 2u);  // the unknown missing key made no row
  Json k1 = inv.find("K1")->to_json();
  EXPECT_EQ(k1["online"], 0);
  // online is set back to 1 so that the whole compact dump can be compared with the row as it was
  // before.
  k1["online"] = 1;
  EXPECT_EQ(dump_compact(k1), k1_before);  // last_seen and the rest kept
  save_inventory("net", {device("K1", "10.0.0.1", "", "2024-01-03 10:00:00")}, {});
  // A later save of K1 sets online back to 1 and moves last_seen forward.
  EXPECT_EQ(load_inventory("net").find("K1")->online, 1);
  EXPECT_EQ(load_inventory("net").find("K1")->last_seen, "2024-01-03 10:00:00");
}

// With key M saved twice in one call, ip and last_seen come from the second record, while mac and
// first_seen stay from the first.
TEST_F(StoreTest, SameKeyTwiceInOneSaveEndsWithTheLaterRecord) {
  save_inventory("net", {device("M", "10.0.0.1", "first-mac", "2024-01-01 10:00:00"),
                         device("M", "10.0.0.2", "second-mac", "2024-01-01 10:00:01")},
                 {});
  const Inventory inv = load_inventory("net");
  const InventoryRow* row = inv.find("M");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ip, "10.0.0.2");
  EXPECT_EQ(row->last_seen, "2024-01-01 10:00:01");
  EXPECT_EQ(row->mac, "first-mac");
  EXPECT_EQ(row->first_seen, "2024-01-01 10:00:00");
}

// An empty save leaves the file bytes unchanged.
TEST_F(StoreTest, EmptySaveChangesNothingAndBadRecordStoresNothing) {
  save_inventory("net", {device("A", "10.0.0.1", "", "2024-01-01 10:00:00")}, {});
  const std::string before = read_file(db());
  save_inventory("net", {}, {});
  EXPECT_EQ(read_file(db()), before);
  DeviceRecord keyless = device("B", "10.0.0.2", "", "2024-01-01 10:00:00");
  keyless.key.reset();
  // The keyless record makes the whole save throw. C is not stored, and A's offline mark is not
  // applied either, so the save is all or nothing.
  EXPECT_THROW(save_inventory("net", {device("C", "10.0.0.3", "", "2024-01-01 10:00:00"), keyless}, {"A"}),
               std::exception);
  const Inventory inv = load_inventory("net");
  EXPECT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv.find("A")->online, 1);
}

// Network names are matched exactly: a trailing blank names a second network, with no rows and no
// events.
TEST_F(StoreTest, NetworksThatDifferByABlankAreTwo) {
  save_inventory("192.168.1.0/24", {device("A", "192.168.1.5", "", "2024-01-01 10:00:00")}, {});
  add_event("192.168.1.0/24", "DEVICE_NEW", "INFO", "192.168.1.5", "", "m");
  EXPECT_EQ(load_inventory("192.168.1.0/24").size(), 1u);
  EXPECT_TRUE(load_inventory("192.168.1.0/24 ").empty());
  EXPECT_EQ(get_events("192.168.1.0/24", 200).size(), 1u);
  EXPECT_TRUE(get_events("192.168.1.0/24 ", 200).empty());
  EXPECT_TRUE(load_inventory("never scanned").empty());
}

// Odd i goes to network "a" and even i to "b", with messages numbered 0 to 249.
TEST_F(StoreTest, EventsNewestFirstLimitedAndAcrossNetworks) {
  for (int i = 0; i < 250; ++i)
    add_event(i % 2 ? "a" : "b", "DEVICE_NEW", "INFO", "10.0.0." + std::to_string(i), "", "msg " + std::to_string(i));
  // The 200 newest across all networks are msg 249 down to msg 50, since 249 - 199 = 50, with ids
  // falling strictly.
  const auto all = get_events("", 200);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().message, "msg 249");
  EXPECT_EQ(all.back().message, "msg 50");
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i - 1].id, all[i].id);
  // Network "a" holds only odd numbers, so its newest three begin with 249 and 247.
  const auto a = get_events("a", 3);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].message, "msg 249");
  EXPECT_EQ(a[1].message, "msg 247");
  const Json j = a[0].to_json();
  std::vector<std::string> keys;
  // The keys are collected in iteration order, which pins the order of fields in to_json.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "net", "ts", "type", "severity", "ip", "mac", "message"}));
  EXPECT_EQ(j["ts"].get<std::string>().size(), 19u);
  EXPECT_TRUE(get_events("no such network", 200).empty());
}

TEST_F(StoreTest, EvidenceTextIsOneLineJsonWithLettersKept) {
  DeviceRecord d = device("E", "10.0.0.1", "", "2024-01-01 10:00:00");
  d.evidence = {"Hostname: \xc5\xa0ibenik-nas", "Title \"Login\"", "tab\there"};
  save_inventory("net", {d}, {});
  EXPECT_EQ(sqlite(db(), "SELECT evidence FROM inventory"),
            "[\"Hostname: \xc5\xa0ibenik-nas\", \"Title \\\"Login\\\"\", \"tab\\there\"]\n");
  EXPECT_EQ(Json::parse(*load_inventory("net").find("E")->evidence), Json(d.evidence));
  d.evidence = {};
  save_inventory("net", {d}, {});
  // An empty evidence list is stored as "[]", not as an empty string or NULL.
  EXPECT_EQ(sqlite(db(), "SELECT evidence FROM inventory"), "[]\n");
}

// The unknown field "ignored" is dropped. Fields not given become empty strings, status included,
// rather than the column default 'active'; custom becomes "{}".
TEST_F(StoreTest, AssetSaveIsAFullReplacement) {
  ASSERT_TRUE(save_asset("AA:BB:CC:00:00:01", Json{{"name", "Kamera ulaz"}, {"ignored", "x"}}));
  auto a = get_asset("AA:BB:CC:00:00:01");
  ASSERT_TRUE(a);
  Json j = a->to_json();
  EXPECT_EQ(j["updated"].get<std::string>().size(), 19u);
  j.erase("updated");
  EXPECT_EQ(j, (Json{{"mac", "AA:BB:CC:00:00:01"}, {"name", "Kamera ulaz"}, {"owner", ""}, {"department", ""},
                     {"site", ""}, {"room", ""}, {"rack", ""}, {"serial", ""}, {"model", ""},
                     {"warranty_until", ""}, {"purchase_date", ""}, {"cost", ""}, {"status", ""},
                     {"type_override", ""}, {"notes", ""}, {"custom", "{}"}}));
  // Saving only owner blanks name again, and the asset stays a single row.
  ASSERT_TRUE(save_asset("AA:BB:CC:00:00:01", Json{{"owner", "IT"}}));
  a = get_asset("AA:BB:CC:00:00:01");
  EXPECT_EQ(a->name, "");
  EXPECT_EQ(a->owner, "IT");
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM assets"), "1\n");
}

// MACs are taken exactly as given: case matters and separators are not rewritten. An empty MAC is
// refused with false.
TEST_F(StoreTest, AssetMacIsTakenExactly) {
  EXPECT_FALSE(save_asset("", Json{{"name", "x"}}));
  EXPECT_FALSE(get_asset(""));
  ASSERT_TRUE(save_asset("aa:bb", Json{{"name", "lower"}}));
  ASSERT_TRUE(save_asset("AA:BB", Json{{"name", "upper"}}));
  EXPECT_EQ(get_asset("aa:bb")->name, "lower");
  EXPECT_EQ(get_asset("AA:BB")->name, "upper");
  EXPECT_FALSE(get_asset("AA-BB"));
  const Assets all = all_assets();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.begin()->first, "aa:bb");
  // A JSON array instead of an object makes the save throw, and the stored asset is left as it
  // was.
  EXPECT_THROW(save_asset("AA:BB", Json::array({1})), std::exception);
  EXPECT_EQ(get_asset("AA:BB")->name, "upper");
}

// Null, false, zero, empty strings and empty containers all give "". true gives "True", whole
// floats lose their ".0", 1e-7 prints as "1e-07", and arrays are printed as JSON with ", " between
// items.
TEST(AssetText, FieldValuesBecomeTexts) {
  const struct {
    Json in;
    std::string out;
  } cases[] = {
      {nullptr, ""},       {false, ""},       {0, ""},           {0.0, ""},         {"", ""},
      {Json::array(), ""}, {Json::object(), ""}, {"tekst", "tekst"}, {true, "True"}, {1500, "1500"},
      {-42, "-42"},        {1500.0, "1500"},  {0.1, "0.1"},      {-2.5, "-2.5"},    {1e-7, "1e-07"},
      {Json::array({"a", 1}), "[\"a\", 1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(field_text(c.in), c.out) << c.in.dump();
  // custom_text turns null, numbers and empty objects into "{}". Objects are printed with ": " and
  // ", ", raw UTF-8 letters are kept, and quotes and backslashes are escaped.
  EXPECT_EQ(custom_text(nullptr), "{}");
  EXPECT_EQ(custom_text(0), "{}");
  EXPECT_EQ(custom_text(Json::object()), "{}");
  EXPECT_EQ(custom_text(Json{{"zgrada", "\xc4\x8c" "akovec"}, {"kat", 2}, {"q", "\"x\\"}}),
            "{\"zgrada\": \"\xc4\x8c" "akovec\", \"kat\": 2, \"q\": \"\\\"x\\\\\"}");
}

// A cost of 0 goes through field_text and is stored empty, while a null custom is stored as "{}".
TEST_F(StoreTest, AssetCostAndCustomAsStored) {
  ASSERT_TRUE(save_asset("M1", Json{{"cost", 0}, {"custom", {{"zgrada", "\xc4\x8c" "akovec"}}}}));
  ASSERT_TRUE(save_asset("M2", Json{{"cost", 1500}, {"custom", nullptr}}));
  EXPECT_EQ(sqlite(db(), "SELECT mac, cost, custom FROM assets ORDER BY mac"),
            "M1||{\"zgrada\": \"\xc4\x8c" "akovec\"}\nM2|1500|{}\n");
  EXPECT_EQ(get_asset("M1")->custom, "{\"zgrada\": \"\xc4\x8c" "akovec\"}");
}

// Rows are written with the raw sqlite tool. Columns set to NULL read back as JSON null, while the
// omitted status takes its default 'active'.
TEST_F(StoreTest, NullColumnsReadBackAsNull) {
  sqlite(db(), "INSERT INTO assets (mac, name, custom) VALUES ('N', NULL, NULL)");
  sqlite(db(), "INSERT INTO inventory (net, key) VALUES ('net', 'K')");
  const Json a = get_asset("N")->to_json();
  EXPECT_TRUE(a["name"].is_null());
  EXPECT_TRUE(a["custom"].is_null());
  EXPECT_EQ(a["status"], "active");
  const Inventory inv = load_inventory("net");
  const InventoryRow* row = inv.find("K");
  ASSERT_TRUE(row);
  // An inventory row inserted with only net and key reads back with ip unset and online at its
  // column default of 1.
  EXPECT_FALSE(row->ip);
  EXPECT_EQ(row->online, 1);
}

// The data folder does not exist, so there is no database. Readers give empty results, add_event
// does not throw, and the other writers and init_db throw.
TEST(StoreMissing, ReadersGiveNothingWritersFailWithoutADatabase) {
  TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str() + "/no-such-folder");
  EXPECT_TRUE(load_inventory("net").empty());
  EXPECT_TRUE(get_events("", 200).empty());
  EXPECT_TRUE(all_assets().empty());
  EXPECT_FALSE(get_asset("AA"));
  EXPECT_NO_THROW(add_event("net", "DEVICE_NEW", "INFO", "", "", "m"));
  EXPECT_FALSE(save_asset("", Json::object()));  // the empty MAC is refused before any database
  EXPECT_THROW(save_asset("AA", Json::object()), std::exception);
  EXPECT_THROW(save_inventory("net", {}, {}), std::exception);
  EXPECT_THROW(init_db(), std::exception);
}

// With inventory replaced by a two-column table, reading gives an empty inventory and saving
// throws. The row already there stays the only one.
TEST_F(StoreTest, TableOfAnotherLayoutMakesOperationsFailAsFailures) {
  sqlite(db(), "DROP TABLE inventory; CREATE TABLE inventory (net TEXT, key TEXT, PRIMARY KEY (net, key));"
               "INSERT INTO inventory VALUES ('net', 'K');");
  EXPECT_TRUE(load_inventory("net").empty());
  EXPECT_THROW(save_inventory("net", {device("K2", "10.0.0.1", "", "2024-01-01 10:00:00")}, {}), std::exception);
  EXPECT_EQ(sqlite(db(), "SELECT count(*) FROM inventory"), "1\n");
}

}  // namespace
}  // namespace corvana::scanengine::store
