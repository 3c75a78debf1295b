// The probes against real Debian daemons and small fixture servers in a
// namespaced test LAN.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "discovery/probes/http_title.hpp"
#include "discovery/probes/mysql_banner.hpp"
#include "discovery/probes/rtsp_check.hpp"
#include "discovery/probes/shelly_probe.hpp"
#include "discovery/probes/snmp_sysdescr.hpp"
#include "discovery/probes/ssh_banner.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "platform/platform.hpp"
#include "platform/tls.hpp"
#include "platform/udp_query.hpp"

namespace corvana::discovery {
namespace {

using lab::hex;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Json tcp(const lab::Host& h, int port, const std::string& mode, const std::string& answer = "") {
  Json j{{"ip", h.ip}, {"port", port}, {"mode", mode}};
  if (!answer.empty()) j["answer"] = hex(answer);
  return j;
}

// f() on a thread of its own; its result, or nothing when it has not
// returned within `seconds` (the thread is then left to end by itself).
template <class F>
auto within(double seconds, F f) -> std::optional<decltype(f())> {
  auto done = std::make_shared<std::promise<decltype(f())>>();
  auto result = done->get_future();
  std::thread([done, f] { done->set_value(f()); }).detach();
  if (result.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

const char* kTitlePage = "<html><HEAD>\n  <TITLE>\n\tWeb\n\t\tConfig\n  </TITLE></HEAD><body>x</body></html>\n";

class ProbeLab : public ::testing::Test {
 protected:
  lab::TestLab lab;
  lab::Host& host = lab.add_host(lab.addr(20), "02:00:00:00:00:20");
};

TEST_F(ProbeLab, SshdIdentificationLine) {
  lab::start_sshd(lab, host);
  const std::string line = ssh_banner(host.address());
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(SSH-2\.0-OpenSSH_[0-9.]+p[0-9]+)"))) << line;
  EXPECT_EQ(ssh_banner(lab.address(21)), "");  // no host there
}

TEST_F(ProbeLab, NginxTitleAndServerPlainAndOverTls) {
  const std::string log = lab::start_nginx(lab, host, {{80, false, kTitlePage}, {443, true, kTitlePage},
                                                       {8080, false, "<html><body>no title</body></html>"}});
  const std::string version = lab::exec_output(lab, host, "nginx -v 2>&1 | sed 's|.*/||'");
  const std::string server = "nginx/" + version.substr(0, version.find('\n'));
  EXPECT_EQ(http_title(host.address(), 80), (HttpTitle{server, "Web Config"}));
  EXPECT_EQ(http_title(host.address(), 443, Tls::kOn), (HttpTitle{server, "Web Config"}));
  EXPECT_EQ(http_title(host.address(), 8080), (HttpTitle{server, ""}));
  // A plain server does not complete a TLS handshake; nothing listens on 81.
  EXPECT_EQ(http_title(host.address(), 80, Tls::kOn), HttpTitle{});
  EXPECT_EQ(http_title(host.address(), 81), HttpTitle{});

  // No server name indication for a literal address; a name is sent.
  auto tcp = platform::TcpConnection::connect(*platform::parse_ipv4(host.ip), 443, 1.5);
  ASSERT_TRUE(tcp);
  auto tls = platform::TlsConnection::open_unverified(std::move(tcp), "cam.lab", 1.5);
  ASSERT_TRUE(tls);
  ASSERT_EQ(tls->send_all(http_title_request(host.ip), 1.5), platform::IoStatus::kOk);
  std::string answer;
  while (tls->receive(2048, 1.5, &answer) == platform::IoStatus::kOk) {
  }
  EXPECT_EQ(parse_http_answer(answer).title, "Web Config");
  tls.reset();
  const std::string lines = read_file(log);
  EXPECT_NE(lines.find("443 [-]"), std::string::npos) << lines;
  EXPECT_NE(lines.find("443 [cam.lab]"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("[" + host.ip + "]"), std::string::npos) << lines;
}

TEST_F(ProbeLab, MariaDbGreetingVersionAndErrorPacket) {
  const lab::MariaDb db = lab::start_mariadb(lab, host);
  // No account matches the scanner yet: the server sends an error packet.
  EXPECT_EQ(mysql_banner(host.address()), "");
  lab::admin_sql(lab, host, db, "CREATE USER 'probe'@'" + lab.scanner_ip() + "'");
  std::string version = lab::admin_sql(lab, host, db, "SELECT VERSION()");
  version = version.substr(0, version.find('\n'));
  const std::string got = mysql_banner(host.address());
  ASSERT_FALSE(version.empty());
  EXPECT_TRUE(got.size() >= version.size() && got.compare(got.size() - version.size(), version.size(), version) == 0)
      << got << " vs " << version;
}

TEST_F(ProbeLab, SnmpdSysDescrWithItsCommunityOnly) {
  lab::start_snmpd(lab, host, "lab-secret", "Lab switch firmware 1.2, build 77   ");
  // A loaded machine may keep a freshly started snmpd from answering within 0.8 s.
  EXPECT_EQ(snmp_sysdescr(host.address(), "lab-secret", 3.0), "Lab switch firmware 1.2, build 77");
  EXPECT_EQ(snmp_sysdescr(host.address(), "public"), "");
  EXPECT_EQ(snmp_sysdescr(host.address()), "");
}

TEST_F(ProbeLab, UdpQueryReportsPortUnreachable) {
  // Without an agent the host's ICMP error ends the wait, not the time-out.
  auto q = platform::UdpQuery::open();
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->send_to(*platform::parse_ipv4(host.ip), 161, snmp_sysdescr_request("public")));
  EXPECT_EQ(q->receive(2048, 5.0).status, platform::IoStatus::kError);
  EXPECT_EQ(snmp_sysdescr(host.address()), "");
}

TEST_F(ProbeLab, HttpReadingStopsAtTheCollectionLimit) {
  const std::string head = "HTTP/1.0 200 OK\r\nServer: Pad\r\n\r\n";
  lab::Fixture fx(lab, host,
                  {{"tcp",
                    {tcp(host, 80, "reply", head + std::string(10300, 'x') + "<title>Late</title>"),
                     tcp(host, 8080, "reply", head + std::string(7000, 'x') + "<title>Early</title>"),
                     tcp(host, 8000, "hold", head + "<title>Held</title>")}}});
  EXPECT_EQ(http_title(host.address(), 80), (HttpTitle{"Pad", ""}));
  EXPECT_EQ(http_title(host.address(), 8080), (HttpTitle{"Pad", "Early"}));
  // A server that never closes: reading ends with the receive that times out.
  EXPECT_EQ(http_title(host.address(), 8000, Tls::kOff, 0.5), (HttpTitle{"Pad", "Held"}));
  EXPECT_EQ(fx.requests(80), std::vector<std::string>{http_title_request(host.ip)});
}

// A web server that sends its headers, then one byte a second of a page that
// would take ten minutes: each probe ends at its own deadline (a few
// seconds) with what arrived. The limit of 60 s only tells a probe that ends
// from one that reads the whole page.
TEST_F(ProbeLab, TricklingServerEndsEachProbeAtItsDeadline) {
  const std::string head = "HTTP/1.0 200 OK\r\nServer: Trickle\r\n";
  const std::string rest = "\r\n<html><title>" + std::string(600, 'x') + "</title>";
  const lab::CertFiles cert = lab::make_self_signed_cert(lab, "cam.lab");
  Json plain = tcp(host, 80, "trickle", head);
  plain["rest"] = hex(rest);
  Json tls = tcp(host, 443, "trickle", head);
  tls["rest"] = hex(rest);
  tls["tls"] = {{"cert", cert.cert}, {"key", cert.key}};
  lab::Fixture fx(lab, host, {{"tcp", {plain, tls}}});
  const uint32_t addr = host.address();
  EXPECT_EQ(within(60, [addr] { return http_title(addr, 80); }), (HttpTitle{"Trickle", ""}));
  EXPECT_EQ(within(60, [addr] { return http_title(addr, 443, Tls::kOn); }), (HttpTitle{"Trickle", ""}));
  const auto shelly = within(60, [addr] { return shelly_probe(addr); });
  ASSERT_TRUE(shelly.has_value());
  EXPECT_EQ(*shelly, std::nullopt);
  EXPECT_EQ(fx.requests(80).size(), 3u);  // the title, then both Shelly paths
}

TEST_F(ProbeLab, RtspStatusLinesAndHttpOn554) {
  auto& web = lab.add_host(lab.addr(21), "02:00:00:00:00:21");
  auto& mute = lab.add_host(lab.addr(22), "02:00:00:00:00:22");
  lab::Fixture rtsp(lab, host, {{"tcp", {tcp(host, 554, "reply", "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n")}}});
  lab::Fixture http(lab, web, {{"tcp", {tcp(web, 554, "reply", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n")}}});
  lab::Fixture silent(lab, mute, {{"tcp", {tcp(mute, 554, "silent")}}});
  EXPECT_TRUE(rtsp_check(host.address()));
  EXPECT_FALSE(rtsp_check(web.address()));
  EXPECT_FALSE(rtsp_check(mute.address(), 554, 0.5));
  EXPECT_FALSE(rtsp_check(lab.address(23), 554, 0.5));  // nobody there
  EXPECT_EQ(rtsp.requests(554), std::vector<std::string>{rtsp_check_request(host.ip, 554)});
}

TEST_F(ProbeLab, ShellyAnswersOnlyTheSecondPath) {
  lab::Fixture fx(lab, host,
                  {{"tcp",
                    {{{"ip", host.ip},
                      {"port", 80},
                      {"mode", "route"},
                      {"routes",
                       {{"/shelly", hex("HTTP/1.0 200 OK\r\n\r\n<html><title>Device</title></html>")},
                        {"/rpc/Shelly.GetDeviceInfo",
                         hex("HTTP/1.0 200 OK\r\n\r\n{\"model\":\"SNSW-001P16EU\",\"mac\":\"a8032ab1c2d3\","
                             "\"gen\":2}")}}}}}}});
  EXPECT_EQ(shelly_probe(host.address()), (ShellyInfo{"SNSW-001P16EU", "A8:03:2A:B1:C2:D3", 2}));
  EXPECT_EQ(fx.requests(80), (std::vector<std::string>{shelly_request("/shelly", host.ip),
                                                       shelly_request("/rpc/Shelly.GetDeviceInfo", host.ip)}));
}

TEST_F(ProbeLab, ShellyAbandonsPathsThatNeverClose) {
  lab::Fixture fx(lab, host, {{"tcp", {tcp(host, 80, "hold", "HTTP/1.0 200 OK\r\n\r\n{\"type\":\"SHSW-1\"}")}}});
  EXPECT_EQ(shelly_probe(host.address(), 0.4), std::nullopt);
  EXPECT_EQ(fx.requests(80).size(), 2u);
}

TEST_F(ProbeLab, ShellyRefusedCostsOneConnectionAttempt) {
  const auto resets = [&] {
    // "TcpOutRsts   COUNT   RATE": the counter is the second word.
    std::istringstream line(lab::exec_output(lab, host, "nstat -az TcpOutRsts | grep TcpOutRsts"));
    std::string name;
    long count = -1;
    line >> name >> count;
    return count;
  };
  const long before = resets();
  EXPECT_EQ(shelly_probe(host.address()), std::nullopt);
  EXPECT_EQ(resets() - before, 1);
}

TEST_F(ProbeLab, SnmpLongAnswerNoSuchObjectAndAnotherSenderFirst) {
  auto& noobj = lab.add_host(lab.addr(21), "02:00:00:00:00:21");
  auto& two = lab.add_host(lab.addr(22), "02:00:00:00:00:22");
  ASSERT_EQ(lab.exec(two, "ip addr add " + lab.addr(122) + "/24 dev eth0"), 0);
  const std::string d200 = "Long description " + std::string(183, 'x');
  lab::Fixture longfx(lab, host, {{"snmp", {{"ip", host.ip}, {"mode", "answer"}, {"descr", hex(d200 + " \r\n")}}}});
  lab::Fixture nofx(lab, noobj, {{"snmp", {{"ip", noobj.ip}, {"mode", "nosuch"}}}});
  lab::Fixture twofx(lab, two,
                     {{"snmp", {{"ip", two.ip}, {"mode", "other"}, {"alt", lab.addr(122)}, {"descr", hex("real")}}}});
  EXPECT_EQ(snmp_sysdescr(host.address()), d200);
  EXPECT_EQ(snmp_sysdescr(noobj.address()), "");
  EXPECT_EQ(snmp_sysdescr(two.address()), "real");
  // The same request both times, with the community given.
  EXPECT_EQ(snmp_sysdescr(host.address(), "s3cret"), d200);
  const auto reqs = longfx.requests(161);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], snmp_sysdescr_request("public"));
  EXPECT_EQ(reqs[1], snmp_sysdescr_request("s3cret"));
  EXPECT_EQ(reqs[0].substr(9 + 6, 6), reqs[1].substr(9 + 6, 6));
}

}  // namespace
}  // namespace corvana::discovery
