// The Windows program's scan under Wine, against a namespaced test LAN: the
// echo check (IcmpSendEcho2), the neighbour table (GetIpNetTable2), the TCP
// checks and probes over Winsock and the name lookup, as the Linux program's
// sweep test sees them. Runs where the cross build is there
// (scripts/build.sh windows, done by the full tier).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/child.hpp"
#include "lab/lab.hpp"
#include "support/paths.hpp"
#include "util/json.hpp"

namespace corvana::app {
namespace {

const Json* device(const Json& state, const std::string& ip) {
  for (const Json& d : state["devices"])
    if (d["ip"] == ip) return &d;
  return nullptr;
}

TEST(WindowsLab, ScanUnderWineFindsTheHostsTheirMacsPortsAndNames) {
  const std::string exe = testing_support::source_dir() + "/build-windows/corvana.exe";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no Windows build at " << exe << " (scripts/build.sh windows)";
  lab::TestLab lab("10.91.0");
  auto& pinger = lab.add_host(lab.addr(2), "B8:27:EB:00:00:02");
  auto& tcp_only = lab.add_host(lab.addr(3), "00:11:32:00:00:03", {.drop_echo = true});
  lab.add_host(lab.addr(5), "52:54:00:00:00:05", {.drop_all = true});
  lab.serve_dns({{lab.addr(2), "pi.lab"}});
  lab.listen_tcp(pinger, {22, 80});
  lab.listen_tcp(tcp_only, {8000});

  const std::string data = "Z:" + lab.tmpdir();
  corvana::testing::Child scan({testing_support::source_dir() + "/scripts/wine-run.sh", exe, "scan", lab.subnet(),
                                "--json", "--no-snmp"},
                               {{"CORVANA_DATA_DIR", data}, {"CORVANA_USAGE_URL", ""}});
  const auto status = scan.wait(240);
  ASSERT_TRUE(status) << "the scan did not end in time\n" << scan.err();
  ASSERT_EQ(*status, 0) << scan.err();
  const std::string out = scan.out();
  const size_t start = out.find('{');
  ASSERT_NE(start, std::string::npos) << out;
  const Json state = Json::parse(out.substr(start));
  EXPECT_EQ(state["scanned"], 254);

  const Json* pi = device(state, pinger.ip);
  ASSERT_TRUE(pi) << state.dump(1);
  EXPECT_EQ((*pi)["mac"], "B8:27:EB:00:00:02");
  EXPECT_EQ((*pi)["vendor"], "Raspberry Pi");
  EXPECT_EQ((*pi)["hostname"], "pi.lab");
  EXPECT_EQ((*pi)["ports"], Json::array({22, 80}));
  const Json* nas = device(state, tcp_only.ip);
  ASSERT_TRUE(nas) << "a host that answers TCP only was missed: " << state.dump(1);
  EXPECT_EQ((*nas)["mac"], "00:11:32:00:00:03");
  EXPECT_EQ((*nas)["vendor"], "Synology");
  EXPECT_EQ((*nas)["ports"], Json::array({8000}));
  EXPECT_FALSE(device(state, lab.addr(5))) << "a silent host was reported";
}

}  // namespace
}  // namespace corvana::app
