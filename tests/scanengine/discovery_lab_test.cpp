// A whole scan of a namespaced LAN whose devices announce themselves: a real
// mDNS responder (python3-zeroconf), a real MikroTik neighbour announcer
// (mactelnetd), and fixture responders for SADP, ONVIF, Dahua, Ubiquiti and
// the SQL Server Browser. The merged records carry the protocols' tags,
// details, MACs and vendors, reclassified types, and the devices that only
// discovery found are counted in `found`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "discovery/craft.hpp"
#include "lab/lab.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using test::Craft;

using testing_support::find;
using testing_support::wait_end;

class DiscoveryLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    lab.serve_dns({});
    lab.default_route();
    router = &add(10, "4C:5E:0C:00:00:10");
    camera = &add(11, "44:19:B6:00:00:11");
    dahua = &add(12, "02:00:00:00:00:12", {.drop_echo = true});
    ubnt = &add(13, "02:00:00:00:00:13", {.drop_echo = true});
    sql = &add(14, "02:00:00:00:00:14");
    tv = &add(20, "02:00:00:00:00:20");

    lab.spawn(*router, {"unshare", "--uts", "sh", "-c", "hostname lab-router; exec mactelnetd -f"});
    const std::string tv_ready = lab.tmpdir() + "/tv-ready";
    lab.spawn(*tv, {"/usr/bin/python3", lab::TestLab::script_dir() + "/mdns_responder.py", tv_ready, tv->ip, "Living-Room",
                    "_googlecast._tcp:Living Room TV:8009:md=Chromecast,fn=TV"});
    respond(*camera, 37020, {"--group", "239.255.255.250"},
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProbeMatch><Uuid>x</Uuid><Types>inquiry</Types>"
            "<DeviceType>139</DeviceType><DeviceDescription>DS-2CD2143G0-I</DeviceDescription>"
            "<DeviceSN>DS-2CD2143G0-I20200101AAWRE00000001</DeviceSN><MAC>44-19-b6-00-00-11</MAC>"
            "<IPv4Address>" + camera->ip + "</IPv4Address><IPv4SubnetMask>255.255.255.0</IPv4SubnetMask>"
            "<IPv4Gateway>10.77.0.254</IPv4Gateway><SoftwareVersion>V5.5.0</SoftwareVersion>"
            "<Activated>false</Activated></ProbeMatch>");
    respond(*camera, 3702, {"--group", "239.255.255.250"},
            "<?xml version=\"1.0\"?><s:Envelope><s:Body><d:ProbeMatches><d:ProbeMatch>"
            "<d:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20Door "
            "onvif://www.onvif.org/hardware/DS-2CD2143G0-I</d:Scopes>"
            "<d:XAddrs>http://" + camera->ip + "/onvif/device_service</d:XAddrs>"
            "</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>");
    respond(*dahua, 37810, {"--group", "239.255.255.250", "--expect", "a3"},
            std::string("\x20\0\0\0", 4) + R"({"method":"client.notifyDevInfo","params":{"deviceInfo":)"
            R"({"deviceType":"IPC-HDW1230S","serialNo":"7G0B1","version":"2.800.0","mac":"3c-ef-8c-00-00-12",)"
            R"("mask":"255.255.255.0","gateway":"10.77.0.254","Init":true}}})");
    respond(*ubnt, 10001, {"--expect", "01000000"},
            Craft().u8(1).u8(0).be16(0).u8(2).be16(10).raw(std::string("\x24\x5A\x4C\x00\x00\x13\x0a\x4d\x00\x0d", 10))
                .u8(3).be16(8).raw("6.5.54.1").u8(11).be16(6).raw("UAP-LR").u8(12).be16(5).raw("U6-LR"));
    respond(*sql, 1434, {"--expect", "02"},
            std::string("\x05\x40\x00", 3) +
                "ServerName;SQL1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;1433;;");
    ASSERT_TRUE(lab.wait_udp_port(*router, 5678));
    ASSERT_TRUE(lab::TestLab::wait_file(tv_ready));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // mactelnetd answers from its second second on
  }

  lab::Host& add(int octet, const std::string& mac, lab::HostOptions opts = {}) {
    lab::Host& h = lab.add_host(lab.addr(octet), mac, opts);
    lab.default_route(&h);
    return h;
  }
  void respond(const lab::Host& host, int port, std::vector<std::string> extra, const std::string& answer) {
    const std::string path = lab.tmpdir() + "/answer" + std::to_string(port) + "-" + host.ip;
    std::ofstream(path, std::ios::binary) << answer;
    std::vector<std::string> argv = {"python3", lab::TestLab::script_dir() + "/udp_responder.py",
                                     std::to_string(port)};
    const std::string ready = lab.tmpdir() + "/ready" + std::to_string(port) + "-" + host.ip;
    argv.insert(argv.end(), {"--ready", ready});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    lab.spawn(host, argv);
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
  }

  lab::TestLab lab;
  lab::Host *router = nullptr, *camera = nullptr, *dahua = nullptr, *ubnt = nullptr, *sql = nullptr, *tv = nullptr;
};

