// The liveness sweep of a lab LAN, watched on the wire: a frame socket in the
// scanner's namespace takes the kernel's time of every frame it sends.
#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.hpp"
#include "netcore/arp_reads.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {
namespace {

// A request this computer put on the wire: an echo request, a TCP SYN or an
// ARP request, with its destination (the address asked for, for ARP).
struct Sent {
  enum class Kind { kEcho, kSyn, kArp } kind;
  uint32_t to;
  double at_s;  // the kernel's time stamp
};

class WireWatch {
 public:
  WireWatch() {
    fd_ = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    thread_ = std::thread([this] { read(); });
  }
  ~WireWatch() {
    done_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Every request seen until now (frames still in the socket are read first).
  std::vector<Sent> requests() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

 private:
  void read() {
    unsigned char frame[256];
    alignas(cmsghdr) unsigned char control[128];
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_ll from{};
      iovec iov{frame, sizeof frame};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n < 42 || from.sll_pkttype != PACKET_OUTGOING || from.sll_hatype != ARPHRD_ETHER) continue;
      double at = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts{};
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          at = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        }
      const auto be32 = [&](size_t off) {
        return static_cast<uint32_t>(frame[off] << 24 | frame[off + 1] << 16 | frame[off + 2] << 8 | frame[off + 3]);
      };
      const unsigned type = frame[12] << 8 | frame[13];
      std::lock_guard<std::mutex> lock(mu_);
      if (type == ETH_P_ARP && frame[21] == 1) {
        sent_.push_back({Sent::Kind::kArp, be32(38), at});
      } else if (type == ETH_P_IP) {
        const size_t ip_len = static_cast<size_t>(frame[14] & 0x0F) * 4;
        const size_t l4 = 14 + ip_len;
        if (static_cast<size_t>(n) < l4 + 14) continue;
        if (frame[23] == IPPROTO_ICMP && frame[l4] == 8) sent_.push_back({Sent::Kind::kEcho, be32(30), at});
        if (frame[23] == IPPROTO_TCP && (frame[l4 + 13] & 0x12) == 0x02) sent_.push_back({Sent::Kind::kSyn, be32(30), at});
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Sent> sent_;  // guarded by mu_
};

uint32_t ip(const std::string& dotted) { return *platform::parse_ipv4(dotted); }

struct Swept {
  std::vector<SweepAnswer> answers;  // in the order they came
  std::map<uint32_t, int> times;     // answers per address
};

Swept sweep_range(const std::string& text, SweepSettings settings) {
  Swept out;
  const auto range = parse_range(text);
  EXPECT_TRUE(range) << text;
  if (!range) return out;
  sweep(*range, settings, [&](SweepAnswer&& a) {
    ++out.times[a.addr];
    out.answers.push_back(std::move(a));
    return true;
  });
  return out;
}

// The most requests in any 100 ms on the wire.
size_t busiest_100ms(std::vector<Sent> sent) {
  std::sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.at_s < b.at_s; });
  size_t most = 0;
  for (size_t first = 0, last = 0; last < sent.size(); ++last) {
    while (sent[last].at_s - sent[first].at_s >= 0.1) ++first;
    most = std::max(most, last - first + 1);
  }
  return most;
}

class WaveLab : public ::testing::Test {
 protected:
  lab::TestLab lab;
};

