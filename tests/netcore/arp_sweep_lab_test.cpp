// The raw ARP sweep on a lab /24: in this (privileged) process, through the
// helper program with only cap_net_raw run by an unprivileged user, from an
// unprivileged process that finds the helper beside itself (or does not), and
// the helper's refusals of what it cannot do.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.hpp"
#include "netcore/arp_sweep.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::netcore {
namespace {

namespace fs = std::filesystem;
using Found = std::map<std::string, std::string>;  // address -> MAC

// Everything the sweep hands over until it has finished.
Found collect(ArpSweep& sweep, std::vector<ArpReply>* conflicts = nullptr) {
  Found found;
  for (;;) {
    const bool last = sweep.finished();
    for (const ArpReply& r : sweep.take_replies())
      EXPECT_TRUE(found.emplace(platform::format_ipv4(r.addr), r.mac).second) << "twice: " << r.addr;
    if (conflicts)
      for (ArpReply& r : sweep.take_conflicts()) conflicts->push_back(std::move(r));
    if (last) return found;
    pollfd p{sweep.ready_fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
  }
}

// "ADDRESS MAC ..." lines, up to a line "done" (which must be the last);
// *sent gets the number of the last "sent N" line, which must not go down.
Found lines_of(const std::string& out, bool with_done, uint64_t* sent = nullptr) {
  Found found;
  std::istringstream in(out);
  std::string line;
  bool done = false;
  uint64_t last_sent = 0;
  while (std::getline(in, line)) {
    EXPECT_FALSE(done) << "after done: " << line;
    if (line == "done") {
      done = true;
      continue;
    }
    if (line.rfind("sent ", 0) == 0) {
      const uint64_t n = std::stoull(line.substr(5));
      EXPECT_GE(n, last_sent) << line;
      last_sent = n;
      continue;
    }
    std::istringstream words(line);
    std::string addr, mac;
    words >> addr >> mac;
    EXPECT_TRUE(found.emplace(addr, mac).second) << line;
  }
  EXPECT_EQ(done, with_done) << out;
  if (sent) *sent = last_sent;
  return found;
}

class ArpSweepLab : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [octet, mac] : hosts) lab.add_host(lab.addr(octet), mac);
    // A host that drops every reply to the scanner but answers ARP.
    lab.add_host(lab.addr(40), "02:AA:00:00:00:40", {.drop_all = true});
    expected[lab.addr(40)] = "02:AA:00:00:00:40";
    for (const auto& [octet, mac] : hosts) expected[lab.addr(octet)] = mac;
  }
  // The helper (and the probe program) copied into a folder of their own that
  // the user nobody may enter; the helper with cap_net_raw unless told.
  std::string install(bool helper) {
    const std::string dir = lab.tmpdir() + "/bin";
    fs::create_directories(dir);
    ::chmod(lab.tmpdir().c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    fs::copy_file(testing_support::build_dir() + "/arp_sweep_probe", dir + "/arp_sweep_probe");
    if (helper) {
      fs::copy_file(testing_support::build_dir() + "/corvana-arp", dir + "/corvana-arp");
      const auto r = testing_support::run({"setcap", "cap_net_raw+ep", dir + "/corvana-arp"});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return dir;
  }
  static testing_support::RunResult as_nobody(const std::vector<std::string>& argv) {
    std::vector<std::string> full = {"runuser", "-u", "nobody", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return testing_support::run(full);
  }

  const std::map<int, std::string> hosts = {
      {10, "02:AA:00:00:00:10"}, {20, "02:AA:00:00:00:20"}, {254, "02:AA:00:00:00:FE"}};
  Found expected;
  lab::TestLab lab;
};

TEST_F(ArpSweepLab, InProcessFindsEveryLiveHostWithItsMacAndNothingElse) {
  auto sweep = ArpSweep::start(*parse_range(lab.subnet()), 2000);
  ASSERT_TRUE(sweep);
  EXPECT_GE(sweep->ready_fd(), 0);
  std::vector<ArpReply> conflicts;
  EXPECT_EQ(collect(*sweep, &conflicts), expected);
  EXPECT_TRUE(conflicts.empty());

  // Part of the network, as a start-end range: only its hosts.
  auto part = ArpSweep::start(*parse_range(lab.addr(15) + "-30"), 500);
  ASSERT_TRUE(part);
  EXPECT_EQ(collect(*part), (Found{{lab.addr(20), hosts.at(20)}}));

  // Off every interface's network, or across its edge: no sweep.
  EXPECT_FALSE(ArpSweep::start(*parse_range("10.78.0.0/24"), 2000));
  EXPECT_FALSE(ArpSweep::start(*parse_range(lab.addr(250) + "-10.77.1.5"), 2000));

  // A slow sweep ends when it is dropped.
  auto slow = ArpSweep::start(*parse_range(lab.subnet()), 10);
  ASSERT_TRUE(slow);
  slow.reset();
}

TEST_F(ArpSweepLab, RequestsTheCallerCountsShareTheRate) {
  // The caller has already sent a second's worth of the rate: no ARP request
  // goes out before that second has passed, and then the sweep runs whole.
  std::atomic<uint64_t> others{100};
  const auto started = std::chrono::steady_clock::now();
  auto sweep = ArpSweep::start(*parse_range(lab.addr(5) + "-45"), 100, &others);
  ASSERT_TRUE(sweep);
  EXPECT_TRUE(sweep->shares_rate());
  std::this_thread::sleep_until(started + std::chrono::milliseconds(400));
  EXPECT_EQ(sweep->requests_sent(), 0U);
  EXPECT_EQ(collect(*sweep), (Found{{lab.addr(10), hosts.at(10)}, {lab.addr(20), hosts.at(20)},
                                    {lab.addr(40), expected.at(lab.addr(40))}}));
  EXPECT_EQ(sweep->requests_sent(), 41U);
  // Without a count the sweep has the rate to itself.
  auto alone = ArpSweep::start(*parse_range(lab.addr(10)), 100);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->shares_rate());
}

TEST_F(ArpSweepLab, TwoMacsForOneAddressKeepTheFirstAndShowTheSecond) {
  // A second host on .20 of the first's.
  lab.add_host(lab.addr(20), "02:BB:00:00:00:20");
  auto sweep = ArpSweep::start(*parse_range(lab.addr(20)), 100);
  ASSERT_TRUE(sweep);
  std::vector<ArpReply> conflicts;
  const Found found = collect(*sweep, &conflicts);
  ASSERT_EQ(found.size(), 1U);
  ASSERT_EQ(conflicts.size(), 1U);
  const std::vector<std::string> macs = {found.begin()->second, conflicts[0].mac};
  EXPECT_TRUE((macs == std::vector<std::string>{"02:AA:00:00:00:20", "02:BB:00:00:00:20"} ||
               macs == std::vector<std::string>{"02:BB:00:00:00:20", "02:AA:00:00:00:20"}));
}

TEST_F(ArpSweepLab, HelperWithTheCapabilityServesAnUnprivilegedProcess) {
  const std::string dir = install(true);
  // The helper itself, run by nobody.
  const auto direct = as_nobody({dir + "/corvana-arp", "--interface", "lab0", "--range", lab.subnet(), "--rate", "2000"});
  EXPECT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(direct.out.rfind("sent 0\n", 0), 0U) << "the first line says the socket is open: " << direct.out;
  uint64_t sent = 0;
  EXPECT_EQ(lines_of(direct.out, true, &sent), expected);
  EXPECT_EQ(sent, 253U);  // the /24 but this computer's own address

  // A program run by nobody finds it beside itself and sweeps through it,
  // and hears how far it has got.
  const auto probe = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000"});
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(lines_of(probe.out, false, &sent), expected);
  EXPECT_EQ(sent, 253U);

  // At the lowest rate a scan may have, the helper (which takes half of it,
  // but no less than it accepts) is still used: the live host's MAC comes
  // from its reply. (The sweep's echo requests need the datagram ICMP socket.)
  ASSERT_EQ(testing_support::run_shell("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"), 0);
  const auto slowest = as_nobody({dir + "/arp_sweep_probe", lab.addr(8) + "/29", std::to_string(kMinSweepRate + 1), "sweep"});
  EXPECT_EQ(slowest.status, 0) << slowest.err;
  EXPECT_NE(slowest.out.find(lab.addr(10) + " live " + hosts.at(10) + "\n"), std::string::npos) << slowest.out;

  // Without the capability the helper cannot open its socket, and the
  // program has no sweep.
  ASSERT_EQ(testing_support::run({"setcap", "-r", dir + "/corvana-arp"}).status, 0);
  const auto no_cap = as_nobody({dir + "/corvana-arp", "--interface", "lab0", "--range", lab.subnet(), "--rate", "2000"});
  EXPECT_EQ(no_cap.status, 1);
  EXPECT_NE(no_cap.err.find("cap_net_raw"), std::string::npos) << no_cap.err;
  EXPECT_EQ(as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000"}).out, "none\n");
}

// A helper slow to start (a busy computer) is waited for; one that fails
// after a while without a line is not taken for a sweep that heard nothing.
TEST_F(ArpSweepLab, AHelperSlowToStartIsWaitedForAndOneThatFailsLateIsNotUsed) {
  const std::string dir = install(false);
  const auto script = [&](const std::string& body) {
    std::ofstream(dir + "/corvana-arp") << "#!/bin/sh\nsleep 0.6\n" << body << "\n";
    fs::permissions(dir + "/corvana-arp", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  };
  script("exit 1");
  const auto failed = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000"});
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_EQ(failed.out, "none\n");

  fs::copy_file(testing_support::build_dir() + "/corvana-arp", dir + "/corvana-arp-real");
  ASSERT_EQ(testing_support::run({"setcap", "cap_net_raw+ep", dir + "/corvana-arp-real"}).status, 0);
  script("exec " + dir + "/corvana-arp-real \"$@\"");
  const auto slow = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000"});
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(lines_of(slow.out, false), expected);
}

// A helper that dies, or stops writing, in the middle of its sweep: the
// liveness sweep checks the addresses it had not covered without raw ARP, so
// every live host of the network is still found and every address answered
// once, and the replies heard before the failure keep their MACs. The
// stand-in runs the real helper and kills it after its first reply (the
// first live host); the last live host (.254) had not been asked by then.
TEST_F(ArpSweepLab, ASweepWhoseHelperDiesOrStopsWritingChecksTheRestWithoutIt) {
  const std::string dir = install(false);
  fs::copy_file(testing_support::build_dir() + "/corvana-arp", dir + "/corvana-arp-real");
  ASSERT_EQ(testing_support::run({"setcap", "cap_net_raw+ep", dir + "/corvana-arp-real"}).status, 0);
  fs::copy_file(lab::TestLab::script_dir() + "/arp_helper_stand_in.py", dir + "/arp_helper_stand_in.py");
  // The unprivileged sweep's echo requests need the datagram ICMP socket.
  ASSERT_EQ(testing_support::run_shell("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"), 0);
  const std::set<std::string> live = {lab.scanner_ip(), lab.addr(10), lab.addr(20), lab.addr(254)};
  for (const std::string mode : {"whole", "dies", "hangs"}) {
    SCOPED_TRACE(mode);
    std::ofstream(dir + "/corvana-arp") << "#!/bin/sh\nexec python3 " << dir << "/arp_helper_stand_in.py " << mode
                                        << " 1 " << dir << "/corvana-arp-real \"$@\"\n";
    fs::permissions(dir + "/corvana-arp", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    const auto r = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "200", "sweep"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> found;  // live address -> MAC or "-"
    std::string last;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string addr, word, mac;
      words >> addr >> word >> mac;
      if (word == "live") found[addr] = mac;
      last = line;
    }
    std::set<std::string> found_live;
    for (const auto& [addr, mac] : found) found_live.insert(addr);
    EXPECT_EQ(found_live, live) << r.out;
    EXPECT_EQ(found[lab.addr(10)], hosts.at(10)) << "heard through the helper before it failed";
    EXPECT_EQ(last, "answers 254 twice 0");
  }
}

// Without the helper there is no raw ARP. Where the system also allows this
// user no ICMP socket, each echo is the system's ping command, a fixed
// number at a time from the sweep's one thread: every live host is still
// found, every address answered once, and the threads do not grow.
TEST_F(ArpSweepLab, UnprivilegedWithoutTheHelperHasNoSweepAndStillFindsEveryHost) {
  const std::string dir = install(false);
  const auto probe = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000"});
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "none\n");

  ASSERT_EQ(testing_support::run_shell("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  const auto r = as_nobody({dir + "/arp_sweep_probe", lab.subnet(), "2000", "sweep"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> live;
  int threads = -1;
  std::string last;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line); last = line) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (second == "live") live.insert(first);
    if (first == "threads") threads = std::stoi(second);
  }
  EXPECT_EQ(live, (std::set<std::string>{lab.scanner_ip(), lab.addr(10), lab.addr(20), lab.addr(254)})) << r.out;
  EXPECT_EQ(last, "answers 254 twice 0");
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 2) << "the sweep's echoes ran on threads of their own";
}

