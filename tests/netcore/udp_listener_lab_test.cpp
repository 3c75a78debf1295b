// The listening procedure against responders in a namespaced LAN: well-known
// ports and their fallback, the window's bounds, replacement per address and
// datagrams longer than the buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "discovery/craft.hpp"
#include "discovery/hikvision.hpp"
#include "discovery/mdns.hpp"
#include "discovery/mssql.hpp"
#include "discovery/ubnt.hpp"
#include "lab/lab.hpp"
#include "netcore/mndp.hpp"
#include "platform/udp.hpp"

namespace corvana::netcore {
namespace {

using Clock = std::chrono::steady_clock;
using test::Craft;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class ListenerLab : public ::testing::Test {
 protected:
  void SetUp() override {
    lab.default_route();
    peer = &lab.add_host(lab.addr(30), "02:00:00:00:00:30");
    lab.default_route(peer);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = lab.tmpdir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A responder on the peer answering each datagram on `port` with the files.
  void respond(int port, std::vector<std::string> extra, std::vector<std::string> answers) {
    std::vector<std::string> argv = {"python3", lab::TestLab::script_dir() + "/udp_responder.py",
                                     std::to_string(port)};
    const std::string ready = lab.tmpdir() + "/ready" + std::to_string(port);
    argv.insert(argv.end(), {"--ready", ready});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), answers.begin(), answers.end());
    lab.spawn(*peer, argv);
    ASSERT_TRUE(lab::TestLab::wait_file(ready));
  }
  lab::TestLab lab;
  lab::Host* peer = nullptr;
};

std::string mndp_answer() {
  return Craft().zeros(4).be16(1).be16(6).raw(std::string("\x4C\x5E\x0C\x00\x00\x30", 6)).be16(5).be16(2).raw("r1");
}

std::string mdns_answer() {
  Craft m;
  m.be16(0).be16(0x8400).be16(0).be16(1).be16(0).be16(0);
  Craft target;
  target.name("Box._ssh._tcp.local");
  m.name("_ssh._tcp.local").be16(12).be16(1).be32(120).be16(static_cast<unsigned>(target.size())).raw(target.b);
  return m;
}

// Each routine with a well-known port uses it when it is free, falls back to
// an ephemeral one when it is taken, and gets the answer there; the socket is
// closed afterwards either way.
TEST_F(ListenerLab, WellKnownPortTakenFallsBackToEphemeral) {
  respond(37020, {"--group", "239.255.255.250", "--expect", "3c3f786d6c"},
          {file("sadp", "<ProbeMatch><IPv4Address>" + peer->ip + "</IPv4Address></ProbeMatch>")});
  respond(5353, {"--group", "224.0.0.251", "--expect", "000000000017"}, {file("mdns", mdns_answer())});
  respond(5678, {"--expect", "00000000"}, {file("mndp", mndp_answer())});

  struct Routine {
    uint16_t port;
    std::function<size_t(ListenReport*)> run;  // gives how many records the peer has
  };
  const std::vector<Routine> routines = {
      {37020, [&](ListenReport* r) { return discovery::hikvision_discover(1.0, r).find(peer->ip) ? 1 : 0; }},
      {5353, [&](ListenReport* r) { return discovery::mdns_discover(1.0, r).find(peer->ip) ? 1 : 0; }},
      {5678, [&](ListenReport* r) { return mndp_discover(1.0, r).find(peer->ip) ? 1 : 0; }},
  };
  for (const Routine& routine : routines) {
    ListenReport free_report;
    EXPECT_EQ(routine.run(&free_report), 1u) << routine.port;
    EXPECT_EQ(free_report.local_port, routine.port);

    platform::UdpSocket squatter;  // bound without address reuse: nobody else may bind
    ASSERT_TRUE(squatter.open() && squatter.bind(routine.port));
    ListenReport taken;
    EXPECT_EQ(routine.run(&taken), 1u) << routine.port;
    EXPECT_TRUE(taken.set_up);
    EXPECT_NE(taken.local_port, routine.port);
    EXPECT_NE(taken.local_port, 0);
    EXPECT_FALSE(taken.joined);
    squatter.close();

    platform::UdpSocket after;  // the routine's socket is gone
    EXPECT_TRUE(after.open() && after.bind(routine.port)) << routine.port;
  }
}

TEST_F(ListenerLab, DurationZeroSendsAndReturnsAtOnce) {
  respond(10001, {}, {file("ubnt", Craft().u8(1).u8(0).be16(0).u8(11).be16(2).raw("ap"))});
  ListenReport r;
  const auto t = Clock::now();
  const auto found = discovery::ubnt_discover(0, &r);
  EXPECT_LT(since(t), 0.25);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(r.sent, 2u);
  EXPECT_EQ(r.received, 0u);
}

TEST_F(ListenerLab, FloodDoesNotStretchTheWindow) {
  const std::string ready = lab.tmpdir() + "/flood.ready";
  lab.spawn(*peer, {"python3", lab::TestLab::script_dir() + "/udp_flood.py", lab.scanner_ip(), "5353",
                    file("flood", mdns_answer()), "4", "1000000000", ready});
  ASSERT_TRUE(lab::TestLab::wait_file(ready, 20));
  ListenReport r;
  const auto t = Clock::now();
  const auto found = discovery::mdns_discover(1.0, &r);
  const double took = since(t);
  EXPECT_GE(took, 1.0);
  EXPECT_LE(took, 1.5 + 0.1);  // the window and one receive time-out, plus scheduling slack
  EXPECT_GT(r.received, 100u);
  ASSERT_TRUE(found.find(peer->ip));
  EXPECT_EQ(found.find(peer->ip)->services, "_ssh._tcp.local");
}

TEST_F(ListenerLab, LaterAnswerReplacesAndLongDatagramIsReadCut) {
  const std::string big = std::string("\x05\x00\x00", 3) + "InstanceName;BIG;Version;2;" + std::string(6000, 'x');
  respond(1434, {"--expect", "02"},
          {file("a1", std::string("\x05\x00\x00", 3) + "InstanceName;A;Version;1;;"), file("a2", big)});
  ListenReport r;
  const auto found = discovery::mssql_browser(1.0, &r);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found.find(peer->ip), "MSSQL BIG v2");
  EXPECT_EQ(r.received, 2u);
  EXPECT_EQ(r.truncated, 1u);
  EXPECT_FALSE(r.ended_early);
}

