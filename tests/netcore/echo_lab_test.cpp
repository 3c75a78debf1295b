#include <gtest/gtest.h>

#include <cstdlib>

#include "lab/lab.hpp"
#include "netcore/liveness.hpp"
#include "netcore/ports.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {
namespace {

void expect_echo_rules(lab::TestLab& lab) {
  auto& up = lab.add_host(lab.addr(2), "02:00:00:00:02:02");
  lab.add_host(lab.addr(3), "02:00:00:00:02:03", {.drop_echo = true});
  EXPECT_TRUE(icmp_ping(up.ip));
  EXPECT_TRUE(icmp_ping(lab.scanner_ip()));  // the scanner answers its own echo
  EXPECT_FALSE(icmp_ping(lab.addr(3)));
  EXPECT_FALSE(icmp_ping(lab.addr(9)));  // nobody there
  EXPECT_FALSE(icmp_ping("not an address"));
}

TEST(EchoLab, RawSocketWhenUnprivilegedEchoIsOff) {
  lab::TestLab lab;
  ASSERT_EQ(testing_support::run_shell("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  EXPECT_EQ(platform::icmp_method(), "raw");
  expect_echo_rules(lab);
}

TEST(EchoLab, DatagramSocketWhereTheSystemAllowsIt) {
  lab::TestLab lab;
  ASSERT_EQ(testing_support::run_shell("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"), 0);
  EXPECT_EQ(platform::icmp_method(), "datagram");
  expect_echo_rules(lab);
}

TEST(PortsLab, OpenPortsAscendingRefusedAndSilentOnesLeftOut) {
  lab::TestLab lab;
  auto& h = lab.add_host(lab.addr(2), "02:00:00:00:02:02");
  lab.listen_tcp(h, {8080, 22, 1234});
  EXPECT_EQ(scan_ports(h.ip), (std::vector<uint16_t>{22, 8080}));
  EXPECT_EQ(scan_ports(h.ip, {9999, 1234, 22}), (std::vector<uint16_t>{22, 1234}));
  auto& silent = lab.add_host(lab.addr(3), "02:00:00:00:02:03", {.filter_tcp = true});
  EXPECT_TRUE(scan_ports(silent.ip).empty());
  EXPECT_TRUE(tcp_ping(h.ip, {1, 2, 3, 22}));
  EXPECT_FALSE(tcp_ping(h.ip, {1, 2, 3}));
  EXPECT_FALSE(tcp_ping(silent.ip));
  EXPECT_EQ(get_hostname(lab.addr(3)), "");
}

}  // namespace
}  // namespace corvana::netcore
