// The range proposed by default, read by the program inside namespaces whose
// interfaces and routes each case sets up: with a default route, without one
// (a laptop on a switch with no gateway), with one and two interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::netcore {
namespace {

struct RangeCase {
  const char* name;
  // Shell commands run inside the case's namespace; "ns" is its name.
  std::vector<std::string> setup;
  const char* expected;
};

// A veth pair inside the namespace, both ends up, the first end with the address.
std::string link(const std::string& dev, const std::string& cidr, bool up = true) {
  std::string cmd = "ip link add " + dev + " type veth peer name " + dev + "p && ip link set " + dev +
                    "p up && ip addr add " + cidr + " dev " + dev;
  if (up) cmd += " && ip link set " + dev + " up";
  return cmd;
}

TEST(DefaultRangeLab, InterfaceOfTheDefaultRouteOrFirstUpInterfaceOrLoopback) {
  const std::vector<RangeCase> cases = {
      {"only loopback", {}, "127.0.0.0/24"},
      {"one interface, no default route", {link("cv0", "10.88.5.7/24")}, "10.88.5.0/24"},
      {"two interfaces, no default route: the first",
       {link("cv0", "10.88.5.7/24"), link("cv1", "10.88.6.9/24")},
       "10.88.5.0/24"},
      {"first interface down: the next one up",
       {link("cv0", "10.88.5.7/24", false), link("cv1", "10.88.6.9/24")},
       "10.88.6.0/24"},
      {"default route through the second interface",
       {link("cv0", "10.88.5.7/24"), link("cv1", "10.88.6.9/24"),
        "ip route add default via 10.88.6.254 dev cv1"},
       "10.88.6.0/24"},
      {"a narrower network keeps its prefix", {link("cv0", "10.88.5.70/26")}, "10.88.5.64/26"},
      {"a wider network gives the /24 around the address", {link("cv0", "172.20.30.40/16")},
       "172.20.30.0/24"},
      {"a default route on a wide network", {link("cv0", "172.20.30.40/12"),
        "ip route add default via 172.20.0.1 dev cv0"},
       "172.20.30.0/24"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ns = "cvdr" + std::to_string(n++);
    ASSERT_EQ(testing_support::run({"ip", "netns", "add", ns}).status, 0);
    testing_support::run({"ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"});
    for (const auto& cmd : c.setup) {
      const auto r = testing_support::run({"ip", "netns", "exec", ns, "sh", "-c", cmd});
      ASSERT_EQ(r.status, 0) << cmd << ": " << r.err;
    }
    const auto r = testing_support::run(
        {"ip", "netns", "exec", ns, testing_support::binary_path(), "default-range"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.expected) + "\n");
    testing_support::run({"ip", "netns", "del", ns});
  }
}

}  // namespace
}  // namespace corvana::netcore
