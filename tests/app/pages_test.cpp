// The UI pages in a real browser: a test LAN is built here, then node runs a
// browser test of tests/ui (playwright-core driving Debian's chromium) against
// `corvana serve` started inside the same network namespace. The browser test
// prints its own report; a failing step fails this test with that report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "support/programs.hpp"
#include "app/child.hpp"
#include "app/resources.hpp"
#include "lab/lab.hpp"
#include "scanengine/central/central.hpp"
#include "scanengine/store/store.hpp"
#include "support/postgres.hpp"
#include "support/run.hpp"
#include "lab/services.hpp"
#include "util/json.hpp"

namespace corvana::app {
namespace {

using corvana::testing::Child;
using corvana::testing::TempDir;
namespace fs = std::filesystem;

const std::string kUiDir = testing_support::test_dir() + "/ui";

// Runs `node --test FILE` with the lab's description; gives nothing, fails the
// test with node's report when a step failed.
void run_browser_test(const std::string& file, const Json& lab) {
  ASSERT_TRUE(std::filesystem::is_directory(kUiDir + "/node_modules/playwright-core"))
      << "playwright-core is missing: scripts/install-deps.sh installs it (npm ci in tests/ui)";
  Child node({"node", "--test", "--test-reporter=tap", "--test-concurrency=1", kUiDir + "/" + file},
             {{"CORVANA_BINARY", testing_support::binary_path()},
              {"CORVANA_LAB", dump_compact(lab)},
              {"CORVANA_SHOTS", testing_support::build_dir() + "/test-output/ui"},
              {"CORVANA_SANITIZED", CORVANA_SANITIZED ? "1" : "0"},
              // The outside programs that the page tests start, found as every test finds them.
              {"CORVANA_CHROMIUM", testing_support::program("chromium")},
              {"CORVANA_SQLITE3", testing_support::program("sqlite3")}});
  const auto status = node.wait(280);
  ASSERT_TRUE(status) << "the browser test did not end in time:\n" << node.out() << node.err();
  EXPECT_EQ(*status, 0) << node.out() << node.err();
  std::cout << node.out();
}

Json hosts_json(const std::vector<lab::Host*>& hosts) {
  Json list = Json::array();
  for (const auto* h : hosts) list.push_back({{"ip", h->ip}, {"mac", h->mac}});
  return list;
}

// Scan, inventory, device and asset, events, export, language, screenshots.
TEST(Pages, ScanInventoryAssetEventsExportLanguageAndScreenshots) {
  lab::TestLab lab("10.83.0");
  auto& pi = lab.add_host(lab.addr(10), "B8:27:EB:00:00:10");
  auto& printer = lab.add_host(lab.addr(20), "9C:93:4E:00:00:20");
  auto& camera = lab.add_host(lab.addr(30), "44:19:B6:00:00:30");
  auto& windows = lab.add_host(lab.addr(40), "00:0C:29:00:00:40", {.drop_echo = true});
  lab.serve_dns({{lab.addr(10), "pi.lab"}, {lab.addr(20), "printer.lab"}});
  lab.listen_tcp(pi, {22});
  lab.listen_tcp(printer, {9100});
  lab.listen_tcp(camera, {554});
  lab.listen_tcp(windows, {445, 3389});
  // A host that drops echo, checked after the first round of the sweep, whose
  // ports accept and then never answer: its record takes seconds to build, and
  // the count of checked addresses waits for it halfway however slowly the
  // records ahead of it are built on a loaded machine. The page shows that.
  auto& slow = lab.add_host(lab.addr(200), "02:00:00:00:00:C8", {.drop_echo = true});
  lab.spawn(slow, {"python3", lab::TestLab::script_dir() + "/tcp_listen.py", "--hold", "80", "22"});
  ASSERT_TRUE(lab.wait_port(slow, 80, 30) && lab.wait_port(slow, 22, 30));
  // The printer is second: the browser test edits its asset.
  run_browser_test("flow.test.mjs", {{"subnet", lab.subnet()}, {"hosts", hosts_json({&pi, &printer, &camera, &windows})}});
}

// Device texts that hold markup and script: a web page title found by the
// scan, asset fields typed by the user and stored events.
TEST(Pages, HostileDeviceTextShowsLiterallyAndNeverRuns) {
  lab::TestLab lab("10.84.0");
  auto& web = lab.add_host(lab.addr(60), "B8:27:EB:00:00:60");
  lab::start_nginx(lab, web,
                   {{80, false,
                     "<html><head><title><b>Kamera</b><img src=x onerror=window.__pwned=1></title></head>"
                     "<body>x</body></html>"}});
  run_browser_test("hostile.test.mjs", {{"subnet", lab.subnet()}, {"hosts", hosts_json({&web})}});
}

// The program's fixed texts in English: a LAN whose devices make them (an
// mDNS printer with a model, a camera that is not initialised, SSH, a print
// port, a hostile web title).
TEST(Pages, EnglishPagesHoldNoCroatianText) {
  lab::TestLab lab("10.86.0");
  lab.serve_dns({});
  lab.default_route();
  auto& printer = lab.add_host(lab.addr(20), "02:00:00:00:00:20");
  auto& camera = lab.add_host(lab.addr(30), "44:19:B6:00:00:30");
  auto& pi = lab.add_host(lab.addr(40), "B8:27:EB:00:00:40");
  auto& web = lab.add_host(lab.addr(60), "00:16:3E:00:00:60");
  for (const lab::Host* h : {&printer, &camera, &pi, &web}) lab.default_route(h);
  const std::string printer_ready = lab.tmpdir() + "/printer-ready";
  lab.spawn(printer, {"/usr/bin/python3", lab::TestLab::script_dir() + "/mdns_responder.py", printer_ready, printer.ip,
                      "Canon-MF640C", "_ipp._tcp:Canon MF640C:631:md=MF640C Series"});
  const std::string answer = lab.tmpdir() + "/sadp-answer", camera_ready = lab.tmpdir() + "/camera-ready";
  std::ofstream(answer, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProbeMatch><Uuid>x</Uuid><Types>inquiry</Types>"
         "<DeviceType>139</DeviceType><DeviceDescription>DS-2CD2143G0-I</DeviceDescription>"
         "<DeviceSN>DS-2CD2143G0-I20200101AAWRE00000001</DeviceSN><MAC>44-19-b6-00-00-30</MAC>"
         "<IPv4Address>" + camera.ip + "</IPv4Address><IPv4SubnetMask>255.255.255.0</IPv4SubnetMask>"
         "<IPv4Gateway>10.86.0.254</IPv4Gateway><SoftwareVersion>V5.5.0</SoftwareVersion>"
         "<Activated>false</Activated></ProbeMatch>";
  lab.spawn(camera, {"python3", lab::TestLab::script_dir() + "/udp_responder.py", "37020", "--ready", camera_ready,
                     "--group", "239.255.255.250", answer});
  ASSERT_TRUE(lab::TestLab::wait_file(camera_ready) && lab::TestLab::wait_file(printer_ready));
  lab.listen_tcp(camera, {554});
  lab.listen_tcp(pi, {22, 9100});
  lab::start_nginx(lab, web,
                   {{80, false,
                     "<html><head><title><b>Camera</b><img src=x onerror=window.__pwned=1></title></head>"
                     "<body>x</body></html>"}});
  run_browser_test("english.test.mjs",
                   {{"subnet", lab.subnet()}, {"hosts", hosts_json({&printer, &camera, &pi, &web})}});
}

// Address order against arrival order, the steps of a scan, reloads, focus,
// a stopped scan and the icon. The host at .5 drops echo requests and is found
// by TCP, after the host at .60: it arrives later than its address sorts.
TEST(Pages, WhatATechnicianReliesOn) {
  lab::TestLab lab("10.85.0");
  auto& late = lab.add_host(lab.addr(5), "B8:27:EB:00:00:05", {.drop_echo = true});
  auto& early = lab.add_host(lab.addr(60), "9C:93:4E:00:00:60");
  lab.listen_tcp(late, {80});
  lab.listen_tcp(early, {9100});
  // Enough devices to fill the list's rows at 1024 x 640.
  std::vector<lab::Host*> hosts = {&late, &early};
  for (int i = 0; i < 7; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:16:3E:00:01:%02X", 100 + i);
    hosts.push_back(&lab.add_host(lab.addr(100 + i), mac));
  }
  run_browser_test("trust.test.mjs", {{"subnet", lab.subnet()}, {"hosts", hosts_json(hosts)}});
}

// The vendor column and the private-MAC mark in the scan list, the inventory
// list and the device detail, on a table of hosts.
TEST(Pages, RegistryVendorsAndPrivateMacsAreMarked) {
  struct Case {
    int host;
    const char* mac;
    const char* vendor;  // as the pages show it
    bool marked;         // the private-address mark
  };
  const Case cases[] = {
      {11, "F4:F5:D8:00:00:11", "Google, Inc. [IEEE]", false},  // in the IEEE registry only
      {12, "B8:27:EB:00:00:12", "Raspberry Pi", false},         // the built-in table's name, plain
      {13, "7A:12:34:00:00:13", "", true},                      // chosen by the device: no holder
      {14, "DA:A1:19:00:00:14", "Google", true},                // a table prefix with the local bit
  };
  lab::TestLab lab("10.87.0");
  Json list = Json::array();
  for (const Case& c : cases) {
    auto& h = lab.add_host(lab.addr(c.host), c.mac);
    list.push_back({{"ip", h.ip}, {"mac", h.mac}, {"vendor", c.vendor}, {"marked", c.marked}});
  }
  run_browser_test("marks.test.mjs", {{"subnet", lab.subnet()}, {"cases", list}});
}

// A camera answering discovery from another network, shown with its fix, a
// scan of an empty part of the LAN that says what discovery heard, and one of
// a range behind a router that refuses it.
TEST(Pages, CommissioningNotesAndWhyNothingWasFound) {
  lab::TestLab lab("10.88.0");
  lab.default_route();
  lab.add_host(lab.addr(10), "B8:27:EB:00:00:10");
  auto& camera = lab.add_host(lab.addr(64), "44:19:B6:00:00:64");
  ASSERT_EQ(lab.exec(camera, "ip addr flush dev eth0 && ip addr add 192.168.1.64/24 dev eth0 && "
                             "ip route add default dev eth0"), 0);
  const std::string answer = lab.tmpdir() + "/sadp", ready = lab.tmpdir() + "/sadp-ready";
  std::ofstream(answer) << "<ProbeMatch><DeviceDescription>DS-2CD2143G0-I</DeviceDescription>"
                           "<MAC>44-19-b6-00-00-64</MAC><IPv4Address>192.168.1.64</IPv4Address>"
                           "<IPv4SubnetMask>255.255.255.0</IPv4SubnetMask></ProbeMatch>";
  lab.spawn(camera, {"python3", lab::TestLab::script_dir() + "/udp_responder.py", "37020", "--ready", ready, "--group",
                     "239.255.255.250", answer});
  ASSERT_TRUE(lab::TestLab::wait_file(ready));
  lab.add_refusing_router(lab.addr(4), "02:00:00:00:00:04", "10.78.0.0/24");
  run_browser_test("commission.test.mjs", {{"subnet", lab.subnet()},
                                           {"empty", lab.prefix() + ".128/28"},
                                           {"camera", "192.168.1.64"},
                                           {"live", lab.addr(10)},
                                           {"refused", "10.78.0.0/29"},
                                           {"router", lab.addr(4)}});
}

// Served until its page is closed: closing the page in the browser ends the
// program (no lab: nothing is scanned).
TEST(Pages, ClosingThePageEndsAProgramServedUntilClosed) { run_browser_test("closing.test.mjs", Json::object()); }

// The lists and the device page: selection, sort, tooltips, history, copy
// buttons, service links, Croatian device types.
TEST(Pages, ListsAndDevicePagesAsATechnicianUsesThem) {
  lab::TestLab lab("10.91.0");
  auto& camera = lab.add_host(lab.addr(11), "44:19:B6:00:00:11");
  lab.listen_tcp(camera, {22, 80, 554});
  std::vector<lab::Host*> hosts = {&camera};
  for (const auto& [octet, mac] : std::vector<std::pair<int, const char*>>{
           {12, "00:1E:06:00:00:12"}, {13, "00:11:32:00:00:13"}, {14, "4C:5E:0C:00:00:14"}, {15, "00:0C:29:00:00:15"}})
    hosts.push_back(&lab.add_host(lab.addr(octet), mac));
  run_browser_test("lists.test.mjs", {{"subnet", lab.prefix() + ".0/27"},
                                      {"camera", {{"ip", camera.ip}, {"mac", camera.mac}}},
                                      {"hosts", hosts_json(hosts)}});
}

// The range texts as the page checks them while they are typed.
TEST(Pages, RangeTextsAreCheckedAsTheyAreTyped) { run_browser_test("ranges.test.mjs", Json::object()); }

// Changes between runs, a device's presence, the alerts among the events.
TEST(Pages, ChangesPresenceAndAlerts) { run_browser_test("changes.test.mjs", Json::object()); }

// The sites of a central database (a real PostgreSQL server): two sites
// pushed, one MAC registered at both, a device name and an event message
// with markup; the sites view lists, searches and opens them, and every text
// shows literally.
TEST(Pages, SitesOfTheCentralDatabase) {
  testing::PostgresServer pg;
  scanengine::central::init_schema(pg.url());
  const std::string hostile = "<img src=x onerror=\"window.__pwned='host'\">";
  for (int n = 1; n <= 2; ++n) {
    TempDir dir;
    testing_support::set_env("CORVANA_DATA_DIR", dir.path());
    scanengine::store::init_db();
    const std::string net = "10.6" + std::to_string(n) + ".0.0/24";
    std::vector<scanengine::DeviceRecord> devices;
    for (int h = 1; h <= 3; ++h) {
      scanengine::DeviceRecord d;
      d.ip = "10.6" + std::to_string(n) + ".0." + std::to_string(h);
      // The first device is one camera that moved between the sites.
      d.mac = h == 1 ? "AA:00:00:00:00:01" : "AA:00:00:00:0" + std::to_string(n) + ":0" + std::to_string(h);
      d.key = d.mac;
      d.first_seen = d.last_seen = scanengine::store::_now();
      d.type = h == 1 ? "IP Camera" : "Printer";
      d.hostname = h == 2 && n == 1 ? hostile : "cam-" + std::to_string(n) + "-" + std::to_string(h);
      devices.push_back(d);
    }
    scanengine::store::save_inventory(net, devices, {},
                                      {{"DEVICE_NEW", "MEDIUM", devices[1].ip, devices[1].mac,
                                        n == 1 ? "<b onmouseover=1>Novi</b>" : "Novi uredaj"}});
    scanengine::store::save_asset("AA:00:00:00:00:01", Json{{"name", "Kamera ulaz"}, {"serial", "SN-" + std::to_string(n)}});
    scanengine::central::push(pg.url(), scanengine::store::db_path(), {"site-" + std::to_string(n), "Lokacija " + std::to_string(n)});
  }
  testing_support::unset_env("CORVANA_DATA_DIR");
  run_browser_test("sites.test.mjs", {{"url", pg.url()}, {"hostile", hostile}});
}

// Where the pages are read from: beside the program or PREFIX/share/corvana,
// and only when no other user can change them; never from the build's source
// tree (a moved program without pages has none).
TEST(PagesFolder, OnlyTheProgramsOwnPagesAreRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& web)> spoil;  // nullptr: the pages are fine
    const char* reason;
  };
  const Case cases[] = {
      {"own pages", nullptr, nullptr},
      {"a group-writable pages folder", [](const fs::path& web) { ::chmod(web.c_str(), 0775); },
       "can be written by other users (mode 0775)"},
      {"an other-writable sub-folder", [](const fs::path& web) { ::chmod((web / "js").c_str(), 0777); },
       "can be written by other users (mode 0777)"},
      {"a page others may write", [](const fs::path& web) { ::chmod((web / "js" / "app.js").c_str(), 0646); },
       "can be written by other users (mode 0646)"},
      {"another user's page",
       [](const fs::path& web) { ASSERT_EQ(::chown((web / "index.html").c_str(), 65534, 65534), 0); },
       "belongs to another user (uid 65534)"},
      {"a link among the pages",
       [](const fs::path& web) {
         fs::remove(web / "js" / "app.js");
         fs::create_symlink("/etc/hostname", web / "js" / "app.js");
       },
       "(a link)"},
  };
  for (const bool installed : {false, true}) {
    for (const Case& c : cases) {
      TempDir root;
      const fs::path program = fs::path(root.path()) / (installed ? "usr/bin" : "corvana");
      const fs::path web = installed ? fs::path(root.path()) / "usr/share/corvana/web" : program / "web";
      fs::create_directories(program);
      fs::create_directories(web / "js");
      std::ofstream(web / "index.html") << "<html>";
      std::ofstream(web / "js" / "app.js") << "//";
      if (c.spoil) c.spoil(web);
      std::string why;
      const std::string found = find_resource_dir(program.string(), &why);
      if (!c.reason) {
        EXPECT_EQ(found, web.parent_path().string()) << c.name << ": " << why;
        continue;
      }
      EXPECT_EQ(found, "") << c.name;
      EXPECT_EQ(why.rfind("the pages are refused: ", 0), 0u) << c.name << ": " << why;
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
  }
  TempDir bare;
  std::string why;
  EXPECT_EQ(find_resource_dir(bare.path(), &why), "");
  EXPECT_EQ(why.rfind("the pages are missing: neither '" + bare.path() + "/web'", 0), 0u) << why;
  EXPECT_EQ(find_resource_dir("", &why), "");
}

// The program itself refuses to serve without pages of its own, or with a
// data folder that other users may write, and says why.
TEST(PagesFolder, TheProgramRefusesToServeAndSaysWhy) {
  TempDir data, moved;
  const std::string program = moved.path() + "/corvana";
  fs::copy_file(testing_support::binary_path(), program);
  struct Case {
    std::string name;
    std::string binary;
    std::function<void()> prepare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a moved program without pages", program, [] {}, "corvana: the pages are missing: neither '" + moved.path()},
      {"a moved program beside group-writable pages", program,
       [&] {
         fs::create_directories(moved.path() + "/web");
         std::ofstream(moved.path() + "/web/index.html") << "<html>";
         ::chmod((moved.path() + "/web").c_str(), 0775);
       },
       "corvana: the pages are refused: the folder '" + moved.path() + "/web' can be written by other users"},
      {"a group-writable data folder", testing_support::binary_path(),
       [&] { ::chmod(data.path().c_str(), 0770); },
       "corvana: the data folder is refused: the folder '" + data.path() + "' can be written by other users"},
  };
  for (const Case& c : cases) {
    c.prepare();
    Child serve({c.binary, "serve"}, {{"CORVANA_DATA_DIR", data.path()}, {"CORVANA_USAGE_URL", ""}});
    const auto status = serve.wait(30);
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(*status, 1) << c.name;
    EXPECT_NE(serve.err().find(c.message), std::string::npos) << c.name << ": " << serve.err();
    EXPECT_EQ(serve.out().find("serves its pages"), std::string::npos) << c.name << ": " << serve.out();
  }
}

}  // namespace
}  // namespace corvana::app