TEST_F(DiscoveryLab, ScanMergesEveryProtocolsAnswers) {
  ScanEngine engine;
  ASSERT_TRUE(engine.start(lab.prefix() + ".0/27", Json{{"snmp", false}})["ok"].get<bool>());
  const ScanState s = wait_end(engine, 120);
  ASSERT_FALSE(s.running);
  EXPECT_EQ(s.scanned, 30);
  // Swept: the scanner, router, camera, SQL server and TV; discovery only: Dahua and Ubiquiti.
  EXPECT_EQ(s.found, 7) << s.to_json().dump(1);
  ASSERT_EQ(s.devices.size(), 7u);

  const DeviceRecord* r = find(s, router->ip);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mac, "4C:5E:0C:00:00:10");  // the sweep's ARP MAC and vendor stay
  EXPECT_EQ(r->vendor, "MikroTik");
  EXPECT_EQ(r->hostname, "lab-router");  // MNDP identity fills the empty name
  EXPECT_EQ(r->sources, (std::vector<std::string>{"scan", "mndp"}));
  EXPECT_EQ(r->details.rfind("MNDP ", 0), 0u) << r->details;  // "MNDP " board version (uname)
  EXPECT_EQ(r->type, "MikroTik / Router");
  EXPECT_NE(std::find(r->evidence.begin(), r->evidence.end(), "MikroTik MNDP odgovor"), r->evidence.end());

  const DeviceRecord* cam = find(s, camera->ip);
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->vendor, "Hikvision");
  EXPECT_EQ(cam->hostname, "Front Door");
  EXPECT_EQ(cam->sources, (std::vector<std::string>{"scan", "sadp", "onvif"}));
  EXPECT_EQ(cam->details,
            "SADP DS-2CD2143G0-I V5.5.0 maska 255.255.255.0 gw 10.77.0.254 \u26A0 NEINICIJALIZIRANA   "
            "ONVIF Front Door DS-2CD2143G0-I");
  EXPECT_EQ(cam->type, "IP Camera");
  // Its answers name its own address and MAC: nothing stated, no conflict.
  const Json cam_json = cam->to_json();
  for (const char* mark : {"stated_ip", "conflict", "outside_range"}) EXPECT_FALSE(cam_json.contains(mark)) << mark;
  // The camera words of its summary come with their codes; the rest is its own.
  const Json mask = {{"code", "camera.mask"}, {"args", {"255.255.255.0"}}, {"text", "maska 255.255.255.0"}};
  const Json uninit = {{"code", "camera.uninitialised"}, {"args", Json::array()}, {"text", "\u26A0 NEINICIJALIZIRANA"}};
  EXPECT_EQ(cam_json["details_codes"],
            Json::array({"SADP DS-2CD2143G0-I V5.5.0 ", mask, " gw 10.77.0.254 ", uninit,
                         "   ONVIF Front Door DS-2CD2143G0-I"}));

  const DeviceRecord* dh = find(s, dahua->ip);
  ASSERT_TRUE(dh);
  EXPECT_EQ(dh->mac, "3C:EF:8C:00:00:12");
  EXPECT_EQ(dh->vendor, "Dahua");
  EXPECT_EQ(dh->sources, std::vector<std::string>{"dahua"});
  EXPECT_EQ(dh->details, "Dahua IPC-HDW1230S 2.800.0 maska 255.255.255.0 gw 10.77.0.254 inicijalizirana");
  EXPECT_TRUE(dh->ports.empty());
  EXPECT_EQ(dh->type, "IP Camera");

  const DeviceRecord* ap = find(s, ubnt->ip);
  ASSERT_TRUE(ap);
  EXPECT_EQ(ap->mac, "24:5A:4C:00:00:13");
  EXPECT_EQ(ap->vendor, "Ubiquiti");
  EXPECT_EQ(ap->hostname, "UAP-LR");
  EXPECT_EQ(ap->sources, std::vector<std::string>{"ubnt"});
  EXPECT_EQ(ap->details, "UBNT U6-LR 6.5.54.1");
  EXPECT_EQ(ap->type, "Wi-Fi Access Point");

  const DeviceRecord* db = find(s, sql->ip);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->sources, (std::vector<std::string>{"scan", "mssql"}));
  EXPECT_EQ(db->details, "MSSQL SQLEXPRESS v15.0.2000.5");
  EXPECT_EQ(db->type, "Database (MSSQL)");

  const DeviceRecord* media = find(s, tv->ip);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->hostname, "living-room");
  EXPECT_EQ(media->sources, (std::vector<std::string>{"scan", "mdns"}));
  EXPECT_EQ(media->details, "mDNS Chromecast / Google Chromecast");
  EXPECT_EQ(media->type, "Media Device");

  // The scanner hears its own mDNS query through the multicast loopback: that
  // echo is no answer, so the scanning computer gets no mDNS label.
  const DeviceRecord* self = find(s, lab.scanner_ip());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->sources, (std::vector<std::string>{"scan"}));
  EXPECT_EQ(self->details.find("mDNS"), std::string::npos) << self->details;
  EXPECT_NE(self->type, "Smartphone / Tablet");
}

