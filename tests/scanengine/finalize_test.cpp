// Finalisation and the inventory view on hand-made scan results, against a
// real database in a temporary data directory.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "scanengine/engine.hpp"
#include "scanengine/inventory_entry.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::sqlite;
using testing_support::TempDir;

// Each test gets its own temporary data directory and a fresh engine. _finalize is called directly
// with hand-built records, so no network is scanned.
class Finalize : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is set before the engine is made, so its store opens the database inside dir.
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    engine = std::make_unique<ScanEngine>();
  }

  // Builds a minimal record with confidence 50, source scan, evidence HTTP and the given type.
  // Tests change fields on the shared pointer before or after finalising.
  static ScanEngine::RecordPtr rec(const std::string& ip, const std::string& mac, const std::string& type = "Server") {
    auto r = std::make_shared<DeviceRecord>();
    r->ip = ip;
    r->mac = mac;
    r->type = type;
    r->confidence = 50;
    r->sources = {"scan"};
    r->evidence = {"HTTP"};
    return r;
  }
  // One finalisation of these records on `net`.
  void scan(const std::vector<ScanEngine::RecordPtr>& records, const std::string& net = "10.0.0.0/24") {
    // Records are indexed by ip, so two records with the same address keep only the last one.
    ScanEngine::ByIp by_ip;
    for (const auto& r : records) by_ip[r->ip] = r;
    // Without a coverage argument this counts as a whole scan: every stored device missing from
    // the records is reported offline.
    engine->_finalize(net, by_ip);
  }
  // The events since the last call, oldest first, as "TYPE|SEVERITY|ip|mac|message".
  std::vector<std::string> new_events() {
    std::vector<std::string> out;
    // Events come newest first. Stopping at the first id already seen and inserting at the front
    // leaves only the new events, oldest first.
    for (const auto& e : store::get_events("", 100000)) {
      if (e.id <= last_event_) break;
      out.insert(out.begin(), *e.type + "|" + *e.severity + "|" + *e.ip + "|" + *e.mac + "|" + *e.message);
    }
    // Remembers the newest id overall, so the next call starts after it even when this call found
    // nothing new.
    const auto newest = store::get_events("", 1);
    if (!newest.empty()) last_event_ = newest[0].id;
    return out;
  }

  TempDir dir;
  std::unique_ptr<ScanEngine> engine;
  int64_t last_event_ = 0;
};

using Events = std::vector<std::string>;

TEST_F(Finalize, FirstScanSecondScanAndAMovedDevice) {
  auto printer = rec("10.0.0.10", "AA:00:00:00:00:10", "Printer");
  auto nas = rec("10.0.0.20", "aa:00:00:00:00:20", "NAS");
  scan({printer, nas});
  // Both devices are new. Each event carries the MAC as it was scanned, in its original case.
  EXPECT_EQ(new_events(), (Events{"DEVICE_NEW|INFO|10.0.0.10|AA:00:00:00:00:10|Novi uredaj: 10.0.0.10 Printer",
                                  "DEVICE_NEW|INFO|10.0.0.20|aa:00:00:00:00:20|Novi uredaj: 10.0.0.20 NAS"}));
  // The inventory key is the MAC in upper case, even when the record's MAC is lower case; the
  // finalisation writes it back onto the record.
  EXPECT_EQ(nas->key, "AA:00:00:00:00:20");
  ASSERT_TRUE(nas->first_seen);
  // On first sight, first_seen and last_seen are the same timestamp.
  EXPECT_EQ(nas->first_seen, nas->last_seen);
  EXPECT_FALSE(nas->asset_name);
  const std::string first = *nas->first_seen;

  // Waits over a second so that the next last_seen can differ from the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto printer2 = rec("10.0.0.10", "AA:00:00:00:00:10", "Printer");
  auto nas2 = rec("10.0.0.21", "aa:00:00:00:00:20", "NAS");
  scan({printer2, nas2});
  // The same key at a new address gives one IP_CHANGED event of severity MEDIUM, naming the old
  // and the new address. The printer, which did not change, gives no event.
  EXPECT_EQ(new_events(),
            (Events{"IP_CHANGED|MEDIUM|10.0.0.21|aa:00:00:00:00:20|IP promijenjen: 10.0.0.20 -> 10.0.0.21"}));
  // first_seen is taken from the stored row, while last_seen is refreshed.
  EXPECT_EQ(nas2->first_seen, first);
  EXPECT_NE(nas2->last_seen, first);
  // inventory sorts by address, so the entry at .21 comes after the one at .10.
  const auto inv = engine->inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), 2u);
  EXPECT_EQ(inv[1].ip, "10.0.0.21");
  EXPECT_EQ(inv[1].first_seen, first);
  EXPECT_TRUE(inv[1].online);
}