// A /24 with echo hosts, a host that answers TCP only and one that sleeps
// through its first echo request: every address is answered once, the live
// ones as their replies come (before any silent address, whose wait is
// 700 ms), every address is asked within the first echo wait (one wave), and
// the sleeper is found by its second try, which nobody else gets.
TEST_F(WaveLab, OneWaveFindsEveryHostOnceAndTheSleeperOnItsSecondTry) {
  std::set<uint32_t> echoing = {ip(lab.scanner_ip())};
  for (int i : {2, 60, 128, 200, 254}) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02X", i);
    echoing.insert(ip(lab.add_host(lab.addr(i), mac).ip));
  }
  auto& tcp_only = lab.add_host(lab.addr(30), "02:00:00:00:02:30", {.drop_echo = true});
  lab.listen_tcp(tcp_only, {443});
  ASSERT_TRUE(lab.wait_port(tcp_only, 443));
  auto& sleeper = lab.add_host(lab.addr(99), "02:00:00:00:02:99", {.drop_echo = true});
  const std::string ready = lab.tmpdir() + "/sleepy-ready", log = lab.tmpdir() + "/sleepy-log";
  lab.spawn(sleeper, {"python3", lab::TestLab::script_dir() + "/sleepy_echo.py", ready, log});
  ASSERT_TRUE(lab::TestLab::wait_file(ready));

  WireWatch wire;
  ASSERT_TRUE(wire.ok());
  ArpReads reads;
  SweepSettings settings;
  settings.how = {.on_link = true, .skip_unresolved = true, .reads = &reads};
  const Swept s = sweep_range(lab.subnet(), settings);

  ASSERT_EQ(s.answers.size(), 254u);
  EXPECT_EQ(s.times.size(), 254u);  // each address once
  std::set<uint32_t> alive;
  for (const auto& a : s.answers)
    if (a.check.alive) alive.insert(a.addr);
  std::set<uint32_t> expected = echoing;
  expected.insert(ip(tcp_only.ip));
  expected.insert(ip(sleeper.ip));
  EXPECT_EQ(alive, expected);
  // In completion order: the echo replies before every silent address.
  size_t last_echo = 0, first_silent = s.answers.size();
  for (size_t i = 0; i < s.answers.size(); ++i) {
    if (echoing.count(s.answers[i].addr)) last_echo = i;
    if (!s.answers[i].check.alive) first_silent = std::min(first_silent, i);
  }
  EXPECT_LT(last_echo, first_silent);
  for (const auto& a : s.answers)
    if (echoing.count(a.addr) && a.addr != ip(lab.scanner_ip())) {
      EXPECT_TRUE(a.check.rtt_ms) << a.addr;
    }

  // One wave: the first request for every address of the lab (an echo, or the
  // kernel's ARP request that it waits behind) went out within the echo wait.
  std::map<uint32_t, double> first_asked;
  std::map<uint32_t, int> echoes;
  for (const Sent& r : wire.requests()) {
    if (r.kind == Sent::Kind::kSyn) continue;
    if (!first_asked.count(r.to)) first_asked[r.to] = r.at_s;
    if (r.kind == Sent::Kind::kEcho) ++echoes[r.to];
  }
  double earliest = 1e18, latest = 0;
  for (const auto& [to, at] : first_asked) {
    if (!parse_range(lab.subnet())->contains(to)) continue;
    earliest = std::min(earliest, at);
    latest = std::max(latest, at);
  }
  EXPECT_GE(first_asked.size(), 250u);
  EXPECT_LT(latest - earliest, 0.7) << "the requests went out in more than one wave";
  EXPECT_EQ(echoes[ip(sleeper.ip)], 2);
  for (uint32_t a : echoing)
    if (a != ip(lab.scanner_ip())) {
      EXPECT_EQ(echoes[a], 1) << a;
    }
  std::ifstream in(log);
  std::string heard((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(heard, "ignored\nanswered\n");
}

// Behind a router that refuses everything, every echo request and all ten
// connection attempts of each address go out: the rate holds in every
// 100 ms on the wire, and each answer keeps the router's refusal; a prohibit
// route's refusal is this computer's own.
TEST_F(WaveLab, RateHoldsOnTheWireAndRefusalsAreKept) {
  lab.add_refusing_router(lab.addr(4), "02:00:00:00:02:04", "10.78.0.0/24");
  ASSERT_EQ(testing_support::run_shell("ip route add prohibit 10.79.0.0/24"), 0);
  WireWatch wire;
  ASSERT_TRUE(wire.ok());
  SweepSettings settings;
  settings.rate = 1000;
  const Swept s = sweep_range("10.78.0.0/25", settings);
  ASSERT_EQ(s.answers.size(), 126u);
  size_t refused = 0;
  for (const auto& a : s.answers) {
    EXPECT_FALSE(a.check.alive);
    if (a.check.refusal.kind == platform::EchoRefusal::Kind::kIcmp && a.check.refusal.icmp_type == 3 &&
        a.check.refusal.icmp_code == 13 && a.check.refusal.from == ip(lab.addr(4)))
      ++refused;
  }
  EXPECT_EQ(refused, 126u);
  std::vector<Sent> sent;
  for (const Sent& r : wire.requests())
    if (r.kind != Sent::Kind::kArp) sent.push_back(r);
  EXPECT_GE(sent.size(), 126u * 11);
  // 1000 a second is 100 in 100 ms, and the bucket's burst of 10 on top; and
  // 10 more for the frames' time stamps, which a loaded machine takes late
  // and then close together.
  EXPECT_LE(busiest_100ms(sent), 120u);
  EXPECT_GE(busiest_100ms(sent), 80u);

  const Swept unsent = sweep_range("10.79.0.0/28", {});
  ASSERT_EQ(unsent.answers.size(), 14u);
  for (const auto& a : unsent.answers) {
    EXPECT_FALSE(a.check.alive);
    EXPECT_EQ(a.check.refusal.kind, platform::EchoRefusal::Kind::kSend);
    EXPECT_EQ(a.check.refusal.error, "EACCES");
  }
}

// With raw ARP the ARP requests and the echo requests share the rate: on a
// busy half of the LAN (100 live addresses, each asked by ARP and then by an
// echo) the two together keep to it in every 100 ms on the wire; on a quiet
// half, where hardly an echo goes out, the ARP requests take the whole rate.
TEST_F(WaveLab, ArpAndEchoRequestsShareTheRate) {
  auto& many = lab.add_host(lab.addr(2), "02:00:00:00:03:02");
  ASSERT_EQ(lab.exec(many, "for i in $(seq 3 101); do ip addr add " + lab.prefix() + ".$i/24 dev eth0 || exit 1; done"),
            0);
  SweepSettings settings;
  settings.how.on_link = true;
  settings.rate = 500;  // 50 in 100 ms, the bucket's burst of 5, and 7 for late time stamps
  {
    WireWatch wire;
    ASSERT_TRUE(wire.ok());
    const Swept busy = sweep_range(lab.prefix() + ".0/25", settings);
    ASSERT_EQ(busy.answers.size(), 126u);
    size_t alive = 0;
    for (const auto& a : busy.answers) alive += a.check.alive ? 1 : 0;
    EXPECT_EQ(alive, 101u);  // .1 (this computer) to .101
    std::vector<Sent> all;
    for (const Sent& r : wire.requests())
      if (r.kind != Sent::Kind::kSyn && parse_range(lab.prefix() + ".0/25")->contains(r.to)) all.push_back(r);
    EXPECT_GE(all.size(), 125u + 100u);
    EXPECT_LE(busiest_100ms(all), 62u);
  }
  WireWatch wire;
  ASSERT_TRUE(wire.ok());
  const Swept quiet = sweep_range(lab.prefix() + ".128/25", settings);
  ASSERT_EQ(quiet.answers.size(), 126u);
  std::vector<Sent> arp;
  for (const Sent& r : wire.requests())
    if (r.kind == Sent::Kind::kArp && parse_range(lab.prefix() + ".128/25")->contains(r.to)) arp.push_back(r);
  EXPECT_EQ(arp.size(), 126u);
  EXPECT_GE(busiest_100ms(arp), 40u) << "the ARP requests did not get the rate the echoes left";
  EXPECT_LE(busiest_100ms(arp), 62u);
}

// With raw ARP at a slow rate (a /24 takes seconds to ask), an address that
// gave no ARP reply is answered as soon as its reply wait has passed, not when
// the whole ARP sweep ends: the progress moves with the sweep. The silent .10
// is asked seconds before the live .250 and is answered before it.
TEST_F(WaveLab, SilentAddressesAreAnsweredWhileTheArpSweepGoesOn) {
  lab.add_host(lab.addr(250), "02:00:00:00:02:50");
  SweepSettings settings;
  settings.how.on_link = true;
  settings.rate = 200;
  const Swept s = sweep_range(lab.subnet(), settings);
  const auto at = [&](uint32_t addr) {
    return std::find_if(s.answers.begin(), s.answers.end(), [&](const SweepAnswer& a) { return a.addr == addr; });
  };
  const auto live = at(ip(lab.addr(250))), silent = at(ip(lab.addr(10)));
  ASSERT_NE(live, s.answers.end());
  ASSERT_NE(silent, s.answers.end());
  ASSERT_TRUE(live->check.alive);
  if (live->mac.empty()) GTEST_SKIP() << "raw ARP is not available here";
  EXPECT_FALSE(silent->check.alive);
  EXPECT_LT(silent - s.answers.begin(), live - s.answers.begin());
}

// A caller that takes a second over an answer (a loaded machine, a busy
// store) loses none of the replies that came in meanwhile: four hosts that
// answer 300 ms late are each found by their one echo request, with their
// own round trip, not the time their reply waited to be read.
TEST_F(WaveLab, RepliesThatCameWhileTheCallerWasBusyAreKept) {
  std::set<uint32_t> slow;
  for (int i = 20; i < 24; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:03:%02X", i);
    auto& h = lab.add_host(lab.addr(i), mac, {.drop_echo = true});
    const std::string ready = lab.tmpdir() + "/slow-ready-" + std::to_string(i);
    lab.spawn(h, {"python3", lab::TestLab::script_dir() + "/slow_echo.py", "300", ready});
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
    slow.insert(ip(h.ip));
  }
  WireWatch wire;
  ASSERT_TRUE(wire.ok());
  ArpReads reads;
  SweepSettings settings;
  settings.how = {.on_link = true, .skip_unresolved = true, .reads = &reads};
  std::map<uint32_t, SweepAnswer> got;
  bool slept = false;
  sweep(*parse_range(lab.subnet()), settings, [&](SweepAnswer&& a) {
    if (!slept && slow.count(a.addr)) {
      slept = true;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    got[a.addr] = std::move(a);
    return true;
  });
  std::map<uint32_t, int> echoes;
  for (const Sent& r : wire.requests())
    if (r.kind == Sent::Kind::kEcho) ++echoes[r.to];
  for (uint32_t a : slow) {
    ASSERT_TRUE(got.count(a)) << a;
    EXPECT_TRUE(got[a].check.alive) << a;
    EXPECT_EQ(echoes[a], 1) << a << ": a reply read late was taken for none";
    ASSERT_TRUE(got[a].check.rtt_ms) << a;
    EXPECT_GE(*got[a].check.rtt_ms, 290.0) << a;
    EXPECT_LT(*got[a].check.rtt_ms, 700.0) << a << ": the round trip counts the time the reply waited to be read";
  }
}

// A stop during the wave (a slow rate keeps it going for seconds) ends the
// sweep soon after, with part of the range answered.
TEST_F(WaveLab, StopDuringTheWaveEndsTheSweep) {
  std::atomic<bool> stop{false};
  std::atomic<size_t> answered{0};
  auto done = std::async(std::launch::async, [&] {
    const platform::WaitScope scope({&stop});
    SweepSettings settings;
    settings.rate = 50;
    sweep(*parse_range(lab.subnet()), settings, [&](SweepAnswer&&) {
      ++answered;
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto stopped = std::chrono::steady_clock::now();
  stop = true;
  ASSERT_EQ(done.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the sweep did not end";
  std::cout << "stop to the end of the sweep: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count() << " s\n";
  EXPECT_GT(answered.load(), 0u);
  EXPECT_LT(answered.load(), 254u);
}

}  // namespace
}  // namespace corvana::netcore
