// The mDNS name reader, message parser and per-sender merge on crafted messages.
#include <gtest/gtest.h>

#include <functional>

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

// The name "end.local" at offset 0 (11 bytes), then `count` pointers at 11,
// 13, 15, ..., each to the one before it, the first to the name. The name is
// read at the last pointer, given by chain_start.
std::string pointer_chain(int count) {
  Craft c;
  c.name("end.local");
  c.ptr(0);
  for (int i = 1; i < count; ++i) c.ptr(11 + 2 * (i - 1));
  return c;
}
size_t chain_start(int count) { return 11 + 2 * static_cast<size_t>(count - 1); }

// A forward chain: pointers at 0, 2, 4, ..., each to the next, the last to
// the name "end.local" right after them.
std::string forward_chain(int count) {
  Craft c;
  for (int i = 1; i <= count; ++i) c.ptr(2 * i);
  return c.name("end.local");
}

// `count` labels of `len` bytes ("aaa.aaa....") and the root.
std::string many_labels(size_t count, size_t len) {
  Craft c;
  for (size_t i = 0; i < count; ++i) c.u8(static_cast<unsigned>(len)).raw(std::string(len, 'a'));
  return c.u8(0);
}
std::string dotted(size_t count, size_t len) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? "." : "") + std::string(len, 'a');
  return out;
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
      // 0: 05 "local" 00 | 7: 02 "tv" C0 00 ; end is after the pointer
      {"label then pointer", Craft().name("local").u8(2).raw("tv").ptr(0), 7, "tv.local", 12},
      {"self pointer", Craft().ptr(0), 0, "", 2},
      // 0: 01 "a" C0 00: back to the start of its own name, a loop
      {"pointer to the name's own start", Craft().u8(1).raw("a").ptr(0), 0, "a", 4},
      // 0: 01 "a" C0 06 | 4: 00 00 | 6: 01 "b" C0 00: forward, then back into the first
      {"two-name loop", Craft().u8(1).raw("a").ptr(6).zeros(2).u8(1).raw("b").ptr(0), 0, "a", 4},
      // 0: 01 "z" 00 | 3: 01 "a" C0 07 | 7: 01 "b" C0 03: back, then back to the name's own start
      {"loop through an earlier name", Craft().name("z").u8(1).raw("a").ptr(7).u8(1).raw("b").ptr(3), 7, "b.a", 11},
      {"forward pointer is not followed", Craft().ptr(4).zeros(2).name("fw"), 0, "", 2},
      {"forward chain is not followed", forward_chain(3), 0, "", 2},
      {"backward chain of 60 is followed", pointer_chain(60), chain_start(60), "end.local", chain_start(60) + 2},
      {"backward chain of 61 is not", pointer_chain(61), chain_start(61), "", chain_start(61) + 2},
      // 0: 02 "ab" C0 (cut): the pointer's second byte is missing, end at the pointer
      {"cut pointer, none before", Craft().u8(2).raw("ab").u8(0xC0), 0, "ab", 3},
      // 0: 01 "x" C0 (cut) | 3: C0 00: one pointer back, then a cut one
      {"cut pointer after one", Craft().u8(1).raw("x").u8(0xC0).ptr(0), 3, "x", 5},
      {"pointer beyond the message", Craft().ptr(500), 0, "", 2},
      // 4 labels of 63: 256 bytes in wire form, one too many; 3 of them fit.
      {"name past 255 bytes stops", many_labels(4, 63), 0, dotted(3, 63), 192},
      {"name of 255 bytes", many_labels(3, 63).substr(0, 192) + many_labels(1, 61), 0,
       dotted(3, 63) + "." + dotted(1, 61), 255},
      {"127 labels are read", many_labels(127, 1), 0, dotted(127, 1), 255},
      {"the 128th label stops the name", many_labels(128, 1), 0, dotted(127, 1), 254},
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

