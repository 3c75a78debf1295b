// The mDNS name reader, message parser and per-sender merge on crafted messages.
#include <gtest/gtest.h>

#include "discovery/craft.hpp"
#include "discovery/mdns.hpp"

namespace corvana::discovery {
namespace {

using test::Craft;

// A message header with the four counts.
Craft header(unsigned qd, unsigned an = 0, unsigned ns = 0, unsigned ar = 0) {
  Craft c;
  c.be16(0).be16(0x8400).be16(qd).be16(an).be16(ns).be16(ar);
  return c;
}

// A chain of `count` pointers at offsets 0, 2, 4, ..., each to the next, the
// last to the name "end.local" right after them.
std::string pointer_chain(int count) {
  Craft c;
  for (int i = 1; i <= count; ++i) c.ptr(2 * i);
  return c.name("end.local");
}

struct NameCase {
  const char* what;
  std::string msg;
  size_t off;
  std::string name;
  size_t end;
};

TEST(MdnsReadName, FollowsThePointerRules) {
  const std::vector<NameCase> cases = {
      {"plain labels", Craft().name("tv.local"), 0, "tv.local", 10},
      // 0: 02 "tv" C0 05 | 5: 05 "local" 00 ; end is after the pointer
      {"label then pointer", Craft().u8(2).raw("tv").ptr(5).name("local"), 0, "tv.local", 5},
      {"self pointer", Craft().ptr(0), 0, "", 2},
      {"forward pointer", Craft().ptr(4).zeros(2).name("fw"), 0, "fw", 2},
      {"chain of 60 is followed", pointer_chain(60), 0, "end.local", 2},
      {"chain of 61 is not", pointer_chain(61), 0, "", 2},
      // 0: 02 "ab" C0 (cut): the pointer's second byte is missing, end at the pointer
      {"cut pointer, none before", Craft().u8(2).raw("ab").u8(0xC0), 0, "ab", 3},
      // 0: C0 04 | 2: 00 00 | 4: 01 "x" C0 (cut)
      {"cut pointer after one", Craft().ptr(4).zeros(2).u8(1).raw("x").u8(0xC0), 0, "x", 2},
      {"pointer beyond the message", Craft().ptr(500), 0, "", 2},
      {"no terminating zero", Craft().u8(3).raw("abc"), 0, "abc", 4},
      {"label longer than the message", Craft().u8(9).raw("abc"), 0, "abc", 10},
      // 0x41 (01 000001) and 0x80 are lengths too
      {"length 64..191 is a label", Craft().u8(0x41).raw(std::string(65, 'a')).u8(0), 0, std::string(65, 'a'), 67},
      {"offset at the end", Craft().name("a"), 3, "", 3},
      {"invalid UTF-8 dropped", Craft().u8(3).raw("a\xFF" "b").u8(0), 0, "ab", 5},
  };
  for (const auto& c : cases) {
    const NameRead r = _read_name(c.msg, c.off);
    EXPECT_EQ(r.name, c.name) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
  }
}

TEST(MdnsParse, ShortAndEmptyMessagesGiveNothing) {
  EXPECT_TRUE(_parse_mdns(std::string(11, '\0')).names.empty());
  EXPECT_TRUE(_parse_mdns(header(0)).names.empty());
  // 12 bytes with one question: the empty name.
  const MdnsParse one = _parse_mdns(header(1));
  EXPECT_EQ(one.names, std::set<std::string>{""});
}

TEST(MdnsParse, ReadsQuestionsOwnersPtrSrvAndTxt) {
  Craft m = header(1, 3);
  m.name("_Googlecast._tcp.local").be16(12).be16(1);  // question, offset 12
  // PTR: owner _googlecast._tcp.local (pointer to 12), target Kitchen._googlecast...
  m.ptr(12).be16(12).be16(1).be32(120).be16(10).u8(7).raw("Kitchen").ptr(12);
  // SRV: priority, weight, port, then the target Living-Room.local
  Craft srv;
  srv.be16(0).be16(0).be16(8009).name("Living-Room.local");
  m.u8(7).raw("Kitchen").ptr(12).be16(33).be16(1).be32(120).be16(static_cast<unsigned>(srv.size())).raw(srv.b);
  // TXT: "md=Chromecast", "", "MODEL=X" (cut short: declared 9, 7 present)
  Craft txt;
  txt.u8(13).raw("md=Chromecast").u8(0).u8(9).raw("MODEL=X");
  m.ptr(12).be16(16).be16(1).be32(120).be16(static_cast<unsigned>(txt.size()) + 2).raw(txt.b);
  const MdnsParse p = _parse_mdns(m);
  EXPECT_EQ(p.names, (std::set<std::string>{"_googlecast._tcp.local", "kitchen._googlecast._tcp.local",
                                            "living-room.local"}));
  EXPECT_EQ(p.txt, (std::vector<std::string>{"md=Chromecast", "", "MODEL=X"}));
}

TEST(MdnsParse, TruncatedRecordEndsWithWhatWasGathered) {
  Craft m = header(0, 2);
  m.name("a.local").be16(12).be16(1).be32(0);  // only 8 of the 10 fixed bytes
  const MdnsParse p = _parse_mdns(m);
  EXPECT_EQ(p.names, std::set<std::string>{"a.local"});
  EXPECT_TRUE(p.txt.empty());
  // A huge record count on a short message ends as soon as the bytes do.
  Craft big = header(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(_parse_mdns(big).names, std::set<std::string>{""});
}

// A message announcing PTR records for the services, from the instance "dev".
std::string announce(std::initializer_list<const char*> services, std::initializer_list<const char*> txt = {},
                     const char* srv_target = nullptr) {
  Craft m = header(0, static_cast<unsigned>(services.size()) + (txt.size() ? 1 : 0) + (srv_target ? 1 : 0));
  for (const char* s : services) {
    Craft target;
    target.name(std::string("dev.") + s);
    m.name(s).be16(12).be16(1).be32(120).be16(static_cast<unsigned>(target.size())).raw(target.b);
  }
  if (txt.size()) {
    Craft t;
    for (const char* s : txt) t.u8(static_cast<unsigned>(std::string_view(s).size())).raw(s);
    m.name("dev._x._tcp.local").be16(16).be16(1).be32(120).be16(static_cast<unsigned>(t.size())).raw(t.b);
  }
  if (srv_target) {
    Craft s;
    s.be16(0).be16(0).be16(80).name(srv_target);
    m.name("dev._x._tcp.local").be16(33).be16(1).be32(120).be16(static_cast<unsigned>(s.size())).raw(s.b);
  }
  return m;
}

TEST(MdnsCollector, LabelNameModelAndServicesFollowTheirRules) {
  MdnsCollector c;
  // Row 3 (_airplay) comes before row 7 (_googlecast).
  EXPECT_TRUE(c.offer(announce({"_googlecast._tcp.local", "_airplay._tcp.local"}, {"MODEL=X", "md=Chromecast"},
                               "Living-Room.local"),
                      "10.0.0.2"));
  // A later datagram with another label, name and model replaces none of them.
  EXPECT_TRUE(c.offer(announce({"_ssh._tcp.local"}, {"md=Other"}, "other.local"), "10.0.0.2"));
  // An empty model= first leaves this datagram's model empty; a later one fills it.
  EXPECT_TRUE(c.offer(announce({"_ipp._tcp.local"}, {"model=", "md=Y"}), "10.0.0.3"));
  EXPECT_TRUE(c.offer(announce({"_ipp._tcp.local"}, {"am=Z"}), "10.0.0.3"));
  EXPECT_FALSE(c.offer(header(0), "10.0.0.9"));
  const auto r = c.finish();
  ASSERT_EQ(r.size(), 2u);
  const MdnsInfo& a = *r.find("10.0.0.2");
  EXPECT_EQ(a.label, "AirPlay (Apple TV/HomePod)");
  EXPECT_EQ(a.name, "living-room");
  EXPECT_EQ(a.model, "X");
  EXPECT_EQ(a.services, "_airplay._tcp.local,_googlecast._tcp.local,_ssh._tcp.local");
  const MdnsInfo& b = *r.find("10.0.0.3");
  EXPECT_EQ(b.label, "Pisac");
  EXPECT_EQ(b.name, "");  // instance names and the bare "local" never become names
  EXPECT_EQ(b.model, "Z");
}

TEST(MdnsCollector, OwnQueryGivesTheAppleLabelAndServicesCutTo120) {
  MdnsCollector c;
  EXPECT_TRUE(c.offer(_build_mdns_query(), "10.0.0.1"));
  Craft q = header(1);
  q.name("_googlecast._tcp.local").be16(12).be16(1);
  EXPECT_TRUE(c.offer(q, "10.0.0.4"));
  const auto r = c.finish();
  const MdnsInfo& self = *r.find("10.0.0.1");
  EXPECT_EQ(self.label, "Apple uredaj (iPhone/iPad/Mac)");
  EXPECT_EQ(self.services.size(), 120u);
  EXPECT_EQ(self.services.substr(0, 26), "_adb-tls-connect._tcp.loca");
  EXPECT_EQ(r.find("10.0.0.4")->label, "Chromecast / Google");
  EXPECT_EQ(r.find("10.0.0.4")->services, "_googlecast._tcp.local");
}

}  // namespace
}  // namespace corvana::discovery