TEST_F(Finalize, DevicesWithoutMacAndDevicesThatGainOne) {
  // Without a MAC, the key is the IP address.
  scan({rec("10.0.0.30", ""), rec("10.0.0.40", "")});
  new_events();
  // The MAC-less device at another address is another device; the other one now shows a MAC.
  scan({rec("10.0.0.31", ""), rec("10.0.0.40", "BA:00:00:00:00:40")});
  EXPECT_EQ(new_events(), (Events{"DEVICE_NEW|INFO|10.0.0.31||Novi uredaj: 10.0.0.31 Server",
                                  "DEVICE_NEW|INFO|10.0.0.40|BA:00:00:00:00:40|Novi uredaj: 10.0.0.40 Server",
                                  "DEVICE_OFFLINE|MEDIUM|10.0.0.30||Nestao: 10.0.0.30 Server",
                                  "DEVICE_OFFLINE|MEDIUM|10.0.0.40||Nestao: 10.0.0.40 Server"}));
  const auto inv = engine->inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), 4u);
  std::map<std::string, bool> online;
  for (const auto& e : inv) online[e.key] = e.online;
  // The old rows stay, marked offline, next to the new ones.
  EXPECT_EQ(online, (std::map<std::string, bool>{
                        {"10.0.0.30", false}, {"10.0.0.31", true}, {"10.0.0.40", false}, {"BA:00:00:00:00:40", true}}));
}

TEST_F(Finalize, AGoneDeviceGivesOneOfflineEventPerScanAndKeepsItsLastSighting) {
  scan({rec("10.0.0.50", "CC:00:00:00:00:50", "UPS"), rec("10.0.0.51", "CC:00:00:00:00:51")});
  new_events();
  // Keeps the stored last sighting, to compare once the device has been missing from several
  // scans.
  const std::string seen = *store::load_inventory("10.0.0.0/24").find("CC:00:00:00:00:50")->last_seen;
  for (int i = 0; i < 3; ++i) {
    scan({rec("10.0.0.51", "CC:00:00:00:00:51")});
    // A device missing from several scans gives one DEVICE_OFFLINE per scan, not only on the
    // first.
    EXPECT_EQ(new_events(), (Events{"DEVICE_OFFLINE|MEDIUM|10.0.0.50|CC:00:00:00:00:50|Nestao: 10.0.0.50 UPS"}));
  }
  const store::Inventory inv = store::load_inventory("10.0.0.0/24");
  EXPECT_EQ(inv.find("CC:00:00:00:00:50")->online, 0);
  // An offline row keeps the last time the device was seen, not the time of the scan that missed
  // it.
  EXPECT_EQ(inv.find("CC:00:00:00:00:50")->last_seen, seen);
  // A scan that finds nothing marks the rest offline too.
  scan({});
  EXPECT_EQ(new_events(), (Events{"DEVICE_OFFLINE|MEDIUM|10.0.0.50|CC:00:00:00:00:50|Nestao: 10.0.0.50 UPS",
                                  "DEVICE_OFFLINE|MEDIUM|10.0.0.51|CC:00:00:00:00:51|Nestao: 10.0.0.51 Server"}));
}

