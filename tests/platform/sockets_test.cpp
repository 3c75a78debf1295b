// The platform layer's network functions on loopback: connection checks,
// TCP streams, wait limits, UDP sockets and queries, the local address, the
// interface list, the echo check and the probe set, the neighbour table and
// TLS sessions.
//
// The same file runs in corvana_tests on Linux and, cross-built, in
// corvana_win_net_tests under Wine (tests/platform/net_fixture.sh), so that
// both forms of the layer answer the same cases. Nothing here leaves
// loopback, except to the fixture's own veth pair inside the sandbox.
//
// The fixture script may hand over, through the environment:
//   CORVANA_TEST_TLS_PORT   a loopback port where `openssl s_server -www` listens
//   CORVANA_TEST_LAN        "ADDR/PREFIX NEIGHBOUR MAC": an interface address of
//                           a veth inside the sandbox, and a permanent
//                           neighbour entry on it
// Without them, the TLS cases start their own server (Linux only) and the LAN
// case is skipped.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netcore/arp.hpp"
#include "platform/platform.hpp"
#include "platform/probes.hpp"
#include "platform/tcp.hpp"
#include "platform/tls.hpp"
#include "platform/udp.hpp"
#include "platform/udp_query.hpp"
#include "util/text.hpp"

#ifndef _WIN32
#include <regex>

#include "app/child.hpp"
#endif

namespace corvana::platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

#ifdef _WIN32
using RawSocket = SOCKET;
const RawSocket kNoSocket = INVALID_SOCKET;
void close_raw(RawSocket s) { closesocket(s); }
// The platform layer starts Winsock for its own sockets; the test's raw
// listeners may come first.
struct WinsockStart {
  WinsockStart() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
} g_winsock;
#else
using RawSocket = int;
constexpr RawSocket kNoSocket = -1;
void close_raw(RawSocket s) { ::close(s); }
#endif

