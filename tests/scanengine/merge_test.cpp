// The discovery merge over typed answers: offers, source order, first writer
// wins, details, reclassification, and records only discovery saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "scanengine/engine.hpp"
#include "scanengine/merge.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"

namespace corvana::scanengine {
namespace {

using discovery::CameraInfo;

// `_cam_extra` joins the parts that are present with single spaces, in this order: model,
// firmware, then the mask and gateway each behind its label, then the initialisation word chosen
// by the optional flag. The serial and MAC fields never appear, and a missing flag adds no word,
// so the third case gives an empty string.
TEST(CamExtra, PartsInOrderAndTheInitialisationWord) {
  EXPECT_EQ(_cam_extra({"DS-2CD2143G0-I", "SN", "5.5.0", "", "255.255.255.0", "192.168.1.1", false}),
            "DS-2CD2143G0-I 5.5.0 maska 255.255.255.0 gw 192.168.1.1 \u26A0 NEINICIJALIZIRANA");
  EXPECT_EQ(_cam_extra({"", "", "", "", "", "", true}), "inicijalizirana");
  EXPECT_EQ(_cam_extra({"", "SN", "", "AA", "", "", std::nullopt}), "");
}

TEST(ApplyOffer, FirstWriterWinsAndDetailsTrim) {
  DeviceRecord r;
  r.mac = "AA:AA:AA:AA:AA:AA";
  // Offer fields in order: MAC, hostname, vendor, source tag, detail. The MAC "BB" is dropped
  // because the record already has one.
  apply_offer(r, {"BB", "host", "Vendor", "t1", "SADP "});
  EXPECT_EQ(r.mac, "AA:AA:AA:AA:AA:AA");
  EXPECT_EQ(r.hostname, "host");
  EXPECT_EQ(r.vendor, "Vendor");
  EXPECT_EQ(r.details, "SADP ");  // first detail keeps its trailing space
  apply_offer(r, {"", "other", "", "t2", "ONVIF Cam"});
  EXPECT_EQ(r.hostname, "host");
  // The second detail is joined with a three-space separator, so "SADP " + "   " + "ONVIF Cam"
  // gives four spaces in a row.
  EXPECT_EQ(r.details, "SADP    ONVIF Cam");
  apply_offer(r, {"", "", "", "t3", "MNDP "});
  EXPECT_EQ(r.details, "SADP    ONVIF Cam   MNDP");  // trimmed after another detail
  // An empty detail adds no text, but its source tag is still appended.
  apply_offer(r, {"", "", "", "t4", ""});
  EXPECT_EQ(r.sources, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
}

// Points the data directory at a fresh temporary one, so the store writes made by `_finalize` stay
// inside the test.
class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::set_env("CORVANA_DATA_DIR", dir.str()); }

