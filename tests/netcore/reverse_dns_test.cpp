// The reverse lookup's parsers: resolver settings, the hosts line of
// nsswitch.conf, the hosts file, and PTR answers built byte by byte (header
// 12 bytes, then the question at offset 12, then the answer records).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.hpp"
#include "netcore/liveness.hpp"
#include "netcore/reverse_dns.hpp"
#include "util/byte_writer.hpp"

namespace corvana::netcore {
namespace {

constexpr uint32_t kAddr = 0x0A4D0014;  // 10.77.0.20
constexpr uint16_t kId = 0x1234;

std::string name_wire(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) {
    out += static_cast<char>(l.size());
    out += l;
  }
  return out + '\0';
}

struct Rr {
  std::string owner;  // wire form (may be a pointer)
  uint16_t type = 12;
  uint16_t cls = 1;
  std::string rdata;
};

// A response to ptr_query(kId, kAddr): the question copied at offset 12 (its
// labels at 12, 15, 17, 20, "in-addr" at 23, "arpa" at 31; type and class at
// 37), then the records: the first at 41, its rdata at 53. flags 0x8180:
// response, recursion desired and available.
std::string answer(const std::vector<Rr>& rrs, uint16_t flags = 0x8180, uint16_t id = kId,
                   uint32_t asked = kAddr) {
  const std::string q = ptr_query(id, asked);
  std::string m = q.substr(0, 2);
  append_be16(m, flags);
  append_be16(m, 1);
  append_be16(m, static_cast<uint16_t>(rrs.size()));
  append_be16(m, 0);
  append_be16(m, 0);
  m += q.substr(12);
  for (const Rr& r : rrs) {
    m += r.owner;
    append_be16(m, r.type);
    append_be16(m, r.cls);
    m += std::string("\0\0\x0e\x10", 4);  // TTL 3600
    append_be16(m, static_cast<uint16_t>(r.rdata.size()));
    m += r.rdata;
  }
  return m;
}

const std::string kToQuestion("\xc0\x0c", 2);  // pointer to the question's name

TEST(PtrQuery, IsARecursiveQuestionForTheReverseName) {
  const std::string q = ptr_query(kId, kAddr);
  const std::string expect = std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                             name_wire({"20", "0", "77", "10", "in-addr", "arpa"}) + std::string("\x00\x0c\x00\x01", 4);
  EXPECT_EQ(q, expect);
}

TEST(PtrAnswer, TableOfAnswers) {
  using K = PtrAnswer::Kind;
  const std::string named = name_wire({"Named-Host", "lab"});
  struct Case {
    const char* what;
    std::string msg;
    K kind;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"plain answer, case kept", answer({{kToQuestion, 12, 1, named}}), K::kName, "Named-Host.lab"},
      {"owner written out in another case",
       answer({{name_wire({"20", "0", "77", "10", "IN-ADDR", "ARPA"}), 12, 1, named}}), K::kName, "Named-Host.lab"},
      {"underscore allowed", answer({{kToQuestion, 12, 1, name_wire({"my_host"})}}), K::kName, "my_host"},
      {"the first of two PTRs", answer({{kToQuestion, 12, 1, named}, {kToQuestion, 12, 1, name_wire({"b"})}}),
       K::kName, "Named-Host.lab"},
      {"target compressed into the question",
       answer({{kToQuestion, 12, 1, std::string("\x04host\xc0\x17", 7)}}), K::kName, "host.in-addr.arpa"},
      {"RFC 2317 CNAME then PTR",
       answer({{kToQuestion, 5, 1, name_wire({"20", "0-25", "0", "77", "10", "in-addr", "arpa"})},
               {name_wire({"20", "0-25", "0", "77", "10", "in-addr", "arpa"}), 12, 1, named}}),
       K::kName, "Named-Host.lab"},
      {"PTR of another owner only", answer({{name_wire({"21", "0", "77", "10", "in-addr", "arpa"}), 12, 1, named}}),
       K::kNoName, ""},
      {"class CH skipped", answer({{kToQuestion, 12, 3, named}}), K::kNoName, ""},
      {"target with a space", answer({{kToQuestion, 12, 1, name_wire({"bad host"})}}), K::kNoName, ""},
      {"target starting with '-'", answer({{kToQuestion, 12, 1, name_wire({"-x", "lab"})}}), K::kNoName, ""},
      {"root target", answer({{kToQuestion, 12, 1, std::string(1, '\0')}}), K::kNoName, ""},
      {"pointer loop in the target", answer({{kToQuestion, 12, 1, std::string("\xc0\x35", 2)}}), K::kNoName, ""},
      {"label type 0x40", answer({{kToQuestion, 12, 1, std::string("\x41x\x00", 3)}}), K::kNoName, ""},
      {"no answer records", answer({}), K::kNoName, ""},
      {"NXDOMAIN", answer({}, 0x8183), K::kNoName, ""},
      {"FORMERR", answer({}, 0x8181), K::kNoName, ""},
      {"SERVFAIL", answer({}, 0x8182), K::kServerFailure, ""},
      {"NOTIMP", answer({}, 0x8184), K::kServerFailure, ""},
      {"REFUSED", answer({}, 0x8185), K::kServerFailure, ""},
      {"REFUSED without the question", std::string("\x12\x34\x81\x05\0\0\0\0\0\0\0\0", 12), K::kServerFailure, ""},
      {"NOERROR without the question", std::string("\x12\x34\x81\x80\0\0\0\0\0\0\0\0", 12), K::kForeign, ""},
      {"another id", answer({{kToQuestion, 12, 1, named}}, 0x8180, 0x4321), K::kForeign, ""},
      {"a query, not a response", answer({{kToQuestion, 12, 1, named}}, 0x0100), K::kForeign, ""},
      {"opcode other than a query", answer({{kToQuestion, 12, 1, named}}, 0x8980), K::kForeign, ""},
      {"another address asked", answer({{kToQuestion, 12, 1, named}}, 0x8180, kId, 0x0A4D0015), K::kForeign, ""},
      {"empty", "", K::kForeign, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PtrAnswer a = parse_ptr_answer(c.msg, kId, kAddr);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.name, c.name);
  }
}

