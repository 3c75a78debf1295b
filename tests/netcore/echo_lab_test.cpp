#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.hpp"
#include "netcore/liveness.hpp"
#include "netcore/ports.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {
namespace {

// One echo answered within the sweep's wait.
bool echo(const std::string& ip) { return platform::icmp_echo(*platform::parse_ipv4(ip), 700); }

void expect_echo_rules(lab::TestLab& lab) {
  auto& up = lab.add_host(lab.addr(2), "02:00:00:00:02:02");
  lab.add_host(lab.addr(3), "02:00:00:00:02:03", {.drop_echo = true});
  EXPECT_TRUE(echo(up.ip));
  EXPECT_TRUE(echo(lab.scanner_ip()));  // the scanner answers its own echo
  EXPECT_FALSE(echo(lab.addr(3)));
  EXPECT_FALSE(echo(lab.addr(9)));  // nobody there

  // An answered echo has its time; one that a router refuses or that this
  // computer does not send has its refusal; a silent one has neither.
  lab.add_refusing_router(lab.addr(4), "02:00:00:00:02:04", "10.78.0.0/24");
  ASSERT_EQ(testing_support::run_shell("ip route add prohibit 10.79.0.0/24"), 0);
  const platform::EchoResult answered = platform::icmp_echo_check(*platform::parse_ipv4(up.ip), 700);
  EXPECT_TRUE(answered.answered);
  EXPECT_GT(answered.rtt_ms, 0.0);
  EXPECT_EQ(answered.refusal.kind, platform::EchoRefusal::Kind::kNone);
  const platform::EchoResult routed = platform::icmp_echo_check(*platform::parse_ipv4("10.78.0.5"), 700);
  EXPECT_FALSE(routed.answered);
  EXPECT_EQ(routed.refusal.kind, platform::EchoRefusal::Kind::kIcmp);
  EXPECT_EQ(routed.refusal.icmp_type, 3);
  EXPECT_EQ(routed.refusal.icmp_code, 13);
  EXPECT_EQ(routed.refusal.from, *platform::parse_ipv4(lab.addr(4)));
  const platform::EchoResult unsent = platform::icmp_echo_check(*platform::parse_ipv4("10.79.0.5"), 700);
  EXPECT_EQ(unsent.refusal.kind, platform::EchoRefusal::Kind::kSend);
  EXPECT_EQ(unsent.refusal.error, "EACCES");
  const HostCheck silent = check_host(lab.address(3), {});
  EXPECT_FALSE(silent.alive);
  EXPECT_FALSE(silent.rtt_ms);
  EXPECT_EQ(silent.refusal.kind, platform::EchoRefusal::Kind::kNone);
  // Many at once, as the sweep sends them: each refusal reaches its own request.
  std::vector<std::thread> many;
  std::atomic<int> refused{0};
  for (int i = 1; i <= 40; ++i)
    many.emplace_back([&refused, i] {
      const auto r = check_host(*platform::parse_ipv4((i % 2 ? "10.78.0." : "10.79.0.") + std::to_string(i)), {});
      if (!r.alive && r.refusal.kind == (i % 2 ? platform::EchoRefusal::Kind::kIcmp : platform::EchoRefusal::Kind::kSend))
        ++refused;
    });
  for (auto& t : many) t.join();
  EXPECT_EQ(refused, 40);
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

// Entries of this namespace's neighbour table, complete or not.
size_t neighbour_entries() {
  std::ifstream in("/proc/net/arp");
  std::string line;
  size_t n = 0;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) ++n;
  return n;
}

// The sweep lets 640 checks of empty addresses wait for ARP at once. Each
// leaves its echo request in the kernel, charged to the shared socket, until
// the address fails to resolve (about 3 s); an echo to a live host sent
// meanwhile must still go out. In the LargeLab suite, which runs alone: its
// unresolved entries fill much of the neighbour table every namespace shares.
TEST(LargeLab, EchoGoesOutWhileHundredsOfRequestsWaitForArp) {
  lab::TestLab lab("10.77.0", 22);
  auto& up = lab.add_host("10.77.3.200", "02:00:00:00:02:02");
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  ASSERT_EQ(platform::icmp_method(), "raw");
  constexpr int kWaiting = 640;
  std::vector<std::thread> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    const std::string empty = "10.77." + std::to_string(1 + i / 254) + "." + std::to_string(1 + i % 254);
    waiting.emplace_back([empty] { echo(empty); });
  }
  // Every request has gone out to ARP once its address is in the table.
  for (int i = 0; i < 200 && neighbour_entries() < kWaiting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(neighbour_entries(), static_cast<size_t>(kWaiting));
  EXPECT_TRUE(echo(up.ip));
  for (auto& t : waiting) t.join();
}

TEST(PortsLab, OpenPortsAscendingRefusedAndSilentOnesLeftOut) {
  lab::TestLab lab;
  auto& h = lab.add_host(lab.addr(2), "02:00:00:00:02:02");
  lab.listen_tcp(h, {8080, 22, 1234});
  EXPECT_EQ(scan_ports(h.address()), (std::vector<uint16_t>{22, 8080}));
  EXPECT_EQ(scan_ports(h.address(), {9999, 1234, 22}), (std::vector<uint16_t>{22, 1234}));
  auto& silent = lab.add_host(lab.addr(3), "02:00:00:00:02:03", {.filter_tcp = true});
  EXPECT_TRUE(scan_ports(silent.address()).empty());
  EXPECT_TRUE(platform::tcp_connect_any(h.address(), {1, 2, 3, 22}, 0.6));
  EXPECT_FALSE(platform::tcp_connect_any(h.address(), {1, 2, 3}, 0.6));
  EXPECT_FALSE(platform::tcp_connect_any(silent.address(), TCP_PING_PORTS, 0.6));
  EXPECT_EQ(get_hostname(lab.address(3)), "");
}

}  // namespace
}  // namespace corvana::netcore