// True under Wine, whose ntdll exports its version.
bool running_under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// A TCP listener on 127.0.0.1 with an ephemeral port, made with the system's
// own calls (the platform layer has no listener). It accepts only when asked.
class Listener {
 public:
  explicit Listener(int backlog) {
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(kLoopback);
    if (s_ == kNoSocket || ::bind(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s_, backlog) != 0)
      return;
    socklen_t len = sizeof sa;
    if (::getsockname(s_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) port_ = ntohs(sa.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (s_ != kNoSocket) close_raw(s_);
    s_ = kNoSocket;
  }
  uint16_t port() const { return port_; }
  // Blocks for the next connection.
  RawSocket accept_one() { return ::accept(s_, nullptr, nullptr); }

 private:
  RawSocket s_ = kNoSocket;
  uint16_t port_ = 0;
};

// A loopback port that nothing listens on: one a listener had, then closed.
uint16_t closed_tcp_port() {
  Listener l(1);
  return l.port();
}

uint16_t closed_udp_port() {
  UdpSocket s;
  if (!s.open() || !s.bind(0)) return 0;
  return s.local_port();
}

// Sends all of data on a raw socket.
bool send_raw(RawSocket s, const std::string& data) {
  return ::send(s, data.data(), static_cast<int>(data.size()), 0) == static_cast<int>(data.size());
}

// Reads until n bytes or the end.
std::string recv_raw(RawSocket s, size_t n) {
  std::string got;
  char buf[256];
  while (got.size() < n) {
    const int r = ::recv(s, buf, static_cast<int>(std::min(sizeof buf, n - got.size())), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

TEST(Sockets, ConnectCheckTellsEstablishedRefusedAndTimedOut) {
  Listener open_port(16);
  ASSERT_NE(open_port.port(), 0);

  // A listener that never accepts, with its queue filled by held connections:
  // the next SYN is dropped (Linux, and Wine on Linux), so a check sees a
  // time-out without a packet leaving loopback.
  Listener full(0);
  ASSERT_NE(full.port(), 0);
  std::vector<std::unique_ptr<TcpConnection>> held;
  bool filled = false;
  for (int i = 0; i < 16 && !filled; ++i) {
    auto c = TcpConnection::connect(kLoopback, full.port(), 0.5);
    if (c)
      held.push_back(std::move(c));
    else
      filled = true;
  }

  struct Case {
    const char* name;
    uint16_t port;
    double timeout_s;
    ConnectResult want;
  };
  std::vector<Case> cases = {
      {"listening port", open_port.port(), 3.0, ConnectResult::kEstablished},
      {"closed port", closed_tcp_port(), 3.0, ConnectResult::kRefused},
  };
  if (filled) cases.push_back({"listener with a full queue", full.port(), 0.5, ConnectResult::kTimeout});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tcp_connect_check(kLoopback, c.port, c.timeout_s), c.want);
  }

  // tcp_connect_any: true once any port takes the connection.
  EXPECT_TRUE(tcp_connect_any(kLoopback, {closed_tcp_port(), open_port.port(), closed_tcp_port()}, 3.0));
  EXPECT_FALSE(tcp_connect_any(kLoopback, {closed_tcp_port(), closed_tcp_port()}, 3.0));
  if (filled) {
    EXPECT_FALSE(tcp_connect_any(kLoopback, {full.port(), closed_tcp_port()}, 0.5));
  }
  if (!filled) GTEST_SKIP() << "the listener's queue did not fill after 16 connections: no time-out case here";
}

TEST(Sockets, ConnectionSendsReceivesTimesOutAndSeesTheClose) {
  Listener l(4);
  ASSERT_NE(l.port(), 0);
  std::string server_got;
  std::thread server([&] {
    const RawSocket s = l.accept_one();
    if (s == kNoSocket) return;
    server_got = recv_raw(s, 4);
    send_raw(s, "pong");
    close_raw(s);
  });
  auto conn = TcpConnection::connect(kLoopback, l.port(), 3.0);
  ASSERT_TRUE(conn);
  std::string got = "x";
  // Nothing is sent before the request: a time-out, the text unchanged.
  EXPECT_EQ(conn->receive(64, 0.2, &got), IoStatus::kTimeout);
  EXPECT_EQ(got, "x");
  EXPECT_EQ(conn->send_all("ping", 3.0), IoStatus::kOk);
  while (got.size() < 5) {
    const IoStatus st = conn->receive(64, 5.0, &got);
    ASSERT_EQ(st, IoStatus::kOk) << "after '" << got << "'";
  }
  EXPECT_EQ(got, "xpong");
  EXPECT_EQ(conn->receive(64, 5.0, &got), IoStatus::kClosed);
  EXPECT_EQ(got, "xpong");
  server.join();
  EXPECT_EQ(server_got, "ping");

  // A port without a listener gives no connection.
  EXPECT_TRUE(TcpConnection::connect(kLoopback, closed_tcp_port(), 3.0) == nullptr);
}

TEST(Sockets, WaitLimitsEndAReceiveEarly) {
  // A receive that would wait a minute ends soon after the stop is set, or at
  // the scope's time limit, as a time-out. Without the limits the test would
  // run into ctest's time-out instead.
  Listener l(4);
  ASSERT_NE(l.port(), 0);
  for (const bool by_stop : {true, false}) {
    SCOPED_TRACE(by_stop ? "stop flag" : "time limit");
    auto conn = TcpConnection::connect(kLoopback, l.port(), 3.0);
    ASSERT_TRUE(conn);
    std::atomic<bool> stop{false};
    WaitLimits limits;
    if (by_stop)
      limits.stop = &stop;
    else
      limits.not_after = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    std::string got;
    IoStatus st;
    {
      WaitScope scope(limits);
      st = conn->receive(64, 60.0, &got);
    }
    setter.join();
    EXPECT_EQ(st, IoStatus::kTimeout);
    EXPECT_TRUE(got.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The scope is gone: the thread's limits are the outer ones again.
    EXPECT_EQ(current_wait_limits().stop, nullptr);
  }
}

TEST(Sockets, UdpSocketSendsReceivesCutsAndTimesOut) {
  UdpSocket a, b;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(a.bind(0));
  ASSERT_TRUE(b.bind(0));
  ASSERT_NE(a.local_port(), 0);
  ASSERT_NE(b.local_port(), 0);
  ASSERT_NE(a.local_port(), b.local_port());
  ASSERT_TRUE(b.set_receive_timeout(5.0));

  // A send to a port without a socket draws an ICMP port unreachable; the
  // listener's next receive must still get the next datagram (Windows would
  // report the ICMP error there unless told not to).
  const char probe[] = "probe";
  ASSERT_TRUE(b.send_to(probe, 5, kLoopback, closed_udp_port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  ASSERT_TRUE(a.send_to("hello", 5, kLoopback, b.local_port()));
  char buf[64] = {};
  UdpSocket::Received r = b.receive_from(buf, sizeof buf);
  ASSERT_EQ(r.status, UdpSocket::RecvStatus::kOk);
  EXPECT_EQ(std::string(buf, r.size), "hello");
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.sender, kLoopback);
  EXPECT_EQ(r.sender_port, a.local_port());

  // Longer than the buffer: its head, marked as cut.
  const std::string big(100, 'z');
  ASSERT_TRUE(a.send_to((std::string("head") + big).data(), 104, kLoopback, b.local_port()));
  char small[10] = {};
  r = b.receive_from(small, sizeof small);
  ASSERT_EQ(r.status, UdpSocket::RecvStatus::kOk);
  EXPECT_EQ(r.size, sizeof small);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(std::string(small, 4), "head");
  EXPECT_EQ(r.sender_port, a.local_port());

  // Nothing more: the receive time-out.
  ASSERT_TRUE(b.set_receive_timeout(0.2));
  r = b.receive_from(buf, sizeof buf);
  EXPECT_EQ(r.status, UdpSocket::RecvStatus::kTimeout);

  // Options the listeners set.
  EXPECT_TRUE(a.set_reuse_address(true));
  EXPECT_TRUE(a.set_broadcast(true));
  EXPECT_TRUE(a.set_multicast_ttl(1));
  a.close();
  EXPECT_EQ(a.local_port(), 0);
}

TEST(Sockets, UdpQueryGetsTheAnswerAndTheRefusal) {
  UdpSocket peer;
  ASSERT_TRUE(peer.open());
  ASSERT_TRUE(peer.bind(0));
  ASSERT_TRUE(peer.set_receive_timeout(5.0));

  auto q = UdpQuery::open();
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->send_to(kLoopback, peer.local_port(), "question"));
  char buf[64];
  const UdpSocket::Received r = peer.receive_from(buf, sizeof buf);
  ASSERT_EQ(r.status, UdpSocket::RecvStatus::kOk);
  EXPECT_EQ(std::string(buf, r.size), "question");
  ASSERT_TRUE(peer.send_to("the answer", 10, kLoopback, r.sender_port));
  UdpQuery::Datagram d = q->receive(3, 5.0);
  ASSERT_EQ(d.status, IoStatus::kOk);
  EXPECT_EQ(d.bytes, "the");  // cut to max
  EXPECT_EQ(d.from, kLoopback);

  d = q->receive(64, 0.2);
  EXPECT_EQ(d.status, IoStatus::kTimeout);

  // A port without a socket: the ICMP port unreachable ends the wait with an
  // error instead of a time-out.
  auto refused = UdpQuery::open();
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->send_to(kLoopback, closed_udp_port(), "anyone?"));
  d = refused->receive(64, 10.0);
  if (d.status == IoStatus::kTimeout && running_under_wine())
    GTEST_SKIP() << "Wine does not pass ICMP errors to an unconnected UDP socket (no IP_RECVERR on its Linux "
                    "socket), so WSAECONNRESET cannot arrive; Windows itself reports it";
  EXPECT_EQ(d.status, IoStatus::kError);
}

TEST(Sockets, LocalAddressAndInterfacesShowLoopback) {
  EXPECT_EQ(udp_local_address(kLoopback, 9), std::optional<uint32_t>(kLoopback));
  const std::vector<InterfaceAddress> list = ipv4_interfaces();
  bool found = false;
  for (const InterfaceAddress& i : list) {
    if (i.addr != kLoopback) continue;
    found = true;
    EXPECT_TRUE(i.loopback) << i.name;
    EXPECT_TRUE(i.up) << i.name;
    EXPECT_EQ(i.prefix, 8) << i.name;
    EXPECT_FALSE(i.name.empty());
  }
  EXPECT_TRUE(found) << "no 127.0.0.1 among " << list.size() << " addresses";
  // Loopback is no link that ARP answers on.
  EXPECT_FALSE(is_on_link(kLoopback));
  EXPECT_FALSE(is_on_link(0x7F000002));
  // The resolver names 127.0.0.1 from the hosts file.
  EXPECT_FALSE(reverse_lookup(kLoopback).empty());
}

TEST(Sockets, EchoReachesLoopback) {
  const std::string method = icmp_method();
  std::cout << "echo method: " << method << "\n";
#ifdef _WIN32
  EXPECT_TRUE(method == "icmp-api" || method == "command") << method;
#else
  EXPECT_TRUE(method == "datagram" || method == "raw" || method == "command") << method;
#endif
  EXPECT_TRUE(icmp_echo(kLoopback, 700));
}

// The fixture's veth address and neighbour entry, when it made them.
struct Lan {
  uint32_t addr = 0;
  int prefix = 0;
  uint32_t neighbour = 0;
  std::string mac;
};

std::optional<Lan> fixture_lan() {
  const auto text = env_text("CORVANA_TEST_LAN");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string cidr, neighbour;
  Lan lan;
  if (!(in >> cidr >> neighbour >> lan.mac)) return std::nullopt;
  const size_t slash = cidr.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto a = parse_ipv4(cidr.substr(0, slash));
  const auto n = parse_ipv4(neighbour);
  if (!a || !n) return std::nullopt;
  lan.addr = *a;
  lan.prefix = std::stoi(cidr.substr(slash + 1));
  lan.neighbour = *n;
  return lan;
}

TEST(Sockets, NeighbourTableAndLinkOfTheFixtureLan) {
  const NeighbourText table = neighbour_table_text();
  const netcore::ArpTable parsed = table.format == NeighbourText::Format::kProcNetArp
                                       ? netcore::parse_proc_net_arp(table.text)
                                       : netcore::parse_arp_a(table.text);
#ifdef _WIN32
  // The native table, in the kernel table's form (the `arp -a` fallback is
  // for a system that refuses GetIpNetTable2).
  EXPECT_EQ(table.format, NeighbourText::Format::kProcNetArp);
#endif
  EXPECT_EQ(table.text.rfind("IP address", 0), 0u) << table.text;
  const auto lan = fixture_lan();
  if (!lan) GTEST_SKIP() << "CORVANA_TEST_LAN not set: run under tests/platform/net_fixture.sh for the LAN case";

  const auto it = parsed.find(format_ipv4(lan->neighbour));
  ASSERT_NE(it, parsed.end()) << table.text;
  EXPECT_EQ(it->second, ascii_upper(lan->mac));
  EXPECT_EQ(parsed.count(format_ipv4(lan->addr)), 0u);

  bool listed = false;
  for (const InterfaceAddress& i : ipv4_interfaces())
    if (i.addr == lan->addr) {
      listed = true;
      EXPECT_EQ(i.prefix, lan->prefix);
      EXPECT_FALSE(i.loopback);
      EXPECT_TRUE(i.up);
    }
  EXPECT_TRUE(listed);
  const uint32_t host_bits = lan->prefix >= 32 ? 0 : 0xFFFFFFFFU >> lan->prefix;
  EXPECT_TRUE(is_on_link(lan->neighbour));
  EXPECT_TRUE(is_on_link((lan->addr & ~host_bits) | (host_bits & 7)));
  EXPECT_FALSE(is_on_link((lan->addr & ~host_bits) + host_bits + 1 + 7));  // the next network
  EXPECT_EQ(udp_local_address(lan->neighbour, 9), std::optional<uint32_t>(lan->addr));
}

#ifdef _WIN32
// Small blocks of the process heap filled with a pattern, taken right after
// each echo request went out: a block the system's helper freed while its
// request was still under way is likely among them, and the request's late
// completion would then write into the pattern.
class HeapWitness {
 public:
  ~HeapWitness() {
    for (unsigned char* b : blocks_) HeapFree(GetProcessHeap(), 0, b);
  }
  void take() {
    for (int i = 0; i < 2; ++i) {
      auto* b = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kSize));
      if (!b) return;
      std::memset(b, 0xA5, kSize);
      blocks_.push_back(b);
    }
  }
  size_t disturbed() const {
    size_t n = 0;
    for (const unsigned char* b : blocks_)
      n += std::any_of(b, b + kSize, [](unsigned char c) { return c != 0xA5; }) ? 1 : 0;
    return n;
  }

 private:
  static constexpr size_t kSize = 32;
  std::vector<unsigned char*> blocks_;
};
#else
struct HeapWitness {
  void take() {}
  size_t disturbed() const { return 0; }
};
#endif

// Hundreds of echo requests under way at once in one probe set, each outcome
// under its own tag, and nothing written where the program did not ask; and
// sets closed while requests of theirs still wait (on the fixture LAN, to
// addresses nobody holds), whose late completions must not disturb the sets
// that come after.
TEST(Sockets, ProbeSetEchoesHundredsAtOnceAndClosesWithRequestsWaiting) {
  const auto lan = fixture_lan();
  HeapWitness witness;
  constexpr uint64_t kLoopbackEchoes = 300;  // 127.0.0.1 to 127.0.1.44
  constexpr uint64_t kSilent = 20;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ProbeSet set;
    if (!set.can_echo()) GTEST_SKIP() << "no echo socket of the probe set's own here";
    std::vector<ProbeSet::Outcome> outcomes;
    std::set<uint64_t> waiting;
    for (uint64_t i = 0; i < kLoopbackEchoes; ++i) {
      EchoRefusal refusal;
      ProbeSet::Start start;
      while ((start = set.send_echo(i, kLoopback + static_cast<uint32_t>(i), 3000, &refusal)) == ProbeSet::Start::kBusy)
        set.wait(ProbeSet::Clock::now() + std::chrono::milliseconds(5), &outcomes);
      ASSERT_EQ(start, ProbeSet::Start::kStarted) << "request " << i << ": " << refusal.error;
      witness.take();
      waiting.insert(i);
    }
    if (lan) {
      const uint32_t net = lan->addr & ~(lan->prefix >= 32 ? 0U : 0xFFFFFFFFU >> lan->prefix);
      for (uint64_t k = 0; k < kSilent; ++k) {
        EchoRefusal refusal;
        ASSERT_EQ(set.send_echo(1000 + k, net | static_cast<uint32_t>(100 + k), 2000, &refusal),
                  ProbeSet::Start::kStarted)
            << refusal.error;
        witness.take();
      }
    }
    const auto until = ProbeSet::Clock::now() + std::chrono::seconds(10);
    while (!waiting.empty() && ProbeSet::Clock::now() < until) {
      set.wait(until, &outcomes);
      for (const ProbeSet::Outcome& o : outcomes) {
        EXPECT_EQ(o.kind, ProbeSet::Outcome::Kind::kEchoReply) << "tag " << o.tag;
        EXPECT_EQ(waiting.erase(o.tag), 1u) << "an outcome for tag " << o.tag << ", not waited for or twice";
      }
      outcomes.clear();
    }
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " loopback echoes unanswered";
    if (lan) {
      EXPECT_EQ(set.pending(), kSilent) << "the requests to silent addresses should still wait";
    }
  }
  // The last set's requests to silent addresses complete after it has gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ProbeSet after;
  std::vector<ProbeSet::Outcome> none;
  after.wait(ProbeSet::Clock::now() + std::chrono::milliseconds(50), &none);
  EXPECT_EQ(witness.disturbed(), 0u) << "a completion wrote into memory the program had taken for itself";
}

