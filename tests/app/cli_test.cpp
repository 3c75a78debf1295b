#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "lab/lab.hpp"
#include "app/scan_command.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"
#include "util/coded_text.hpp"
#include "util/json.hpp"

namespace corvana {
namespace {

struct CmdResult {
  int status;
  std::string out;
};

CmdResult run(const std::string& args) {
  const std::string cmd = testing_support::binary_path() + " " + args;
  testing_support::check_command(cmd);
  FILE* p = ::popen(cmd.c_str(), "r");
  CmdResult r{-1, ""};
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Cli, VersionHelpAndRangeErrors) {
  EXPECT_EQ(run("--version").out, "Corvana 5.1\n");
  const CmdResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("scan"), std::string::npos);
  const CmdResult scan_help = run("scan --help");
  EXPECT_NE(scan_help.out.find("--rate"), std::string::npos);
  EXPECT_NE(scan_help.out.find("2000"), std::string::npos);
  const CmdResult bad = run("scan 192.168.01.0/24 2>&1");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "Neispravan raspon (npr. 192.168.1.0/24)\n");
  EXPECT_EQ(run("scan '10.0.0.0 /24' 2>/dev/null").status, 2);
  for (const char* text : {"10.0.0.9-1", "10.0.0.1-256", "10.0.0.1-10.0.0.0", "10.0.0.0/24,", "10.0.0.0/24,,10.0.1.0/24",
                           "10.0.0.1-5-9", "10.0.0.0/24;10.0.1.0/24"}) {
    const CmdResult r = run(std::string("scan '") + text + "' 2>&1");
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_EQ(r.out, "Neispravan raspon (npr. 192.168.1.0/24)\n") << text;
  }
}

TEST(CliTable, ControlCharactersInDeviceTextsAreShownAsEscapes) {
  scanengine::ScanState s;
  s.subnet = "10.0.0.0/24";
  s.found = 1;
  s.scanned = s.total = 254;
  scanengine::DeviceRecord d;
  d.ip = "10.0.0.7";
  // A title-setting OSC, a CSI in its 8-bit form (U+009B), a bell, DEL, a line end, a tab.
  d.hostname = "cam\x1b]0;owned\x07-\xc2\x9b" "2J\x7f\nx\t\xc4\x8d";
  d.vendor = "Ven\x1b[31mdor";
  d.type = "IP Camera";
  d.confidence = 60;
  s.devices.push_back(d);
  const std::string table = app::format_scan_table(s);
  EXPECT_NE(table.find("cam\\x1B]0;owned\\x07-\\u009B2J\\x7F\\x0Ax\\x09\xc4\x8d"), std::string::npos) << table;
  EXPECT_NE(table.find("Ven\\x1B[31mdor"), std::string::npos) << table;
  // Nothing of the device texts reaches the terminal as a control character:
  // only the table's own line ends remain.
  for (size_t i = 0; i < table.size(); ++i) {
    const auto c = static_cast<unsigned char>(table[i]);
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << i;
    if (c == 0xC2 && i + 1 < table.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(table[i + 1]) <= 0x9F) << i;
    }
  }
  // The JSON form keeps the texts exact.
  EXPECT_EQ(s.to_json()["devices"][0]["hostname"], d.hostname);
}

// The name that an MNDP neighbour chose: a title-setting OSC ended by BEL, a
// clear-screen CSI, and a right-to-left override that would show the rest of
// the line reversed. The other bidirectional controls are escaped alike; a
// joiner, a line separator and letters outside ASCII stay.
TEST(CliTable, BidiControlsInDeviceTextsAreShownAsEscapes) {
  scanengine::ScanState s;
  s.subnet = "10.0.0.0/24";
  scanengine::DeviceRecord d;
  d.ip = "10.0.0.7";
  d.hostname = "cam\x1b]0;owned\x07\x1b[2J\xe2\x80\xae" "gpj.exe";
  d.vendor = "a\xe2\x80\xaa" "b\xe2\x80\xab" "c\xe2\x80\xac" "d\xe2\x80\xad" "e\xe2\x81\xa6" "f\xe2\x81\xa7" "g"
             "\xe2\x81\xa8" "h\xe2\x81\xa9" "i\xe2\x80\x8e" "j\xe2\x80\x8f" "k\xd8\x9c" "l";
  d.type = "Router";
  d.ports_str = "x\xe2\x80\x8dy\xe2\x80\xa8z\xc4\x8d";
  s.devices.push_back(d);
  const std::string table = app::format_scan_table(s);
  EXPECT_NE(table.find("  cam\\x1B]0;owned\\x07\\x1B[2J\\u202Egpj.exe  "), std::string::npos) << table;
  EXPECT_NE(table.find("  a\\u202Ab\\u202Bc\\u202Cd\\u202De\\u2066f\\u2067g\\u2068h\\u2069i\\u200Ej\\u200Fk\\u061Cl  "),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  x\xe2\x80\x8dy\xe2\x80\xa8z\xc4\x8d\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  // The JSON form keeps the texts exact.
  EXPECT_EQ(s.to_json()["devices"][0]["hostname"], d.hostname);
  EXPECT_EQ(s.to_json()["devices"][0]["vendor"], d.vendor);
}

// A usage error of any kind exits with 2 and points to --help, as the
// commands' own usage errors do.
TEST(Cli, UsageErrorsExitWithTwoAndTheHint) {
  for (const char* args : {"frobnicate", "--frobnicate", "scan --frobnicate 10.0.0.1", "scan", "serve --port 70000",
                           "serve --port x", "serve extra", "call", "scan --rate 9 10.0.0.1",
                           "scan --rate 100001 10.0.0.1", "scan --rate fast 10.0.0.1", "watch 10.0.0.1 --every 1h --rate 0"}) {
    const CmdResult r = run(std::string(args) + " 2>&1");
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("Run with --help for more information."), std::string::npos) << args << ": " << r.out;
  }
}