TEST_F(Finalize, AssetOverrideAndNameApplyToTheExactMacOnly) {
  // Assets are matched on the exact MAC text. The first asset's MAC equals the record's, while the
  // second differs only in case and so does not apply.
  ASSERT_TRUE(store::save_asset("DA:00:00:00:00:01", Json{{"name", "Stampac 2. kat"}, {"type_override", "Printer"}}));
  ASSERT_TRUE(store::save_asset("da:00:00:00:00:02", Json{{"type_override", "Printer"}}));
  auto exact = rec("10.0.0.61", "DA:00:00:00:00:01", "Unknown");
  auto other_case = rec("10.0.0.62", "DA:00:00:00:00:02", "Unknown");
  scan({exact, other_case});
  // type_override replaces the classifier's type. The event and the stored row also carry the
  // overridden type.
  EXPECT_EQ(exact->type, "Printer");
  EXPECT_EQ(exact->asset_name, "Stampac 2. kat");
  EXPECT_EQ(other_case->type, "Unknown");
  EXPECT_FALSE(other_case->asset_name);
  EXPECT_EQ(new_events(),
            (Events{"DEVICE_NEW|INFO|10.0.0.61|DA:00:00:00:00:01|Novi uredaj: 10.0.0.61 Printer",
                    "DEVICE_NEW|INFO|10.0.0.62|DA:00:00:00:00:02|Novi uredaj: 10.0.0.62 Unknown"}));
  EXPECT_EQ(*store::load_inventory("10.0.0.0/24").find("DA:00:00:00:00:01")->type, "Printer");
  // The record's JSON carries the new fields in order.
  const Json j = exact->to_json();
  std::vector<std::string> tail;
  for (auto it = j.begin(); it != j.end(); ++it) tail.push_back(it.key());
  // Keeps only the last eight keys, so fields earlier in the object do not affect the check.
  tail.erase(tail.begin(), tail.end() - 8);
  EXPECT_EQ(tail, (std::vector<std::string>{"key", "first_seen", "last_seen", "asset_name", "private_mac",
                                            "evidence_codes", "details_codes", "rtt_ms"}));
  // DA:... is locally administered: the mark says so.
  EXPECT_EQ(j["private_mac"], true);
}

TEST_F(Finalize, OneMacAtTwoAddressesIsComparedWithTheStoredRowTwice) {
  // One MAC at two addresses in one scan: each record is compared with the stored row, so there
  // are two events. Only one row is kept, and it ends with 10.0.0.72.
  scan({rec("10.0.0.71", "EE:00:00:00:00:01"), rec("10.0.0.72", "EE:00:00:00:00:01")});
  EXPECT_EQ(new_events().size(), 2u);
  const store::Inventory inv = store::load_inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv.find("EE:00:00:00:00:01")->ip, "10.0.0.72");
}

TEST_F(Finalize, MacsThatNameNoOneDeviceAreNoKey) {
  struct Case {
    std::string ip, mac, key;
  };
  // The first five MACs, in either separator form, name no single device, so those records fall
  // back to their IP as key. The all-zero MAC at two addresses therefore gives two rows, and the
  // ordinary MAC is keyed in upper case.
  const std::vector<Case> cases = {
      {"10.0.0.81", "00:00:00:00:00:00", "10.0.0.81"}, {"10.0.0.82", "00:00:00:00:00:00", "10.0.0.82"},
      {"10.0.0.83", "ff:ff:ff:ff:ff:ff", "10.0.0.83"}, {"10.0.0.84", "01:00:5e:00:00:fb", "10.0.0.84"},
      {"10.0.0.85", "33-33-00-00-00-01", "10.0.0.85"}, {"10.0.0.86", "c0:56:e3:00:00:86", "C0:56:E3:00:00:86"},
  };
  std::vector<ScanEngine::RecordPtr> records;
  for (const auto& c : cases) records.push_back(rec(c.ip, c.mac));
  scan(records);
  const store::Inventory inv = store::load_inventory("10.0.0.0/24");
  // There is one row per case, since no two cases share a key.
  EXPECT_EQ(inv.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(records[i]->key, cases[i].key) << cases[i].mac;
    const store::InventoryRow* row = inv.find(cases[i].key);
    ASSERT_TRUE(row) << cases[i].key;
    EXPECT_EQ(row->ip, cases[i].ip);
  }
}