// CPU time this thread has used, in seconds.
double thread_cpu_seconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
#endif
}

// A wait shorter than a millisecond sleeps (rounded up to one), it does not
// spin: a thread that waits half a millisecond at a time for 300 ms, with
// nothing to wait for, uses a small part of that time.
TEST(Sockets, ProbeSetWaitsUnderAMillisecondDoNotSpin) {
  ProbeSet set;
  if (!set.can_echo()) GTEST_SKIP() << "no echo socket of the probe set's own here";
  std::vector<ProbeSet::Outcome> out;
  const double cpu_before = thread_cpu_seconds();
  const auto start = ProbeSet::Clock::now();
  while (ProbeSet::Clock::now() - start < std::chrono::milliseconds(300))
    set.wait(ProbeSet::Clock::now() + std::chrono::microseconds(500), &out);
  EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.1) << "the waits spun";
  EXPECT_TRUE(out.empty());
}

// ---- TLS ----------------------------------------------------------------------

// A loopback `openssl s_server -www` (it answers a GET with a status page and
// closes): the fixture's, or one this test starts (Linux).
class TlsServer {
 public:
  TlsServer() {
    if (const auto port = env_text("CORVANA_TEST_TLS_PORT")) {
      port_ = static_cast<uint16_t>(std::stoi(*port));
      return;
    }
#ifndef _WIN32
    const std::string cert = dir_.path() + "/cert.pem", key = dir_.path() + "/key.pem";
    testing::shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=corvana-test -keyout " + key +
                   " -out " + cert + " 2>/dev/null");
    child_ = std::make_unique<testing::Child>(std::vector<std::string>{
        "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"});
    const auto line = child_->wait_for_line(std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"), 20);
    if (line) port_ = static_cast<uint16_t>(std::stoi((*line)[1]));
#endif
  }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
#ifndef _WIN32
  testing::TempDir dir_;
  std::unique_ptr<testing::Child> child_;
#endif
};

