#include <gtest/gtest.h>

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