TEST_F(Finalize, RecordsFromOutsideTheRangeAreNeitherStoredNorCompared) {
  scan({rec("10.0.0.91", "EE:00:00:00:00:91", "IP Camera")});
  new_events();
  // A sender outside the range that claims the stored device's MAC, and one
  // that is new: shown with the scan, but no device of this network.
  auto distant = rec("10.9.9.9", "EE:00:00:00:00:91", "IP Camera");
  // outside_range marks records that are shown with the scan but left out of storage and of the
  // comparison with stored rows.
  distant->outside_range = true;
  auto other = rec("10.9.9.10", "", "IP Camera");
  other->outside_range = true;
  scan({distant, other});
  // The stored camera is reported offline: a distant sender that claims its MAC does not count as
  // a sighting.
  EXPECT_EQ(new_events(), (Events{"DEVICE_OFFLINE|MEDIUM|10.0.0.91|EE:00:00:00:00:91|Nestao: 10.0.0.91 IP Camera"}));
  const store::Inventory inv = store::load_inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv.find("EE:00:00:00:00:91")->ip, "10.0.0.91");
  EXPECT_EQ(inv.find("EE:00:00:00:00:91")->online, 0);
  // Records from outside the range get neither a key nor timestamps.
  EXPECT_FALSE(distant->key);
  EXPECT_FALSE(other->last_seen);
  // Nothing of them is left behind to go offline later.
  scan({});
  EXPECT_EQ(new_events(), (Events{"DEVICE_OFFLINE|MEDIUM|10.0.0.91|EE:00:00:00:00:91|Nestao: 10.0.0.91 IP Camera"}));
}

TEST_F(Finalize, APartialScanReportsOnlyWhatItReachedAndKeepsVerdictsItDidNotRecheck) {
  auto cam = rec("10.0.0.101", "AC:00:00:00:01:01", "IP Camera");
  cam->confidence = 90;
  cam->details = "ONVIF Front Door";
  cam->evidence = {"ONVIF answer", "Hikvision OUI"};
  scan({cam, rec("10.0.0.102", "AC:00:00:00:01:02"), rec("10.0.0.103", "AC:00:00:00:01:03"),
        rec("10.0.0.104", "AC:00:00:00:01:04")});
  new_events();
  const std::string before = store::load_inventory("10.0.0.0/24").find("AC:00:00:00:01:04")->to_json().dump();

  // Stopped after three addresses: .102 checked and silent, .104 never reached;
  // the camera was reached, but its discovery window was cut short.
  ScanCoverage stopped;
  stopped.stopped = true;
  stopped.scanned = 3;
  stopped.total = 254;
  // With discovery cut short, a reached device whose new verdict is weaker keeps its stored type,
  // confidence, details and evidence, and is marked not_rechecked.
  stopped.discovery_cut = true;
  // Entries marked true were checked, and the one marked false was never reached.
  stopped.checked = std::unordered_map<uint32_t, bool>{
      {0x0A000065, true}, {0x0A000066, true}, {0x0A000067, true}, {0x0A000068, false}};
  auto cam2 = rec("10.0.0.101", "AC:00:00:00:01:01", "Unknown");
  cam2->confidence = 0;
  auto new_one = rec("10.0.0.105", "AC:00:00:00:01:05", "Printer");
  ScanEngine::ByIp by_ip{{cam2->ip, cam2}, {"10.0.0.103", rec("10.0.0.103", "AC:00:00:00:01:03")}, {new_one->ip, new_one}};
  engine->_finalize("10.0.0.0/24", by_ip, stopped);
  // Only the checked, silent address goes offline. The stop is logged as SCAN_STOPPED, with empty
  // ip and mac and with the scanned and total counts.
  EXPECT_EQ(new_events(), (Events{"DEVICE_NEW|INFO|10.0.0.105|AC:00:00:00:01:05|Novi uredaj: 10.0.0.105 Printer",
                                  "DEVICE_OFFLINE|MEDIUM|10.0.0.102|AC:00:00:00:01:02|Nestao: 10.0.0.102 Server",
                                  "SCAN_STOPPED|INFO|||Skeniranje zaustavljeno: provjereno 3 od 254 adresa"}));
  EXPECT_TRUE(cam2->not_rechecked);
  EXPECT_FALSE(new_one->not_rechecked);  // nothing stored to keep
  EXPECT_EQ(cam2->type, "IP Camera");
  const store::Inventory inv = store::load_inventory("10.0.0.0/24");
  const store::InventoryRow& row = *inv.find("AC:00:00:00:01:01");
  EXPECT_EQ(row.type, "IP Camera");
  // The stored row keeps the earlier confidence, details and evidence, and online becomes 1
  // because the device was reached.
  EXPECT_EQ(row.conf, 90);
  EXPECT_EQ(row.info, "ONVIF Front Door");
  // Evidence is stored as JSON text, with ", " between the items.
  EXPECT_EQ(row.evidence, "[\"ONVIF answer\", \"Hikvision OUI\"]");
  EXPECT_EQ(row.online, 1);
  EXPECT_EQ(inv.find("AC:00:00:00:01:04")->to_json().dump(), before);  // not reached: untouched

  // A record build the stop cut short keeps its verdict even where discovery ended.
  ScanCoverage cut;
  // cut_builds lists addresses whose record build the stop interrupted. discovery_cut stays false
  // here, so only those addresses keep their stored verdict.
  cut.cut_builds = {"10.0.0.103"};
  auto printer = rec("10.0.0.103", "AC:00:00:00:01:03", "Unknown");
  auto other = rec("10.0.0.101", "AC:00:00:00:01:01", "NVR");
  ScanEngine::ByIp second{{printer->ip, printer}, {other->ip, other}};
  engine->_finalize("10.0.0.0/24", second, cut);
  EXPECT_TRUE(printer->not_rechecked);
  // The printer record takes the stored type, Server, from the first finalisation. The address not
  // in cut_builds keeps its new type, NVR.
  EXPECT_EQ(printer->type, "Server");
  EXPECT_FALSE(other->not_rechecked);
  EXPECT_EQ(other->type, "NVR");
}