TEST(Sockets, TlsSessionHandshakesSendsReadsAndSeesTheClose) {
  TlsServer server;
  if (server.port() == 0) GTEST_SKIP() << "no TLS server: set CORVANA_TEST_TLS_PORT (tests/platform/net_fixture.sh)";
  // Once with a name for server name indication and once with a literal
  // address, which is never sent as one.
  for (const char* name : {"camera.example", "127.0.0.1"}) {
    SCOPED_TRACE(name);
    auto tcp = TcpConnection::connect(kLoopback, server.port(), 5.0);
    ASSERT_TRUE(tcp);
    auto tls = TlsConnection::open_unverified(std::move(tcp), name, 10.0);
    ASSERT_TRUE(tls);
    ASSERT_EQ(tls->send_all("GET / HTTP/1.0\r\n\r\n", 5.0), IoStatus::kOk);
    std::string page;
    IoStatus st;
    while ((st = tls->receive(4096, 10.0, &page)) == IoStatus::kOk && page.size() < (1u << 20)) {
    }
    EXPECT_EQ(st, IoStatus::kClosed) << page;
    EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 200);
    EXPECT_NE(page.find("Ciphers"), std::string::npos);
  }
}

TEST(Sockets, TlsHandshakeFailsAgainstAPlainServer) {
  // A server that answers the client hello with plain text and closes.
  Listener l(4);
  ASSERT_NE(l.port(), 0);
  std::thread server([&] {
    const RawSocket s = l.accept_one();
    if (s == kNoSocket) return;
    recv_raw(s, 5);  // the record header of the client hello
    send_raw(s, "SSH-2.0-OpenSSH_9.2\r\n");
    close_raw(s);
  });
  auto tcp = TcpConnection::connect(kLoopback, l.port(), 3.0);
  ASSERT_TRUE(tcp);
  EXPECT_TRUE(TlsConnection::open_unverified(std::move(tcp), "", 5.0) == nullptr);
  server.join();

  // A peer that accepts and says nothing: the handshake's time-out.
  Listener silent(4);
  auto quiet = TcpConnection::connect(kLoopback, silent.port(), 3.0);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(TlsConnection::open_unverified(std::move(quiet), "", 0.3) == nullptr);
}

}  // namespace
}  // namespace corvana::platform