  // A swept record, classified and published.
  ScanEngine::RecordPtr swept(ScanEngine& e, ScanEngine::ByIp& by_ip, std::string ip, std::string mac,
                              std::string host, std::string vendor) {
    // Builds a record as the sweep would, classifies it so it has a type, indexes it by IP and
    // publishes it so that `progress()` lists it. The returned pointer lets a test see later
    // changes the merge makes to the same record.
    auto r = std::make_shared<DeviceRecord>();
    r->ip = ip;
    r->mac = std::move(mac);
    r->hostname = std::move(host);
    r->vendor = std::move(vendor);
    r->sources = {"scan"};
    ScanEngine::_classify(*r);
    by_ip[ip] = r;
    e._push(r);
    return r;
  }
  testing_support::TempDir dir;
};

TEST_F(MergeTest, MergesSourcesInOrderAndAddsDiscoveryOnlyDevices) {
  ScanEngine e;
  ScanEngine::ByIp by_ip;
  swept(e, by_ip, "10.0.0.1", "4C:5E:0C:00:00:01", "gw.lab", "MikroTik");
  swept(e, by_ip, "10.0.0.2", "", "", "");

  DiscoveryMap d;
  netcore::ResultMap<netcore::MndpInfo> mndp;
  mndp.put("10.0.0.1", {"4C:5E:0C:99:99:99", "core-router", "7.12", "MMIPS", "RB750Gr3"});
  netcore::ResultMap<CameraInfo> hik;
  hik.put("10.0.0.2", {"DS-2CD2143G0-I", "SN1", "5.5.0", "C0:56:E3:00:00:02", "255.255.255.0", "", false});
  hik.put("10.0.0.9", {"", "", "", "C0:56:E3:00:00:09", "", "", std::nullopt});
  netcore::ResultMap<discovery::OnvifInfo> onvif;
  onvif.put("10.0.0.2", {"http://10.0.0.2/onvif", "Front Door", "DS-2CD"});
  netcore::ResultMap<discovery::MdnsInfo> mdns;
  mdns.put("10.0.0.2", {"", "cam-mdns", "", ""});
  netcore::ResultMap<discovery::UbntInfo> ubnt;
  ubnt.put("10.0.0.2", {"UAP", "6.5", "cam-ubnt", "24:5A:4C:00:00:02"});
  ubnt.put("10.0.0.20", {"", "", "ap", ""});
  netcore::ResultMap<std::string> mssql;
  mssql.put("10.0.0.1", "MSSQL SQLEXPRESS v15.0");
  // The sources are listed here in a different order from the `listeners_for` order below; the
  // expected `sources` lists follow the `listeners_for` order, so the merge decides the order, not
  // this map.
  d.by_source = {{"mssql", mssql}, {"ubnt", ubnt}, {"mdns", mdns}, {"onvif", onvif},
                 {"hik", hik},     {"mndp", mndp}, {"dahua", std::monostate{}}};
  e._merge(d, by_ip);

  const ScanState s = e.progress();
  // Four devices: the two swept hosts plus .9 (heard only by hik) and .20 (heard only by ubnt).
  ASSERT_EQ(s.found, 4);
  const DeviceRecord& router = s.devices[0];
  EXPECT_EQ(router.mac, "4C:5E:0C:00:00:01");  // the sweep's values stay
  EXPECT_EQ(router.hostname, "gw.lab");
  EXPECT_EQ(router.sources, (std::vector<std::string>{"scan", "mndp", "mssql"}));
  // The MNDP detail is board then version. The MNDP MAC is ignored because the sweep already set
  // one.
  EXPECT_EQ(router.details, "MNDP RB750Gr3 7.12   MSSQL SQLEXPRESS v15.0");
  EXPECT_EQ(router.type, "MikroTik / Router");

  const DeviceRecord& cam = s.devices[1];
  EXPECT_EQ(cam.mac, "C0:56:E3:00:00:02");  // SADP came before Ubiquiti
  EXPECT_EQ(cam.vendor, "Hikvision");
  // ONVIF is merged before mDNS and Ubiquiti, so "Front Door" wins over "cam-mdns" and "cam-ubnt".
  EXPECT_EQ(cam.hostname, "Front Door");  // ONVIF before mDNS and Ubiquiti
  EXPECT_EQ(cam.sources, (std::vector<std::string>{"scan", "sadp", "onvif", "mdns", "ubnt"}));
  EXPECT_EQ(cam.details,
            "SADP DS-2CD2143G0-I 5.5.0 maska 255.255.255.0 \u26A0 NEINICIJALIZIRANA   ONVIF Front Door DS-2CD   "
            "mDNS   UBNT UAP 6.5");
  // The swept record had no MAC or vendor; classifying again after the merge makes it a camera.
  EXPECT_EQ(cam.type, "IP Camera");

  // Devices only discovery saw, published in merge order, without ports.
  const DeviceRecord& only = s.devices[2];
  EXPECT_EQ(only.ip, "10.0.0.9");
  EXPECT_EQ(only.mac, "C0:56:E3:00:00:09");
  EXPECT_EQ(only.vendor, "Hikvision");
  EXPECT_EQ(only.sources, std::vector<std::string>{"sadp"});
  // A record with this one detail keeps the trailing space, as in `ApplyOffer`.
  EXPECT_EQ(only.details, "SADP ");
  EXPECT_TRUE(only.ports.empty());
  EXPECT_EQ(only.type, "IP Camera");
  EXPECT_EQ(s.devices[3].ip, "10.0.0.20");
  EXPECT_EQ(s.devices[3].vendor, "Ubiquiti");
  EXPECT_EQ(s.devices[3].hostname, "ap");
  // Records heard only by discovery are added to `by_ip` as well.
  EXPECT_EQ(by_ip.size(), 4u);
}

// Empty answer maps, a `monostate` and an unknown source name all leave the record with its sweep
// source only.
TEST_F(MergeTest, AbsentAndEmptySourcesChangeNothing) {
  ScanEngine e;
  ScanEngine::ByIp by_ip;
  swept(e, by_ip, "10.0.0.2", "", "", "");
  DiscoveryMap d;
  d.by_source["mdns"] = netcore::ResultMap<discovery::MdnsInfo>{};
  d.by_source["hik"] = std::monostate{};
  d.by_source["other"] = netcore::ResultMap<std::string>{};
  e._merge(d, by_ip);
  const ScanState s = e.progress();
  ASSERT_EQ(s.found, 1);
  EXPECT_EQ(s.devices[0].sources, std::vector<std::string>{"scan"});
}

// Each answer yields exactly one offer, even when its MAC is refused. A refused MAC is offered as
// empty, and an accepted one is rewritten in upper case with colons.
TEST(OffersOf, MacsThatNameNoOneDeviceAreNotOffered) {
  struct Case {
    const char* mac;
    const char* offered;
  };
  const std::vector<Case> cases = {
      {"C0:56:E3:00:00:02", "C0:56:E3:00:00:02"},
      {"c0-56-e3-00-00-02", "C0:56:E3:00:00:02"},
      {"02:00:00:00:00:01", "02:00:00:00:00:01"},  // locally administered is still one device
      {"00:00:00:00:00:00", ""},
      {"FF:FF:FF:FF:FF:FF", ""},
      {"01:00:5E:00:00:FB", ""},  // IPv4 multicast
      {"33:33:00:00:00:01", ""},  // IPv6 multicast
      {"0D:00:00:00:00:01", ""},  // any odd first octet is a group
      {"C0:56:E3:00:00", ""},
  };
  for (const auto& c : cases) {
    netcore::ResultMap<CameraInfo> cams;
    cams.put("10.0.0.5", {"", "", "", c.mac, "", "", std::nullopt});
    netcore::ResultMap<netcore::MndpInfo> mndp;
    mndp.put("10.0.0.5", {c.mac, "r", "", "", ""});
    netcore::ResultMap<discovery::UbntInfo> ubnt;
    ubnt.put("10.0.0.5", {"", "", "ap", c.mac});
    // The same camera answers are fed in under both hik and dahua.
    for (const auto& [source, answers] : std::vector<std::pair<std::string, SourceAnswers>>{
             {"hik", cams}, {"dahua", cams}, {"mndp", mndp}, {"ubnt", ubnt}}) {
      const auto offers = offers_of(source, answers);
      ASSERT_EQ(offers.size(), 1u) << source;
      EXPECT_EQ(offers[0].second.mac, c.offered) << source << " " << c.mac;
    }
  }
}

TEST(OffersOf, StatedAddressIsOfferedOnlyWhenDottedAndNotTheSender) {
  struct Case {
    const char* stated;
    const char* offered;
  };
  for (const Case& c : std::vector<Case>{{"8.8.8.8", "8.8.8.8"}, {"10.0.0.5", ""}, {"10.0.0.256", ""}, {"cam", ""}}) {
    netcore::ResultMap<CameraInfo> cams;
    cams.put("10.0.0.5", {"", "", "", "", "", "", std::nullopt, c.stated});
    netcore::ResultMap<discovery::OnvifInfo> onvif;
    onvif.put("10.0.0.5", {"", "", "", c.stated});
    for (const auto& [source, answers] :
         std::vector<std::pair<std::string, SourceAnswers>>{{"hik", cams}, {"dahua", cams}, {"onvif", onvif}}) {
      const auto offers = offers_of(source, answers);
      ASSERT_EQ(offers.size(), 1u);
      EXPECT_EQ(offers[0].first, "10.0.0.5");
      EXPECT_EQ(offers[0].second.stated_ip, c.offered) << source << " " << c.stated;
    }
  }
}

// The last n keys before the four that every record closes with.
std::vector<std::string> last_keys(const Json& j, size_t n) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Every record's JSON must close with these four keys; they are cut off before the last n are
  // taken.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"private_mac", "evidence_codes", "details_codes", "rtt_ms"}));
  keys.resize(keys.size() - 4);
  // `min` covers a record with fewer than n keys left. For the forger with n = 2, this yields
  // "stated_ip" and "conflict".
  return std::vector<std::string>(keys.end() - static_cast<std::ptrdiff_t>(std::min(n, keys.size())), keys.end());
}