TEST_F(Finalize, InventoryViewJoinsAssetsAndSortsByAddress) {
  ASSERT_TRUE(store::save_asset("FA:00:00:00:00:02", Json{{"name", "Ured"}, {"owner", "Ana"}, {"site", "HQ"},
                                                          {"rack", "R2"}, {"status", "active"},
                                                          {"warranty_until", "2027-01-01"}}));
  // An asset whose fields are all empty still counts as present.
  ASSERT_TRUE(store::save_asset("FA:00:00:00:00:03", Json::object()));
  scan({rec("10.0.0.10", "FA:00:00:00:00:01"), rec("10.0.0.2", "FA:00:00:00:00:02"),
        rec("9.1.1.1", "FA:00:00:00:00:03"), rec("fe80::1", "")});
  const auto inv = engine->inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), 4u);
  // Dotted IPv4 addresses sort by their numbers, so 9.x comes before 10.x and .2 before .10. Text
  // that is not IPv4 sorts last.
  EXPECT_EQ(inv[0].ip, "9.1.1.1");
  EXPECT_EQ(inv[1].ip, "10.0.0.2");
  EXPECT_EQ(inv[2].ip, "10.0.0.10");
  EXPECT_EQ(inv[3].ip, "fe80::1");
  EXPECT_TRUE(inv[0].has_asset);  // an asset with every field empty
  EXPECT_EQ(inv[0].location, "");
  // location joins site and rack with " / ".
  EXPECT_EQ(inv[1].location, "HQ / R2");
  EXPECT_EQ(inv[1].asset_name, "Ured");
  EXPECT_FALSE(inv[2].has_asset);
  EXPECT_EQ(inv[2].status, "");
  const Json j = inv[1].to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The entry's JSON keys come in a fixed order, which the web pages and scripts can rely on.
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "ip", "mac", "hostname", "vendor", "type", "confidence", "online",
                                            "ports_str", "details", "evidence", "first_seen", "last_seen",
                                            "asset_name", "owner", "site", "location", "status", "warranty_until",
                                            "has_asset", "vendor_registry", "private_mac", "evidence_codes",
                                            "details_codes"}));
  EXPECT_EQ(j["evidence"], Json::array({"HTTP"}));

  const auto detail = engine->device_detail("10.0.0.0/24", "FA:00:00:00:00:02");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->to_json()["asset"]["owner"], "Ana");
  // 25 keys: the entry's 24 plus the nested asset object.
  EXPECT_EQ(detail->to_json().size(), 25u);
  // The MAC lookup is case-sensitive, yet the IPv6 key is still found when given in upper case.
  // Without an asset, "asset" is an empty object.
  EXPECT_FALSE(engine->device_detail("10.0.0.0/24", "fa:00:00:00:00:02"));
  EXPECT_TRUE(engine->device_detail("10.0.0.0/24", "FE80::1"));
  EXPECT_EQ(engine->device_detail("10.0.0.0/24", "FE80::1")->to_json()["asset"], Json::object());
  // An unknown network gives an empty list.
  EXPECT_TRUE(engine->inventory("never").empty());
}