TEST(PtrAnswer, EveryCutOfAGoodAnswerGivesNoName) {
  const std::string good = answer({{kToQuestion, 12, 1, name_wire({"Named-Host", "lab"})}});
  ASSERT_EQ(parse_ptr_answer(good, kId, kAddr).kind, PtrAnswer::Kind::kName);
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(parse_ptr_answer(good.substr(0, n), kId, kAddr).kind, PtrAnswer::Kind::kName);
  }
}

TEST(ResolvConf, TableOfSettings) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<uint32_t> servers;
    int timeout, attempts;
    bool rotate;
  };
  const std::vector<Case> cases = {
      {"empty: loopback, glibc's defaults", "", {0x7F000001}, 5, 2, false},
      {"the lab's file", "nameserver 10.77.0.53\noptions timeout:1 attempts:1\n", {0x0A4D0035}, 1, 1, false},
      {"three kept in order, IPv6 and bad ones skipped, comments",
       "# c\nnameserver 10.0.0.1\nnameserver ::1\nnameserver 10.0.0.2 ; x\nnameserver 300.1.1.1\n"
       "nameserver 10.0.0.3\nnameserver 10.0.0.4\n;nameserver 10.0.0.9\n",
       {0x0A000001, 0x0A000002, 0x0A000003}, 5, 2, false},
      {"limits and rotate", "options timeout:0 attempts:9 rotate\r\nnameserver\t10.0.0.1\r\n", {0x0A000001}, 1, 5,
       true},
      {"large time-out capped, bad numbers ignored", "options timeout:3602 attempts:x timeout:\n", {0x7F000001}, 30,
       2, false},
      {"search and domain lines ignored", "search lab\ndomain lab\nnameserver 10.0.0.1\n", {0x0A000001}, 5, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResolverConfig r = parse_resolv_conf(c.text);
    EXPECT_EQ(r.servers, c.servers);
    EXPECT_EQ(r.timeout_s, c.timeout);
    EXPECT_EQ(r.attempts, c.attempts);
    EXPECT_EQ(r.rotate, c.rotate);
  }
}

TEST(HostsSources, FilesAndDnsInTheirOrder) {
  using S = HostsSource;
  struct Case {
    std::string text;
    std::vector<S> want;
  };
  const std::vector<Case> cases = {
      {"passwd: files\nhosts:          files mdns4_minimal [NOTFOUND=return] dns myhostname\n", {S::kFiles, S::kDns}},
      {"hosts: dns [ !UNAVAIL=return ] files\n", {S::kDns, S::kFiles}},
      {"hosts:files\n", {S::kFiles}},
      {"# hosts: dns\nhosts: resolve [!UNAVAIL=return] files\nhosts: dns\n", {S::kFiles}},
      {"passwd: files\n", {S::kDns, S::kFiles}},
      {"", {S::kDns, S::kFiles}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hosts_sources(c.text), c.want);
  }
}