TEST_F(MergeTest, ForgedAnswersNeitherTakeAnotherDevicesMacNorLeaveTheRange) {
  ScanEngine e;
  ScanEngine::ByIp by_ip;
  // The forger's MAC is lower case and stays so on the record, while the conflict .9 reports is
  // upper case (an offered, normalised MAC).
  auto forger = swept(e, by_ip, "10.0.0.1", "aa:00:00:00:00:01", "", "");
  auto real = swept(e, by_ip, "10.0.0.2", "02:00:00:00:00:02", "", "");

  DiscoveryMap d;
  netcore::ResultMap<CameraInfo> hik;
  // A swept host naming another address and another host's MAC.
  hik.put("10.0.0.1", {"DS-X", "", "", "02:00:00:00:00:02", "", "", false, "8.8.8.8"});
  // A host answering honestly, from its own address with its own MAC.
  hik.put("10.0.0.2", {"DS-Y", "", "", "02:00:00:00:00:02", "", "", true});
  // A host only discovery heard, claiming the forger's MAC (another case).
  hik.put("10.0.0.9", {"", "", "", "AA:00:00:00:00:01", "", "", std::nullopt});
  netcore::ResultMap<CameraInfo> dahua;
  dahua.put("10.0.0.10", {"", "", "", "3C:EF:8C:00:00:10", "", "", std::nullopt});
  netcore::ResultMap<discovery::UbntInfo> ubnt;
  ubnt.put("10.0.0.11", {"", "", "ap", "3C:EF:8C:00:00:10"});  // a MAC a record of the merge took
  ubnt.put("10.0.0.40", {"", "", "far", "24:5A:4C:00:00:40"});  // outside 10.0.0.0/28
  netcore::ResultMap<discovery::OnvifInfo> onvif;
  onvif.put("10.0.0.1", {"http://10.66.0.5/onvif", "", "", "10.66.0.5"});
  d.by_source = {{"hik", hik}, {"dahua", dahua}, {"ubnt", ubnt}, {"onvif", onvif}};
  e._merge(d, by_ip, 0x0A000000, 16);

  // Six records: the two swept hosts plus .9, .10, .11 and .40.
  ASSERT_EQ(by_ip.size(), 6u);
  EXPECT_EQ(forger->mac, "aa:00:00:00:00:01");
  // A MAC claimed by another record is not taken over; it is kept as a conflict instead.
  EXPECT_EQ(forger->conflict, "02:00:00:00:00:02");
  EXPECT_EQ(forger->stated_ip, "8.8.8.8");  // the first answer in merge order
  EXPECT_EQ(real->mac, "02:00:00:00:00:02");
  EXPECT_EQ(real->conflict, "");
  EXPECT_EQ(real->stated_ip, "");
  EXPECT_EQ(by_ip["10.0.0.9"]->mac, "");
  EXPECT_EQ(by_ip["10.0.0.9"]->conflict, "AA:00:00:00:00:01");
  EXPECT_EQ(by_ip["10.0.0.10"]->mac, "3C:EF:8C:00:00:10");
  EXPECT_EQ(by_ip["10.0.0.11"]->mac, "");
  // dahua is merged before ubnt, so .10 takes the MAC first and .11's later claim of it becomes a
  // conflict.
  EXPECT_EQ(by_ip["10.0.0.11"]->conflict, "3C:EF:8C:00:00:10");
  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.9", "10.0.0.10", "10.0.0.11"})
    EXPECT_FALSE(by_ip[ip]->outside_range) << ip;
  EXPECT_TRUE(by_ip["10.0.0.40"]->outside_range);
  EXPECT_EQ(by_ip["10.0.0.40"]->mac, "24:5A:4C:00:00:40");

  // The marks close the JSON form; an honest record has none of them.
  EXPECT_EQ(last_keys(forger->to_json(), 2), (std::vector<std::string>{"stated_ip", "conflict"}));
  EXPECT_EQ(last_keys(by_ip["10.0.0.40"]->to_json(), 1), std::vector<std::string>{"outside_range"});
  EXPECT_EQ(by_ip["10.0.0.40"]->to_json()["outside_range"], true);
  EXPECT_EQ(last_keys(real->to_json(), 1), std::vector<std::string>{"names"});

  // The save: every device of the range under a key of its own, the real
  // host's row with its own address, nothing of the far sender.
  e._finalize("10.0.0.0/28", by_ip);
  const store::Inventory inv = store::load_inventory("10.0.0.0/28");
  std::map<std::string, std::string> rows;
  for (const auto& [key, row] : inv) rows[key] = store::text_of(row.ip);
  EXPECT_EQ(rows, (std::map<std::string, std::string>{{"AA:00:00:00:00:01", "10.0.0.1"},
                                                      {"02:00:00:00:00:02", "10.0.0.2"},
                                                      {"10.0.0.9", "10.0.0.9"},
                                                      {"3C:EF:8C:00:00:10", "10.0.0.10"},
                                                      {"10.0.0.11", "10.0.0.11"}}));
  // The record outside the range gets no key, and no row or event.
  EXPECT_FALSE(by_ip["10.0.0.40"]->key);
  for (const auto& ev : store::get_events("10.0.0.0/28", 100)) {
    EXPECT_EQ(*ev.type, "DEVICE_NEW");
    EXPECT_NE(*ev.ip, "10.0.0.40");
  }
  // Five events: one `DEVICE_NEW` for each stored device.
  EXPECT_EQ(store::get_events("10.0.0.0/28", 100).size(), 5u);
}

TEST(ListenersFor, OrderAndOptionSwitches) {
  auto names = [](const ScanOptions& o) {
    std::vector<std::string> out;
    for (const auto& l : ScanEngine::listeners_for(o)) out.push_back(l.source);
    return out;
  };
  // The default order here is the merge order the expectations above rely on.
  EXPECT_EQ(names({}), (std::vector<std::string>{"mndp", "hik", "dahua", "onvif", "mdns", "ubnt", "mssql"}));
  ScanOptions off;
  off.cameras = false;
  off.mikrotik = false;
  // Turning off cameras drops hik, dahua and onvif; turning off mikrotik drops mndp.
  EXPECT_EQ(names(off), (std::vector<std::string>{"mdns", "ubnt", "mssql"}));
  off.mikrotik = true;
  EXPECT_EQ(names(off), (std::vector<std::string>{"mndp", "mdns", "ubnt", "mssql"}));
}

}  // namespace
}  // namespace corvana::scanengine