TEST(InventoryView, EntryFromRowTypeOverrideAndBadEvidence) {
  store::InventoryRow row;
  row.key = "K";
  row.ip = "10.0.0.1";
  row.type = "Server";
  // Any nonzero value of online counts as online.
  row.online = 5;
  // Evidence text that is not valid JSON, or that is missing, gives an empty list.
  row.evidence = "not json";
  store::AssetRecord asset;
  // An empty type_override leaves the stored type in place.
  asset.type_override = "";
  EXPECT_EQ(make_entry(row, &asset).type, "Server");
  asset.type_override = "NAS";
  EXPECT_EQ(make_entry(row, &asset).type, "NAS");
  EXPECT_TRUE(make_entry(row, nullptr).online);
  EXPECT_TRUE(make_entry(row, nullptr).evidence.empty());
  row.evidence.reset();
  EXPECT_TRUE(make_entry(row, nullptr).evidence.empty());
  row.online = 0;
  EXPECT_FALSE(make_entry(row, nullptr).online);

  const struct {
    std::string ip;
    std::vector<uint64_t> key;
  } keys[] = {{"192.168.1.9", {192, 168, 1, 9}}, {"", {999}}, {"fe80::1", {999}}, {"10.x.0.1", {10, 0, 1}},
              {"host", {999}}};
  for (const auto& k : keys) EXPECT_EQ(ip_sort_key(k.ip), k.key) << k.ip;
  std::vector<InventoryEntry> entries(4);
  entries[0].ip = "10.0.0.1";
  entries[0].key = "a";
  entries[1].ip = "10.0.0";
  entries[2].ip = "10.0.0.1";
  entries[2].key = "b";
  entries[3].ip = "9.255.255.255";
  sort_by_address(entries);
  EXPECT_EQ(entries[0].ip, "9.255.255.255");
  EXPECT_EQ(entries[1].ip, "10.0.0");  // a prefix sorts first
  EXPECT_EQ(entries[2].key, "a");      // stable
  EXPECT_EQ(entries[3].key, "b");
}

TEST_F(Finalize, InventoryViewOfTablesWithoutKeysOrOfAnotherAssetLayout) {
  // Tables made by another program: no primary keys, a key and an asset twice.
  const std::string cols =
      "net TEXT, key TEXT, ip TEXT, mac TEXT, host TEXT, vendor TEXT, type TEXT, conf INTEGER, first_seen TEXT, "
      "last_seen TEXT, online INTEGER, ports TEXT, info TEXT, evidence TEXT";
  // Replaces both tables with plain ones that have no primary keys, then inserts key K1 twice and
  // asset M2 twice.
  sqlite(store::db_path(),
         "DROP TABLE inventory; CREATE TABLE inventory (" + cols + ");"
         "INSERT INTO inventory VALUES ('n', 'K1', '10.0.0.1', 'M1', '', '', 'Server', 1, '', '', 1, '', '', '[]');"
         "INSERT INTO inventory VALUES ('n', 'K2', '10.0.0.2', 'M2', '', '', 'Server', 1, '', '', 1, '', '', '[]');"
         "INSERT INTO inventory VALUES ('n', 'K1', '10.0.0.3', 'M1', '', '', 'Router', 1, '', '', 1, '', '', '[]');"
         "DROP TABLE assets; CREATE TABLE assets (mac TEXT, name TEXT, owner TEXT, department TEXT, site TEXT, "
         "room TEXT, rack TEXT, serial TEXT, model TEXT, warranty_until TEXT, purchase_date TEXT, cost TEXT, "
         "status TEXT, type_override TEXT, notes TEXT, custom TEXT, updated TEXT);"
         "INSERT INTO assets (mac, name) VALUES ('M2', 'prvi'); INSERT INTO assets (mac, name) VALUES ('M2', 'drugi');");
  // Duplicates are settled as the rows are read: for each key and each asset MAC, the later row is
  // the one shown.
  auto inv = engine->inventory("n");
  ASSERT_EQ(inv.size(), 2u);
  EXPECT_EQ(inv[0].ip, "10.0.0.2");  // the later K1 row replaced the earlier one
  EXPECT_EQ(inv[0].asset_name, "drugi");
  EXPECT_EQ(inv[1].ip, "10.0.0.3");
  EXPECT_EQ(inv[1].type, "Router");
  EXPECT_FALSE(inv[1].has_asset);

  // An asset table the view cannot read: the rows are still shown, without assets.
  sqlite(store::db_path(), "DROP TABLE assets; CREATE TABLE assets (mac TEXT, name TEXT);"
                           "INSERT INTO assets VALUES ('M2', 'x');");
  inv = engine->inventory("n");
  ASSERT_EQ(inv.size(), 2u);
  EXPECT_FALSE(inv[0].has_asset);
  EXPECT_EQ(inv[0].asset_name, "");
}