TEST_F(ArpSweepLab, HelperRefusesWhatItCannotDo) {
  // An interface that is down, with an address of its own.
  ASSERT_EQ(testing_support::run({"ip", "link", "add", "cvd0", "type", "veth", "peer", "name", "cvd0p"}).status, 0);
  ASSERT_EQ(testing_support::run({"ip", "addr", "add", "10.99.0.1/24", "dev", "cvd0"}).status, 0);
  const std::string dir = install(true);
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string net = lab.subnet();
  const std::vector<Refusal> cases = {
      {{"--interface", "nosuch0", "--range", net, "--rate", "2000"}, "no interface"},
      {{"--interface", "cvd0", "--range", "10.99.0.0/24", "--rate", "2000"}, "is down"},
      {{"--interface", "lab0", "--range", "10.99.0.0/24", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "lab0", "--range", "10.77.0.0/16", "--rate", "2000"}, "does not lie wholly"},
      {{"--interface", "lab0", "--range", net, "--rate", "9"}, "rate must be"},
      {{"--interface", "lab0", "--range", net, "--rate", "100001"}, "rate must be"},
      {{"--interface", "lab0", "--range", net, "--rate", "2000", "--quiet"}, "unknown argument"},
      {{"--interface", "lab0", "--range", net}, "usage"},
  };
  for (const Refusal& c : cases) {
    std::vector<std::string> argv = {dir + "/corvana-arp"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const auto r = as_nobody(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.rfind("corvana-arp: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace corvana::netcore
