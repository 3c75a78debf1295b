#include <gtest/gtest.h>

#include <vector>

#include "netcore/range.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {
namespace {

struct RangeCase {
  const char* text;
  bool ok;
  const char* first;
  uint64_t count;
};

TEST(Range, ParsesEveryAcceptedFormAndRefusesTheRest) {
  const RangeCase cases[] = {
      {"192.168.1.0/24", true, "192.168.1.1", 254},
      {"  192.168.1.0/24 \t", true, "192.168.1.1", 254},
      {"192.168.1.77/24", true, "192.168.1.1", 254},
      {"10.0.0.5/31", true, "10.0.0.4", 2},
      {"10.0.0.4/31", true, "10.0.0.4", 2},
      {"10.0.0.9", true, "10.0.0.9", 1},
      {"10.0.0.9/32", true, "10.0.0.9", 1},
      {"10.0.0.0/30", true, "10.0.0.1", 2},
      {"192.168.0.0/255.255.254.0", true, "192.168.0.1", 510},
      {"192.168.0.0/0.0.1.255", true, "192.168.0.1", 510},
      {"10.0.0.0/8", true, "10.0.0.1", 16777214},
      {"0.0.0.0/0", true, "0.0.0.1", 4294967294ULL},
      {"1.2.3.4/0.0.0.0", true, "0.0.0.1", 4294967294ULL},
      {"10.1.2.3/255.255.255.255", true, "10.1.2.3", 1},
      {"10.0.0.0/024", true, "10.0.0.1", 254},
      {"\xc2\xa0" "10.0.0.9\xe3\x80\x80", true, "10.0.0.9", 1},  // Unicode white space around
      {"192.168.01.0/24", false, "", 0},
      {"192.168.1.0/33", false, "", 0},
      {"192.168.1.0 /24", false, "", 0},
      {"192.168.1.0/ 24", false, "", 0},
      {"", false, "", 0},
      {"   ", false, "", 0},
      {"192.168.1.256", false, "", 0},
      {"192.168.1", false, "", 0},
      {"192.168.1.0/", false, "", 0},
      {"192.168.1.0/24/24", false, "", 0},
      {"192.168.1.0/255.0.255.0", false, "", 0},
      {"fe80::/64", false, "", 0},
      {"::1", false, "", 0},
      {"1.2.3.4.5", false, "", 0},
      {"+1.2.3.4", false, "", 0},
      {"1.2.3.4/-1", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_range(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(platform::format_ipv4(r->first), c.first);
    EXPECT_EQ(r->count, c.count);
  }
}

struct RangeFormCase {
  const char* text;
  const char* key;  // "" when refused
  std::vector<std::pair<const char*, uint64_t>> spans;
};

TEST(Range, StartEndRangesAndListsAreTheUnionOfTheirParts) {
  const RangeFormCase cases[] = {
      {"10.77.0.1-50", "10.77.0.1-50", {{"10.77.0.1", 50}}},
      {" 10.77.0.1 - 50 ", "10.77.0.1-50", {{"10.77.0.1", 50}}},
      {"10.77.0.1-10.77.0.50", "10.77.0.1-10.77.0.50", {{"10.77.0.1", 50}}},
      {"10.77.0.250-10.77.1.5", "10.77.0.250-10.77.1.5", {{"10.77.0.250", 12}}},
      {"10.77.0.9-9", "10.77.0.9-9", {{"10.77.0.9", 1}}},
      {"10.77.0.0-255", "10.77.0.0-255", {{"10.77.0.0", 256}}},
      {"0.0.0.0-255.255.255.255", "0.0.0.0-255.255.255.255", {{"0.0.0.0", uint64_t{1} << 32}}},
      {"10.77.0.0/24, 10.77.1.0/24", "10.77.0.0/24, 10.77.1.0/24", {{"10.77.0.1", 254}, {"10.77.1.1", 254}}},
      {"10.77.1.0/24,10.77.0.5", "10.77.1.0/24, 10.77.0.5", {{"10.77.0.5", 1}, {"10.77.1.1", 254}}},
      // Overlapping and touching parts are swept once.
      {"10.0.0.1-10, 10.0.0.5-20, 10.0.0.21", "10.0.0.1-10, 10.0.0.5-20, 10.0.0.21", {{"10.0.0.1", 21}}},
      {"10.0.0.0/24 ,10.0.0.7", "10.0.0.0/24, 10.0.0.7", {{"10.0.0.1", 254}}},
      {"10.0.0.0/30, 10.0.0.77/30", "10.0.0.0/30, 10.0.0.77/30", {{"10.0.0.1", 2}, {"10.0.0.77", 2}}},
      {"10.77.0.50-1", "", {}},            // end before start
      {"10.77.0.1-256", "", {}},
      {"10.77.0.1-050", "", {}},           // leading zero
      {"10.77.0.1-", "", {}},
      {"-10.77.0.1", "", {}},
      {"10.77.0.1-5-9", "", {}},
      {"10.77.0.1-0.5", "", {}},           // neither an octet nor an address
      {"10.77.0.0/24-50", "", {}},
      {"10.77.0.1-10.77.0.0", "", {}},
      {"10.77.0.0/24,", "", {}},           // empty part
      {",10.77.0.0/24", "", {}},
      {"10.77.0.0/24,,10.77.1.0/24", "", {}},
      {"10.77.0.0/24, 10.77.1.0 /24", "", {}},
      {"10.77.0.0/24; 10.77.1.0/24", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_range(c.text);
    ASSERT_EQ(r.has_value(), *c.key != '\0');
    if (!r) continue;
    EXPECT_EQ(r->key, c.key);
    std::vector<Span> want;
    uint64_t total = 0;
    for (const auto& [first, count] : c.spans) {
      want.push_back({*platform::parse_ipv4(first), count});
      total += count;
    }
    EXPECT_EQ(r->spans, want);
    EXPECT_EQ(r->count, total);
    EXPECT_EQ(r->first, want.front().first);
    // Every index names a swept address, in ascending order, and nothing else is swept.
    EXPECT_EQ(r->at(0), r->first);
    EXPECT_EQ(r->last(), want.back().first + (want.back().count - 1));
    for (const Span& s : want) {
      EXPECT_TRUE(r->contains(s.first));
      EXPECT_TRUE(r->contains(static_cast<uint32_t>(s.first + s.count - 1)));
      if (s.first > 0) {
        EXPECT_FALSE(r->contains(s.first - 1));
      }
    }
  }
  // A lone network keeps its text as typed, and is a network.
  const auto net = parse_range(" 192.168.1.77/24 ");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->key, "192.168.1.77/24");
  EXPECT_EQ(net->network_text(), "192.168.1.0/24");
  EXPECT_EQ(net->spans, (std::vector<Span>{{*platform::parse_ipv4("192.168.1.1"), 254}}));
}

TEST(Range, ARangeCoversAnotherWhenItSweepsEveryAddressOfIt) {
  const auto net = *parse_range("10.77.0.0/24");
  const auto lists = *parse_range("10.77.0.0/25, 10.77.0.200-210");
  EXPECT_TRUE(net.covers(*parse_range("10.77.0.20")));
  EXPECT_TRUE(net.covers(*parse_range("10.77.0.64/26")));
  EXPECT_TRUE(net.covers(*parse_range("10.77.0.1-254")));
  EXPECT_TRUE(net.covers(lists));
  EXPECT_FALSE(net.covers(*parse_range("10.77.0.0-254")));  // the network address is not swept
  EXPECT_FALSE(net.covers(*parse_range("10.77.0.0/23")));
  EXPECT_FALSE(net.covers(*parse_range("10.77.1.5")));
  EXPECT_TRUE(lists.covers(*parse_range("10.77.0.205")));
  EXPECT_FALSE(lists.covers(*parse_range("10.77.0.150")));
  EXPECT_FALSE(lists.covers(*parse_range("10.77.0.100-10.77.0.205")));
}

TEST(Range, LastAddressAndNetworkText) {
  const auto r = parse_range("192.168.1.77/24");
  ASSERT_TRUE(r);
  EXPECT_EQ(platform::format_ipv4(r->at(r->count - 1)), "192.168.1.254");
  EXPECT_EQ(r->network_text(), "192.168.1.0/24");
  const auto all = parse_range("0.0.0.0/0");
  ASSERT_TRUE(all);
  EXPECT_EQ(platform::format_ipv4(all->at(all->count - 1)), "255.255.255.254");
}

}  // namespace
}  // namespace corvana::netcore