// The registry's holder is looked up from the MAC when the view is made, only
// where the stored vendor is empty, and comes last in the entry and the detail.
TEST_F(Finalize, InventoryViewNamesTheRegistryHolderWhereVendorIsEmpty) {
  struct Case {
    const char* ip;
    const char* mac;
    const char* vendor;           // stored
    const char* vendor_registry;  // shown
  };
  // The cases are in address order, so the inventory's order matches the array.
  const Case cases[] = {
      {"10.0.0.1", "F4:F5:D8:12:34:56", "", "Google, Inc."},             // in the registry only
      {"10.0.0.2", "f4-f5-d8-12-34-57", "", "Google, Inc."},             // either form of MAC
      {"10.0.0.3", "20:85:93:B1:23:45", "", "IOG Products LLC"},         // an MA-M block
      {"10.0.0.4", "B8:27:EB:00:00:01", "Raspberry Pi", ""},             // the table's name stays alone
      {"10.0.0.5", "F4:F5:D8:00:00:09", "Named elsewhere", ""},          // a stored vendor wins
      {"10.0.0.6", "DA:A1:19:00:00:01", "", ""},                         // a private MAC has no holder
      {"10.0.0.7", "", "", ""},                                          // no MAC
  };
  std::vector<ScanEngine::RecordPtr> records;
  for (const Case& c : cases) {
    auto r = rec(c.ip, c.mac);
    r->vendor = c.vendor;
    records.push_back(r);
  }
  scan(records);
  const auto inv = engine->inventory("10.0.0.0/24");
  ASSERT_EQ(inv.size(), std::size(cases));
  for (size_t i = 0; i < inv.size(); ++i) {
    EXPECT_EQ(inv[i].vendor, cases[i].vendor) << cases[i].ip;
    EXPECT_EQ(inv[i].vendor_registry, cases[i].vendor_registry) << cases[i].ip;
    const Json j = inv[i].to_json();
    // Every entry has 24 keys, and vendor_registry sits fourth from the end whatever its value.
    EXPECT_EQ(j.size(), 24u);
    EXPECT_EQ(j.items().begin().key(), "key");
    EXPECT_EQ(std::prev(j.end(), 4).key(), "vendor_registry");
    EXPECT_EQ(std::prev(j.end(), 4).value(), cases[i].vendor_registry) << cases[i].ip;
  }
  // entries_json_text writes the same fields, so the registry holder also shows in the text form.
  const Json texts = Json::parse(entries_json_text(inv));
  EXPECT_EQ(texts[0]["vendor_registry"], "Google, Inc.");

  const auto detail = engine->device_detail("10.0.0.0/24", inv[0].key);
  ASSERT_TRUE(detail);
  const Json d = detail->to_json();
  std::vector<std::string> tail;
  for (auto it = d.begin(); it != d.end(); ++it) tail.push_back(it.key());
  ASSERT_EQ(tail.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(tail.end() - 6, tail.end()),
            (std::vector<std::string>{"has_asset", "asset", "vendor_registry", "private_mac", "evidence_codes",
                                      "details_codes"}));
  EXPECT_EQ(d["vendor_registry"], "Google, Inc.");
}