TEST_F(DiscoveryLab, ForgedAnswersTakeNoRowAndLeaveNoForeignAddress) {
  // A host that answers no echo sends SADP and ONVIF answers naming other
  // addresses and the camera's MAC; a host past the scanned range answers too.
  lab::Host& forger = add(21, "02:00:00:00:00:21", {.drop_echo = true});
  lab::Host& far = add(40, "02:00:00:00:00:40", {.drop_echo = true});
  respond(forger, 37020, {"--group", "239.255.255.250"},
          "<ProbeMatch><DeviceDescription>DS-FAKE</DeviceDescription><MAC>44-19-b6-00-00-11</MAC>"
          "<IPv4Address>8.8.8.8</IPv4Address><Activated>false</Activated></ProbeMatch>");
  respond(forger, 3702, {"--group", "239.255.255.250"},
          "<d:ProbeMatches><d:ProbeMatch><d:XAddrs>http://10.66.0.5/onvif/device_service</d:XAddrs>"
          "</d:ProbeMatch></d:ProbeMatches>");
  respond(far, 37020, {"--group", "239.255.255.250"},
          "<ProbeMatch><DeviceDescription>DS-FAR</DeviceDescription><MAC>44-19-b6-00-00-40</MAC>"
          "<IPv4Address>" + far.ip + "</IPv4Address></ProbeMatch>");

  ScanEngine engine;
  const std::string net = lab.prefix() + ".0/27";
  ASSERT_TRUE(engine.start(net, Json{{"snmp", false}})["ok"].get<bool>());
  const ScanState s = wait_end(engine, 120);
  ASSERT_FALSE(s.running);
  std::string seen;
  for (const DeviceRecord& d : s.devices) seen += d.ip + " ";
  EXPECT_EQ(s.found, 9) << seen;
  for (const char* foreign : {"8.8.8.8", "10.66.0.5"}) EXPECT_FALSE(find(s, foreign)) << foreign;

  const DeviceRecord* cam = find(s, camera->ip);
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->mac, "44:19:B6:00:00:11");
  EXPECT_EQ(cam->conflict, "");
  const DeviceRecord* forged = find(s, forger.ip);
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->mac, "");  // the camera's MAC is not taken
  EXPECT_EQ(forged->conflict, "44:19:B6:00:00:11");
  EXPECT_EQ(forged->stated_ip, "8.8.8.8");  // SADP comes before ONVIF
  EXPECT_EQ(forged->sources, (std::vector<std::string>{"sadp", "onvif"}));
  EXPECT_FALSE(forged->outside_range);
  const DeviceRecord* heard = find(s, far.ip);
  ASSERT_TRUE(heard);  // shown with the scan
  EXPECT_TRUE(heard->outside_range);
  EXPECT_EQ(heard->mac, "44:19:B6:00:00:40");

  // The store: the camera's row intact under its MAC and address, one row for
  // each device of the range, nothing of the far host or the named addresses.
  const store::Inventory inv = store::load_inventory(net);
  EXPECT_EQ(inv.size(), 8u);
  const store::InventoryRow* row = inv.find("44:19:B6:00:00:11");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ip, camera->ip);
  ASSERT_TRUE(inv.find(forger.ip));
  for (const auto& [key, r] : inv)
    for (const std::string& foreign : {std::string("8.8.8.8"), std::string("10.66.0.5"), far.ip})
      EXPECT_NE(store::text_of(r.ip), foreign) << key;
  const auto events = store::get_events(net, 100);
  EXPECT_EQ(events.size(), 8u);
  for (const auto& e : events) {
    EXPECT_EQ(*e.type, "DEVICE_NEW");
    for (const std::string& foreign : {std::string("8.8.8.8"), std::string("10.66.0.5"), far.ip})
      EXPECT_EQ(e.message->find(foreign), std::string::npos) << *e.message;
  }
}

}  // namespace
}  // namespace corvana::scanengine