TEST(MdnsCollector, OwnQueryEchoIsNoAnswerButOtherHostsQueriesCount) {
  MdnsCollector c("10.0.0.1");
  // Our own query, looped back from our own address: not used.
  EXPECT_FALSE(c.offer(_build_mdns_query(), "10.0.0.1"));
  // The same bytes from another host are that host's query.
  EXPECT_TRUE(c.offer(_build_mdns_query(), "10.0.0.5"));
  // Any other question of ours (the reverse-name query of a record build,
  // flags 0: a query) is not used either.
  Craft ours;
  ours.be16(0).be16(0).be16(1).be16(0).be16(0).be16(0);
  ours.name("1.0.0.10.in-addr.arpa").be16(12).be16(1);
  EXPECT_FALSE(c.offer(ours, "10.0.0.1"));
  // An answer from our own address (this computer's responder) still counts.
  Craft q = header(1);
  q.name("_googlecast._tcp.local").be16(12).be16(1);
  EXPECT_TRUE(c.offer(q, "10.0.0.1"));
  EXPECT_TRUE(c.offer(q, "10.0.0.4"));
  const auto r = c.finish();
  ASSERT_EQ(r.size(), 3u);
  const MdnsInfo& other = *r.find("10.0.0.5");
  EXPECT_EQ(other.label, "Apple uredaj (iPhone/iPad/Mac)");
  EXPECT_EQ(other.services.size(), 120u);
  EXPECT_EQ(other.services.substr(0, 26), "_adb-tls-connect._tcp.loca");
  EXPECT_EQ(r.find("10.0.0.1")->label, "Chromecast / Google");
  EXPECT_EQ(r.find("10.0.0.4")->services, "_googlecast._tcp.local");
}

// A 9000-byte message of many records, each owner name built to cost as much
// as the reader allows: `make_owner` writes one owner name at the offset.
std::string bomb(const std::function<void(Craft&)>& make_owner) {
  Craft m = header(0, 0);
  unsigned count = 0;
  while (m.size() < 9000 - 300) {
    make_owner(m);
    m.be16(12).be16(1).be32(120).be16(0);  // a PTR record without data
    ++count;
  }
  m.b[6] = static_cast<char>(count >> 8);  // the answer count
  m.b[7] = static_cast<char>(count & 0xFF);
  return m;
}

size_t total_bytes(const MdnsParse& p) {
  size_t n = 0;
  for (const auto& name : p.names) n += name.size();
  for (const auto& t : p.txt) n += t.size();
  return n;
}

TEST(MdnsParse, PointerLoopDatagramEndsEachNameAtTheLoop) {
  // Every owner: 3f + 63 letters, then a pointer back to its own first label;
  // the old reader read the label again up to the pointer limit.
  int round = 0;
  const std::string msg = bomb([&round](Craft& m) {
    const size_t here = m.size();
    m.u8(63).raw(std::string(62, 'a') + static_cast<char>('a' + round++ % 26)).ptr(static_cast<unsigned>(here));
  });
  const MdnsParse p = _parse_mdns(msg);
  ASSERT_FALSE(p.names.empty());
  EXPECT_LE(p.names.size(), 128u);
  for (const auto& n : p.names) EXPECT_LE(n.size(), 63u) << n.size();
  EXPECT_TRUE(p.names.count(std::string(63, 'a')));
}

TEST(MdnsParse, ForwardPointerChainIsNotFollowedAndNamesStayWithinTheLimits) {
  // The tail of the message holds a long name: 4 labels of 63 letters. Each
  // owner points forward to it; a backward chain over it stays within 255 bytes.
  Craft tail;
  for (int i = 0; i < 4; ++i) tail.u8(63).raw(std::string(63, static_cast<char>('p' + i)));
  tail.u8(0);
  std::string msg = bomb([](Craft& m) { m.ptr(9000 - 260); });
  msg.resize(9000 - 260, '\0');
  msg += tail.b;
  const MdnsParse forward = _parse_mdns(msg);
  EXPECT_EQ(forward.names, std::set<std::string>{""});

  // The long name first, then owners that are chains of backward pointers to it.
  Craft back = header(0, 0xFFFF);
  back.raw(tail.b);
  std::vector<unsigned> at = {12};
  while (back.size() < 9000 - 20) {
    const unsigned here = static_cast<unsigned>(back.size());
    back.u8(1).raw("x").ptr(at.back());
    at.push_back(here);
    back.be16(12).be16(1).be32(120).be16(0);
  }
  const MdnsParse p = _parse_mdns(back);
  EXPECT_LE(p.names.size(), 128u);
  for (const auto& n : p.names) EXPECT_LE(n.size(), 254u) << n.size();
  EXPECT_LE(total_bytes(p), 128u * 254u);
}

}  // namespace
}  // namespace corvana::discovery