// The sweep's rate: the options' own, else the stored setting within the
// bounds, else none (the engine's default).
TEST(Cli, ScanRateComesFromTheOptionsElseTheSetting) {
  testing_support::TempDir dir;
  ::setenv("CORVANA_DATA_DIR", dir.str().c_str(), 1);
  scanengine::store::init_db();
  EXPECT_FALSE(app::with_scan_rate(Json::object()).contains("rate"));
  scanengine::store::set_setting_number("scan_rate", 700);
  EXPECT_EQ(app::with_scan_rate(Json::object())["rate"], 700);
  EXPECT_EQ(app::with_scan_rate(Json{{"rate", 300}})["rate"], 300);
  app::ScanCommandOptions opts;
  opts.rate = 5000;
  EXPECT_EQ(app::scan_options_json(opts)["rate"], 5000);
  scanengine::store::set_setting_number("scan_rate", 5);
  EXPECT_FALSE(app::with_scan_rate(Json::object()).contains("rate"));
  ::unsetenv("CORVANA_DATA_DIR");
}

// The table lists devices by address, compared as numbers, whatever order the
// checks finished in.
TEST(Cli, TableRowsInAddressOrder) {
  scanengine::ScanState s;
  s.subnet = "10.0.0.0/8";
  for (const char* ip : {"10.0.0.10", "10.0.1.2", "10.0.0.9", "9.255.255.255", "10.0.0.100", "10.0.0.2"}) {
    scanengine::DeviceRecord d;
    d.ip = ip;
    d.mac = std::string("M-") + ip;
    s.devices.push_back(d);
  }
  s.found = 6;
  const std::string table = app::format_scan_table(s);
  std::vector<std::string> order;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.find("M-") != std::string::npos) order.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(order, (std::vector<std::string>{"9.255.255.255", "10.0.0.2", "10.0.0.9", "10.0.0.10", "10.0.0.100",
                                             "10.0.1.2"}))
      << table;
  EXPECT_EQ(s.devices.front().ip, "10.0.0.10");  // the state itself is left as it was
}

TEST(CliLab, ScanPrintsTableOrFinalStateAsJson) {
  lab::TestLab lab;
  auto& h = lab.add_host(lab.addr(2), "00:11:32:00:00:02");
  auto& phone = lab.add_host(lab.addr(9), "5A:11:22:33:44:03");  // a MAC the device chose itself
  lab.listen_tcp(h, {5000});
  ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
  const CmdResult table = run("scan " + h.ip + " --no-snmp 2>/dev/null");
  ASSERT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("00:11:32:00:00:02"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Synology"), std::string::npos);
  EXPECT_NE(table.out.find("5000/UPnP/Web"), std::string::npos);
  const CmdResult js = run("scan " + h.ip + " --json --no-snmp 2>/dev/null");
  ASSERT_EQ(js.status, 0);
  const Json state = Json::parse(js.out);
  EXPECT_EQ(state["running"], false);
  EXPECT_EQ(state["total"], 1);
  EXPECT_EQ(state["scanned"], 1);
  ASSERT_EQ(state["devices"].size(), 1u);
  EXPECT_EQ(state["devices"][0]["type"], "NAS");
  EXPECT_EQ(state["devices"][0]["confidence"], 50);
  EXPECT_EQ(state["devices"][0]["private_mac"], false);
  // The code gives back the line it stands for (rules whose lines read alike
  // share their text, so any of their codes will do).
  const Json& coded = state["devices"][0]["evidence_codes"];
  ASSERT_EQ(coded.size(), 1u);
  EXPECT_EQ(coded[0]["args"], Json::array({"Synology"}));
  EXPECT_EQ(fixed_text(coded[0]["code"].get<std::string>(), {"Synology"}), state["devices"][0]["evidence"][0]);
  // The private mark of a locally administered MAC.
  const CmdResult other = run("scan " + phone.ip + " --json --no-snmp 2>/dev/null");
  ASSERT_EQ(other.status, 0);
  const Json devices = Json::parse(other.out)["devices"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["mac"], "5A:11:22:33:44:03");
  EXPECT_EQ(devices[0]["private_mac"], true);

  // Start-end ranges and lists, stored under their normalised text.
  struct Case {
    std::string text, subnet;
    int total;
  };
  for (const Case& c : {Case{"10.77.0.2-3", "10.77.0.2-3", 2}, Case{" 10.77.0.2 - 10.77.0.4 ", "10.77.0.2-10.77.0.4", 3},
                        Case{"10.77.0.5,10.77.0.2", "10.77.0.5, 10.77.0.2", 2},
                        Case{"10.77.0.4/30, 10.77.0.2-3", "10.77.0.4/30, 10.77.0.2-3", 4}}) {
    const CmdResult r = run("scan '" + c.text + "' --json --no-ports --no-snmp --no-cameras --no-mikrotik 2>/dev/null");
    ASSERT_EQ(r.status, 0) << c.text;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["subnet"], c.subnet);
    EXPECT_EQ(j["total"], c.total) << c.text;
    EXPECT_EQ(j["scanned"], c.total) << c.text;
    ASSERT_EQ(j["devices"].size(), 1u) << c.text;
    EXPECT_EQ(j["devices"][0]["ip"], h.ip);
  }
}

}  // namespace
}  // namespace corvana