TEST(HostsFile, FirstMatchingLineGivesItsCanonicalName) {
  const std::string hosts =
      "127.0.0.1\tlocalhost\n"
      "# 10.77.0.20 commented\n"
      "10.77.0.200 other\n"
      "010.77.0.20 not-dotted\n"
      "10.77.0.20   Box.lab box   # the box\n"
      "10.77.0.20 second\n"
      "10.77.0.21\n";
  EXPECT_EQ(hosts_file_name(hosts, kAddr), "Box.lab");
  EXPECT_EQ(hosts_file_name(hosts, 0x7F000001), "localhost");
  EXPECT_EQ(hosts_file_name(hosts, 0x0A4D0015), std::nullopt);  // an address without a name
  EXPECT_EQ(hosts_file_name(hosts, 0x0A4D0016), std::nullopt);
}

// Against dnsmasq in a lab, the lookup gives what the system's resolver
// (getnameinfo) gives: names in their case, no name, the hosts file's name for
// loopback, and a name the server refuses to hand out (not a host name).
class ReverseDnsLab : public ::testing::Test {
 protected:
  void SetUp() override {
    lab.serve_dns({{lab.addr(32), "named-host.lab"}, {lab.addr(33), "Mixed-Case.Lab"},
                   {lab.addr(34), "under_score.lab"}});
  }
  lab::TestLab lab;
};

TEST_F(ReverseDnsLab, GivesWhatTheSystemResolverGives) {
  EXPECT_EQ(get_hostname(lab.address(32)), "named-host.lab");
  for (const std::string& ip : {lab.addr(32), lab.addr(33), lab.addr(34), lab.addr(40), std::string("127.0.0.1")}) {
    SCOPED_TRACE(ip);
    const uint32_t addr = *platform::parse_ipv4(ip);
    EXPECT_EQ(get_hostname(addr), platform::reverse_lookup(addr));
  }
}

// A name server on a loopback address that counts the questions it gets and
// answers none of them until told to, then answers each with a name.
class MuteServer {
 public:
  explicit MuteServer(const char* addr) : addr_(*platform::parse_ipv4(addr)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(addr_);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~MuteServer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  int questions() const { return questions_; }
  void start_answering() { answering_ = true; }
  std::string resolv_conf() const { return "nameserver " + platform::format_ipv4(addr_) + "\noptions timeout:1 attempts:1\n"; }

 private:
  void serve() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 12) continue;
      ++questions_;
      if (!answering_) continue;
      // The question back with a PTR record pointing at it: "back.lab".
      std::string a(buf, static_cast<size_t>(n));
      a[2] = static_cast<char>(0x81);
      a[3] = static_cast<char>(0x80);
      a[7] = 1;
      a += std::string("\xc0\x0c\x00\x0c\x00\x01\x00\x00\x0e\x10\x00\x0a\x04" "back\x03lab\x00", 22);
      ::sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  uint32_t addr_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> answering_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

// A name server that has stopped answering holds one lookup at a time, not
// every lookup for its whole time-out, and is asked again as soon as it
// answers.
TEST_F(ReverseDnsLab, AServerThatStoppedAnsweringHoldsOneLookupAtATime) {
  MuteServer server("127.0.0.9");
  ASSERT_TRUE(server.bound());
  const platform::ResolverFiles files{"hosts: dns\n", "", server.resolv_conf()};
  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  std::atomic<int> named{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!reverse_lookup_with(0x0A4D0100U + static_cast<uint32_t>(t * kEach + i), files).empty()) ++named;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(named, 0);
  // Each thread's first question waits its second; two more may leave before
  // the third goes unanswered; then the server is asked again only after
  // twice its time-out (one probe at most in the time the rest take).
  EXPECT_LE(server.questions(), kThreads + 3) << "of " << kThreads * kEach << " lookups";

  // Once it answers again, it is heard from at its next probe.
  server.start_answering();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(reverse_lookup_with(0x0A4D0001U, files), "back.lab");
  const int before = server.questions();
  EXPECT_EQ(reverse_lookup_with(0x0A4D0002U, files), "back.lab");
  EXPECT_EQ(server.questions(), before + 1);
}

}  // namespace
}  // namespace corvana::netcore