TEST(ListenerNoRoute, FailedBroadcastStillListensTheWholeWindow) {
  lab::TestLab lab;  // no default route: the limited broadcast cannot go out
  ListenReport r;
  const auto t = Clock::now();
  const auto found = discovery::ubnt_discover(0.7, &r);
  EXPECT_GE(since(t), 0.7);
  EXPECT_TRUE(r.set_up);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(ListenerLab, ForgedSadpFloodKeepsOnlyDottedKeysAndMacFormsUpToTheCap) {
  // The flood's answers keyed by the address each one names, as a listener
  // hearing that many senders would key them: the map stops at the cap.
  const std::string ready = lab.tmpdir() + "/sadp-ready";
  lab.spawn(*peer, {"python3", lab::TestLab::script_dir() + "/sadp_flood.py", "10000", "--ready", ready});
  ASSERT_TRUE(lab::TestLab::wait_file(ready));
  ListenPlan plan;
  plan.bind = BindRule::kWellKnownWithGroup;
  plan.port = 37020;
  plan.group = MCAST;
  plan.ttl = TtlTiming::kAfterBind;
  plan.buffer = 8192;
  plan.probes = {{discovery::_build_sadp_probe("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), MCAST, 37020}};
  ListenReport r;
  const auto found = collect_udp<discovery::CameraInfo>(plan, 4.0, &r, [](std::string_view data, const std::string& sender) {
    auto answer = discovery::_parse_sadp(data, sender);
    if (answer && !answer->second.stated_ip.empty()) answer->first = answer->second.stated_ip;
    return answer;
  });
  // More distinct keys arrived than the cap lets in.
  ASSERT_GT(r.received, kMaxListenerEntries + 200) << r.received;
  EXPECT_EQ(found.size(), kMaxListenerEntries);
  EXPECT_GT(r.dropped, 0u);
  EXPECT_LE(r.accepted + r.dropped, r.received);  // our own inquiry, looped back, is neither
  size_t from_sender = 0;
  for (const auto& [key, info] : found) {
    EXPECT_TRUE(is_dotted_ipv4(key)) << key.size() << " " << key.substr(0, 40);
    EXPECT_TRUE(key == peer->ip || key.rfind("10.200.", 0) == 0) << key;
    from_sender += key == peer->ip;
    // A MAC in another form is dropped, never kept as text.
    EXPECT_TRUE(info.mac.empty() || info.mac.rfind("44:19:B6:", 0) == 0) << info.mac;
    EXPECT_LE(info.model.size(), 128u);
  }
  // The answers with an address of a wrong form stated none.
  EXPECT_EQ(from_sender, 1u);
  const discovery::CameraInfo* own = found.find(peer->ip);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->mac, "");  // its forged MACs were all of a wrong form
}

TEST_F(ListenerLab, ForgedSadpFloodFromOneSenderIsOneRecordOfThatSender) {
  // Thousands of answers naming thousands of addresses, all from one host:
  // SADP keys them by their sender, so they are one camera, the last answer
  // read. A slow reader (a sanitizer build, a loaded machine) loses part of
  // the flood to the socket's buffer, the last answers among them maybe.
  const std::string ready = lab.tmpdir() + "/sadp-ready";
  lab.spawn(*peer, {"python3", lab::TestLab::script_dir() + "/sadp_flood.py", "3000", "--ready", ready});
  ASSERT_TRUE(lab::TestLab::wait_file(ready));
  ListenReport r;
  const auto found = discovery::hikvision_discover(3.0, &r);
  ASSERT_GT(r.accepted, 100u) << r.received;
  EXPECT_EQ(r.dropped, 0u);
  ASSERT_EQ(found.size(), 1u);
  const discovery::CameraInfo* cam = found.find(peer->ip);
  ASSERT_TRUE(cam);
  // One of the flood's answers ("DS-N"); what it names is only stated.
  EXPECT_EQ(cam->model.rfind("DS-", 0), 0u) << cam->model;
  EXPECT_TRUE(cam->stated_ip.empty() || cam->stated_ip.rfind("10.200.", 0) == 0) << cam->stated_ip;
}

}  // namespace
}  // namespace corvana::netcore
