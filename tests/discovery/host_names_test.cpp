// The NetBIOS node status and reverse mDNS parsers over crafted answers: the
// good forms, then each field cut or wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "discovery/craft.hpp"
#include "discovery/mdns_reverse.hpp"
#include "discovery/netbios.hpp"

namespace corvana::discovery {
namespace {

using test::Craft;

// An 18-byte name table entry: 15 bytes padded with spaces, suffix, flags.
Craft& nb_name(Craft& c, const std::string& name, unsigned suffix, unsigned flags) {
  std::string n = name;
  n.resize(15, ' ');
  return c.raw(n).u8(suffix).be16(flags);
}

// A node status answer (RFC 1002 4.2.18): header (12), the encoded "*" name
// (34), type 0x21, class 1, TTL, RDLENGTH, then the name table and 46 bytes
// of statistics whose first six are the MAC.
std::string nb_answer(uint16_t id, const std::string& mac6, unsigned flags = 0x8400, bool with_stats = true) {
  Craft names;
  names.u8(4);
  nb_name(names, "FILESRV", 0x00, 0x0400);
  nb_name(names, "LABGROUP", 0x00, 0x8400);
  nb_name(names, "FILESRV", 0x20, 0x0400);
  nb_name(names, "\x01\x02__MSBROWSE__\x02", 0x01, 0x8400);
  if (with_stats) names.raw(mac6).zeros(40);
  Craft c;
  c.be16(id).be16(flags).be16(0).be16(1).be16(0).be16(0);
  c.u8(32).raw("CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA").u8(0);
  c.be16(0x21).be16(1).be32(0).be16(static_cast<unsigned>(names.size())).raw(names.b);
  return c;
}

TEST(NetbiosStatus, QueryBytes) {
  const std::string q = netbios_status_query(0x1234);
  ASSERT_EQ(q.size(), 50u);
  EXPECT_EQ(q.substr(0, 12), std::string("\x12\x34\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12));
  EXPECT_EQ(q.substr(12, 34), std::string("\x20") + "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" + std::string(1, '\0'));
  EXPECT_EQ(q.substr(46), std::string("\x00\x21\x00\x01", 4));
}

TEST(NetbiosStatus, AnswersTable) {
  const std::string mac("\x00\x15\x5d\x01\x02\x03", 6);
  const std::string zeros(6, '\0');
  struct Case {
    const char* name;
    std::string msg;
    std::optional<NetbiosStatus> want;
  };
  const std::string good = nb_answer(7, mac);
  std::vector<Case> cases = {
      {"windows answer", good, NetbiosStatus{7, "FILESRV", "LABGROUP", "00:15:5D:01:02:03"}},
      {"samba's zero mac", nb_answer(7, zeros), NetbiosStatus{7, "FILESRV", "LABGROUP", ""}},
      {"no statistics", nb_answer(7, mac, 0x8400, false), NetbiosStatus{7, "FILESRV", "LABGROUP", ""}},
      {"a query, not an answer", nb_answer(7, mac, 0x0000), std::nullopt},
      {"error code", nb_answer(7, mac, 0x8403), std::nullopt},
      {"other opcode", nb_answer(7, mac, 0xA800), std::nullopt},
      {"empty", "", std::nullopt},
      {"header only", good.substr(0, 12), std::nullopt},
      {"cut in the name", good.substr(0, 30), std::nullopt},
      {"cut before the ttl", good.substr(0, 50), std::nullopt},
      {"cut in the first entry", good.substr(0, 57 + 10), NetbiosStatus{7, "", "", ""}},
      {"cut after two entries", good.substr(0, 57 + 36), NetbiosStatus{7, "FILESRV", "LABGROUP", ""}},
  };
  // Wrong record type (NB, 0x20 instead of NBSTAT).
  std::string nb_type = good;
  nb_type[47] = 0x20;
  cases.push_back({"nb record type", nb_type, std::nullopt});
  // A compressed owner name (pointer) instead of the full one.
  Craft ptr;
  ptr.raw(good.substr(0, 12)).ptr(12).raw(good.substr(46));
  cases.push_back({"pointer owner", ptr.b, NetbiosStatus{7, "FILESRV", "LABGROUP", "00:15:5D:01:02:03"}});
  // RDLENGTH larger than the message: the table is read up to the end.
  std::string long_rd = good;
  long_rd[54] = '\x7f';
  long_rd[55] = '\x7f';
  cases.push_back({"rdlength past the end", long_rd, NetbiosStatus{7, "FILESRV", "LABGROUP", "00:15:5D:01:02:03"}});
  for (const Case& c : cases) EXPECT_EQ(parse_netbios_status(c.msg), c.want) << c.name;
}

TEST(NetbiosStatus, NamesAreCleanedAndFallBackToServerName) {
  Craft names;
  names.u8(2);
  nb_name(names, "SRV\x07\x1b", 0x20, 0x0400);  // only a server-service name, with control bytes
  nb_name(names, "   ", 0x00, 0x0400);         // all padding: no name
  Craft c;
  c.be16(1).be16(0x8400).be16(0).be16(1).be16(0).be16(0).u8(32).raw(std::string(32, 'A')).u8(0);
  c.be16(0x21).be16(1).be32(0).be16(static_cast<unsigned>(names.size())).raw(names.b);
  const auto st = parse_netbios_status(c.b);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "SRV");
  EXPECT_EQ(st->workgroup, "");
}

// A legacy unicast answer: the question echoed, then a PTR for the reverse
// name (class with the cache-flush bit) to the target.
std::string md_answer(uint16_t id, const std::string& owner, const std::string& target, unsigned type = 12) {
  Craft c;
  c.be16(id).be16(0x8400).be16(1).be16(1).be16(0).be16(0);
  c.name(owner).be16(12).be16(1);
  Craft rdata;
  rdata.name(target);
  c.ptr(12).be16(type).be16(0x8001).be32(10).be16(static_cast<unsigned>(rdata.size())).raw(rdata.b);
  return c;
}

TEST(MdnsReverse, QueryBytes) {
  const uint32_t addr = 0x0A4D0014;  // 10.77.0.20
  EXPECT_EQ(reverse_name(addr), "20.0.77.10.in-addr.arpa");
  const std::string q = mdns_reverse_query(0xBEEF, addr);
  const std::string want = Craft().be16(0xBEEF).be16(0).be16(1).be16(0).be16(0).be16(0).name("20.0.77.10.in-addr.arpa")
                               .be16(12).be16(1);
  EXPECT_EQ(q, want);
}

TEST(MdnsReverse, AnswersTable) {
  const uint32_t addr = 0x0A4D0014;
  const std::string owner = "20.0.77.10.in-addr.arpa";
  struct Case {
    const char* name;
    std::string msg;
    uint16_t id;
    std::optional<std::string> want;
  };
  const std::string good = md_answer(5, owner, "Lab-Printer.local");
  Craft no_question;
  no_question.be16(5).be16(0x8400).be16(0).be16(1).be16(0).be16(0).name("20.0.77.10.IN-ADDR.ARPA")
      .be16(12).be16(1).be32(10).be16(11).name("box.local");
  Craft two;  // an A record first, then the PTR
  two.be16(5).be16(0x8400).be16(0).be16(2).be16(0).be16(0).name("box.local").be16(1).be16(1).be32(10).be16(4)
      .be32(addr).name(owner).be16(12).be16(1).be32(10).be16(2).ptr(12);
  const std::string long_label(70, 'x');
  const std::vector<Case> cases = {
      {"legacy unicast answer", good, 5, "lab-printer.local"},
      {"owner in upper case, no question", no_question.b, 5, "box.local"},
      {"ptr after another record, target compressed", two.b, 5, "box.local"},
      {"other id", good, 6, std::nullopt},
      {"ptr for another address", md_answer(5, "21.0.77.10.in-addr.arpa", "x.local"), 5, std::nullopt},
      {"not a ptr", md_answer(5, owner, "x.local", 16), 5, std::nullopt},
      {"a query", Craft().be16(5).be16(0).be16(0).be16(0).be16(0).be16(0).b, 5, std::nullopt},
      {"empty", "", 5, std::nullopt},
      {"cut in the answer", good.substr(0, good.size() - 6), 5, std::nullopt},
      {"cut in the header", good.substr(0, 7), 5, std::nullopt},
      {"name cut to 63", md_answer(5, owner, long_label + ".local"), 5, std::string(63, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_mdns_reverse_answer(c.msg, c.id, addr), c.want) << c.name;
}

TEST(MdnsReverse, PointerLoopInTargetEnds) {
  Craft c;
  c.be16(5).be16(0x8400).be16(0).be16(1).be16(0).be16(0).name("20.0.77.10.in-addr.arpa").be16(12).be16(1).be32(10);
  const size_t rdata = c.size() + 2;
  c.be16(4).u8(1).raw("a").ptr(static_cast<unsigned>(rdata));  // "a" then a pointer back to itself
  const auto name = parse_mdns_reverse_answer(c.b, 5, 0x0A4D0014);
  ASSERT_TRUE(name);
  EXPECT_LE(name->size(), 63u);
}

}  // namespace
}  // namespace corvana::discovery