TEST(InventoryView, JsonTextIsTheCompactFormOfTheEntries) {
  // No entries give the empty JSON array.
  EXPECT_EQ(entries_json_text({}), "[]");
  std::vector<InventoryEntry> entries(3);
  entries[0].key = "AA:BB";
  // Quotes, backslash, control characters, DEL, multi-byte UTF-8, an embedded NUL and invalid
  // UTF-8 bytes test the escaping. The text has to match dump_compact byte for byte.
  entries[0].hostname = "quote \" back \\ tab \t nl \n bell \x07 del \x7f";
  entries[0].vendor = "\xc5\xa0koda \xe2\x82\xac \xf0\x9f\x98\x80";
  entries[0].details = std::string("nul \0 inside", 12) + " bad \xff\xc3 utf8";
  entries[0].evidence = {"a", "\"b\"", ""};
  entries[0].confidence = 99;
  entries[0].online = true;
  entries[0].has_asset = true;
  // A negative confidence is written as it is.
  entries[1].confidence = -1;
  entries[2].location = "HQ / R2";
  entries[2].evidence = {"\xe2\x80\xa8 line sep"};
  entries[2].vendor_registry = "Holder \"Q\", Inc. \xc5\xa0";
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(e.to_json());
  EXPECT_EQ(entries_json_text(entries), dump_compact(list));
  // Parsing both texts compares the values too, not only the bytes.
  EXPECT_EQ(Json::parse(entries_json_text(entries)), Json::parse(dump_compact(list)));
}

TEST_F(Finalize, FailingSaveStillClearsRunningAndStoresNoEventOfTheScan) {
  // A table of another layout: the save fails, and the scan's events go with it.
  sqlite(store::db_path(), "DROP TABLE inventory; CREATE TABLE inventory (net TEXT, key TEXT);");
  // One local address with ports and SNMP off finishes well within the poll of up to 20 s.
  ASSERT_TRUE(engine->start("127.0.0.1", Json{{"ports", false}, {"snmp", false}})["ok"].get<bool>());
  ScanState s = engine->progress();
  for (int i = 0; i < 400 && s.running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = engine->progress();
  }
  EXPECT_FALSE(s.running);
  ASSERT_EQ(s.devices.size(), 1u);
  // The key is the address itself, as for records without a usable MAC.
  EXPECT_EQ(s.devices[0].key, "127.0.0.1");
  // The failed save stores none of the scan's events, and the table stays empty.
  EXPECT_EQ(new_events(), Events{});
  EXPECT_EQ(sqlite(store::db_path(), "SELECT count(*) FROM inventory"), "0\n");
  // running was cleared despite the failure, so a new start is accepted.
  EXPECT_TRUE(engine->start("127.0.0.1", Json{{"ports", false}})["ok"].get<bool>());
}

TEST_F(Finalize, ASaveThatFailsHalfwayStoresNeitherEventsNorRowsAndTheNextScanReportsOnce) {
  scan({rec("10.0.0.1", "AA:00:00:00:00:01"), rec("10.0.0.2", "AA:00:00:00:00:02")});
  new_events();
  // The second device's row cannot be written: the first upsert has run by then.
  sqlite(store::db_path(),
         "CREATE TRIGGER no_second BEFORE UPDATE ON inventory WHEN NEW.ip = '10.0.0.9' "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const auto moved = [] { return rec("10.0.0.9", "AA:00:00:00:00:02"); };
  // The failure comes out of _finalize as an exception.
  EXPECT_THROW(scan({rec("10.0.0.3", "AA:00:00:00:00:03"), moved()}), std::exception);
  EXPECT_EQ(new_events(), Events{});
  // Neither the new device nor the move is kept. The rows are exactly as before, so the save is
  // all or nothing.
  EXPECT_EQ(sqlite(store::db_path(), "SELECT key, ip, online FROM inventory ORDER BY key"),
            "AA:00:00:00:00:01|10.0.0.1|1\nAA:00:00:00:00:02|10.0.0.2|1\n");

  sqlite(store::db_path(), "DROP TRIGGER no_second;");
  scan({rec("10.0.0.3", "AA:00:00:00:00:03"), moved()});
  EXPECT_EQ(new_events(), (Events{"DEVICE_NEW|INFO|10.0.0.3|AA:00:00:00:00:03|Novi uredaj: 10.0.0.3 Server",
                                  "IP_CHANGED|MEDIUM|10.0.0.9|AA:00:00:00:00:02|IP promijenjen: 10.0.0.2 -> 10.0.0.9",
                                  "DEVICE_OFFLINE|MEDIUM|10.0.0.1|AA:00:00:00:00:01|Nestao: 10.0.0.1 Server"}));
}

}  // namespace
}  // namespace corvana::scanengine
