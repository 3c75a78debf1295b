// Service enrichment against fixture servers in a namespaced test LAN: which
// ports call for which probe, the order of the pieces, and the SNMP community.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "discovery/probes/http_title.hpp"
#include "discovery/probes/shelly_probe.hpp"
#include "discovery/probes/snmp_sysdescr.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/enrich.hpp"

namespace corvana::scanengine {
namespace {

using lab::hex;

// The 185 filler characters make the description long enough that the SNMP piece has to be cut.
const std::string kDescr = "Managed switch " + std::string(185, 'z');  // 200 characters

// Builds a raw HTTP/1.0 reply whose Server header and body let the tests tell the title piece
// apart from the server-name fallback.
std::string page(const std::string& server, const std::string& body) {
  return "HTTP/1.0 200 OK\r\nServer: " + server + "\r\nContent-Type: text/html\r\n\r\n" + body;
}

// Describes one fixture TCP listener on host h. An answer, when given, is sent hex-encoded;
// without one the key is left out, as for listen-only ports that just accept.
Json tcp(const lab::Host& h, int port, const std::string& mode, const std::string& answer = "") {
  Json j{{"ip", h.ip}, {"port", port}, {"mode", mode}};
  if (!answer.empty()) j["answer"] = hex(answer);
  return j;
}

class EnrichLab : public ::testing::Test {
 protected:
  void SetUp() override {
    const lab::CertFiles cert = lab::make_self_signed_cert(lab, "lab-nvr");
    Json tls_site = tcp(web, 8443, "reply", page("fx", "<title>Secure Page</title>"));
    tls_site["tls"] = {{"cert", cert.cert}, {"key", cert.key}};
    // Fixture a serves the host web. Port 80 is routed, with a page and a second probe path. Ports
    // 8080 and 554 give plain replies, and 8443 gives a TLS reply. Ports 443, 8123 and 5432 are
    // bare listeners. An SNMP agent answers with kDescr.
    a = std::make_unique<lab::Fixture>(
        lab, web,
        Json{{"tcp",
              {{{"ip", web.ip},
                {"port", 80},
                {"mode", "route"},
                {"routes",
                 {{"/", hex(page("fx", "<title>Port80 Page</title>"))},
                  {"/shelly", hex("HTTP/1.0 200 OK\r\n\r\n{\"type\":\"SHSW-25\",\"mac\":\"a8032ab1c2d3\"}")}}}},
               tcp(web, 8080, "reply", page("fx", "<title>Port8080</title>")), tcp(web, 443, "listen"),
               tls_site, tcp(web, 554, "reply", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"), tcp(web, 8123, "listen"),
               tcp(web, 5432, "listen")}},
             {"snmp", {{"ip", web.ip}, {"mode", "answer"}, {"descr", hex(kDescr)}}}});
    // Fixture b serves the host plain: a page without a title on 80, and an HTTP error instead of
    // an RTSP reply on 554.
    b = std::make_unique<lab::Fixture>(
        lab, plain,
        Json{{"tcp",
              {tcp(plain, 80, "reply", page("nginx", "<html><body>no title</body></html>")),
               tcp(plain, 554, "reply", "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\n\r\n")}}});
  }

  // Waits a moment so that a connection the fixture has not logged yet shows.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

  // Members are set up in the order they are declared. So lab exists before the two hosts are
  // added to it, and both hosts exist before SetUp starts the fixtures.
  lab::TestLab lab;
  lab::Host& web = lab.add_host(lab.addr(30), "02:00:00:00:00:30");
  lab::Host& plain = lab.add_host(lab.addr(31), "02:00:00:00:00:31");
  std::unique_ptr<lab::Fixture> a, b;
};

TEST_F(EnrichLab, NoPortsAndNoSnmpRunsNoProbe) {
  // With no open ports and SNMP off, enrich returns empty text, and the fixture's log stays empty
  // even after settling.
  EXPECT_EQ(enrich(web.address(), {}, false, ""), "");
  settle();
  EXPECT_TRUE(a->log().empty());
}

TEST_F(EnrichLab, NoPortsWithSnmpAsksOnlySnmpWithTheDefaultCommunity) {
  // An empty community argument makes enrich ask with the community public, as the request
  // recorded on port 161 shows.
  EXPECT_EQ(enrich(web.address(), {}, true, ""), "SNMP: " + kDescr.substr(0, 60));
  settle();
  const auto log = a->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(a->requests(161), std::vector<std::string>{discovery::snmp_sysdescr_request("public")});
}

TEST_F(EnrichLab, WebPortChoiceShellyAndPortsWithoutConnection) {
  const auto slash = discovery::http_title_request(web.ip);
  const auto shelly = discovery::shelly_request("/shelly", web.ip);

  // 80 and 8080: the title of 80, and the Shelly probe on 80.
  EXPECT_EQ(enrich(web.address(), {80, 8080}, false, ""), "Port80 Page   Shelly SHSW-25");
  // Port 80 gets the title request first and the second probe after it. The title from 8080 is not
  // used when 80 has one.
  EXPECT_EQ(a->requests(80), (std::vector<std::string>{slash, shelly}));

  // Only 8080: its title, and no Shelly probe.
  EXPECT_EQ(enrich(web.address(), {8080}, false, ""), "Port8080");
  // Port 80 still has two requests: with only 8080 open, nothing reaches it.
  EXPECT_EQ(a->requests(80).size(), 2u);

  // 80 and 443: no HTTPS request.
  EXPECT_EQ(enrich(web.address(), {80, 443}, false, ""), "Port80 Page   Shelly SHSW-25");

  // Only 8443: the title over TLS.
  EXPECT_EQ(enrich(web.address(), {8443}, false, ""), "Secure Page");

  // 8123 and 5432 are named without a connection.
  EXPECT_EQ(enrich(web.address(), {5432, 8123}, false, ""), "Home Assistant   PostgreSQL");
  settle();
  // Accept counts show which ports enrich actually connected to. 8123 and 5432 are named from the
  // port number alone, and 443 got no connection while 80 was open.
  EXPECT_EQ(a->accepts(8080), 1);
  EXPECT_EQ(a->accepts(443), 0);
  EXPECT_EQ(a->accepts(8443), 1);
  EXPECT_EQ(a->accepts(8123), 0);
  EXPECT_EQ(a->accepts(5432), 0);
}

TEST_F(EnrichLab, PiecesInOrderWithSnmpCutAtSixtyCharacters) {
  // The pieces are joined by three spaces in this order: web title, RTSP, SNMP. The community that
  // was passed reaches the agent unchanged.
  EXPECT_EQ(enrich(web.address(), {554, 8080}, true, "s3cret-42"), "Port8080   RTSP   SNMP: " + kDescr.substr(0, 60));
  EXPECT_EQ(a->requests(161), std::vector<std::string>{discovery::snmp_sysdescr_request("s3cret-42")});
}

TEST_F(EnrichLab, ServerNameWithoutTitleAndHttpOn554) {
  // With no title, the value of the Server header becomes the piece.
  EXPECT_EQ(enrich(plain.address(), {80}, false, ""), "nginx");
  // An HTTP reply on 554 does not count as RTSP, and SNMP adds nothing for a host with no agent.
  EXPECT_EQ(enrich(plain.address(), {554}, true, ""), "");
  // On fixture a one path answered and 80 saw only two requests; here three arrive.
  EXPECT_EQ(b->requests(80).size(), 3u);  // the title, then both Shelly paths
}

// Reads the whole file as bytes. A file that cannot be opened gives empty text.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(EnrichLab, CommunityReachesTheAgentButNoRecordOrFile) {
  const std::string community = "Tajna-Zajednica-42";
  const std::string data_dir = lab.tmpdir() + "/data";
  std::filesystem::create_directories(data_dir);
  ::setenv("CORVANA_DATA_DIR", data_dir.c_str(), 1);
  ScanEngine engine;
  // The scan covers only the web host, with cameras off. SNMP stays on because options that are
  // absent default to true.
  ASSERT_TRUE(engine.start(web.ip, Json{{"snmp_community", community}, {"cameras", false}})["ok"].get<bool>());
  ScanState s = engine.progress();
  // This polls up to 600 times at 50 ms, about 30 s.
  for (int i = 0; i < 600 && s.running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = engine.progress();
  }
  ASSERT_FALSE(s.running);
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_NE(s.devices[0].details.find("SNMP: Managed switch"), std::string::npos) << s.devices[0].details;
  EXPECT_EQ(a->requests(161), std::vector<std::string>{discovery::snmp_sysdescr_request(community)});
  // The community has to reach the agent, yet it must appear neither in the serialised progress
  // nor in any file under the data folder.
  EXPECT_EQ(s.to_json().dump().find(community), std::string::npos);
  // Whatever the store keeps in the data folder holds no trace of it either.
  for (const auto& f : std::filesystem::recursive_directory_iterator(data_dir)) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(slurp(f.path()).find(community), std::string::npos) << f.path();
  }
}

}  // namespace
}  // namespace corvana::scanengine
