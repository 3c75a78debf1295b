// Names beyond reverse DNS in a whole scan of a namespaced LAN with real
// peers: Samba's nmbd answers NetBIOS node status, avahi-daemon answers
// reverse mDNS, dnsmasq answers the PTR of one host. Without the extra names
// (the option off, or `corvana scan --dns-names-only`) no datagram reaches
// any host's port 137 or 5353, counted by nftables in each host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "discovery/host_names.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "scanengine/engine.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::find;
using testing_support::wait_end;

bool has_name(const DeviceRecord& r, const std::string& source, const std::string& name) {
  for (const HostName& n : r.names)
    if (n.source == source && n.name == name) return true;
  return false;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

class NamesLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANA_DATA_DIR", lab.tmpdir().c_str(), 1);
    lab.serve_dns({{lab.addr(32), "named-host.lab"}});
    // A registry prefix that the built-in table lacks (Google's F4:F5:D8).
    samba = &lab.add_host(lab.addr(30), "F4:F5:D8:00:00:30");
    printer = &lab.add_host(lab.addr(31), "02:00:00:00:00:31");
    named = &lab.add_host(lab.addr(32), "02:00:00:00:00:32");
    lab::start_nmbd(lab, *samba, "LABFILES", "LABGROUP");
    lab::start_avahi(lab, *printer, "lab-printer");
    lab::start_avahi(lab, *named, "avahi-name");
    // avahi answers once it has probed its name; wait for that by asking.
    for (const lab::Host* h : {printer, named}) {
      bool ready = false;
      for (int i = 0; i < 100 && !ready; ++i) {
        ready = !discovery::ask_host_names(h->ip, 0.2).mdns.empty();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_TRUE(ready) << "avahi-daemon on " << h->ip << " never answered reverse mDNS";
    }
    reset_counters();
  }

  // Counts the datagrams that reach the host's own address on 137 and 5353.
  void count_name_queries(const lab::Host& h) {
    ASSERT_EQ(lab.exec(h, "nft add table ip cnt && "
                          "nft 'add chain ip cnt in { type filter hook input priority -10; }' && "
                          "nft add rule ip cnt in ip daddr " + h.ip + " udp dport 137 counter && "
                          "nft add rule ip cnt in ip daddr " + h.ip + " udp dport 5353 counter"),
              0);
  }
  // Packets counted on the host for port 137 plus port 5353.
  int64_t counted(const lab::Host& h) {
    const std::string out = lab::exec_output(lab, h, "nft list chain ip cnt in");
    int64_t total = 0;
    for (size_t at = out.find("packets "); at != std::string::npos; at = out.find("packets ", at + 1))
      total += std::strtoll(out.c_str() + at + 8, nullptr, 10);
    return total;
  }
  // Fresh counters on every host: the table is made anew (rule counters
  // cannot be reset by this nft).
  void reset_counters() {
    for (const lab::Host* h : {samba, printer, named}) {
      lab.exec(*h, "nft delete table ip cnt 2>/dev/null");
      count_name_queries(*h);
    }
  }

  lab::TestLab lab;
  lab::Host *samba = nullptr, *printer = nullptr, *named = nullptr;
};

TEST_F(NamesLab, ScanShowsNetbiosAndMdnsNamesAndKeepsDnsName) {
  ScanEngine e;
  ASSERT_TRUE(e.start(lab.subnet(), Json::object({{"cameras", false}, {"mikrotik", false}, {"snmp", false}}))["ok"]);
  const ScanState s = wait_end(e, 120);
  ASSERT_FALSE(s.running);

  const DeviceRecord* nb = find(s, samba->ip);
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(nb->hostname, "LABFILES");
  EXPECT_TRUE(has_name(*nb, "netbios", "LABFILES"));
  EXPECT_TRUE(has_name(*nb, "workgroup", "LABGROUP"));
  EXPECT_FALSE(has_name(*nb, "mdns", ""));
  EXPECT_TRUE(has_line(nb->evidence, "Izvor naziva: NetBIOS")) << testing::PrintToString(nb->evidence);
  EXPECT_EQ(nb->mac, "F4:F5:D8:00:00:30");  // Samba's zero MAC never replaces the neighbour table's
  EXPECT_EQ(nb->vendor, "");
  EXPECT_EQ(nb->vendor_registry, "Google, Inc.");

  const DeviceRecord* pr = find(s, printer->ip);
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(pr->hostname, "lab-printer.local");
  EXPECT_TRUE(has_name(*pr, "mdns", "lab-printer.local"));
  EXPECT_TRUE(has_line(pr->evidence, "Izvor naziva: mDNS")) << testing::PrintToString(pr->evidence);

  const DeviceRecord* dn = find(s, named->ip);
  ASSERT_NE(dn, nullptr);
  EXPECT_EQ(dn->hostname, "named-host.lab");
  ASSERT_EQ(dn->names.size(), 2u);
  EXPECT_EQ(dn->names[0], (HostName{"dns", "named-host.lab"}));
  EXPECT_EQ(dn->names[1], (HostName{"mdns", "avahi-name.local"}));
  for (const auto& line : dn->evidence) EXPECT_EQ(line.find("Izvor naziva"), std::string::npos) << line;

  // One question each way per live host.
  for (const lab::Host* h : {samba, printer, named}) EXPECT_EQ(counted(*h), 2) << h->ip;
}

TEST_F(NamesLab, DnsNamesOnlySendsNoNameQueries) {
  ScanEngine e;
  ASSERT_TRUE(e.start(lab.subnet(), Json::object({{"extra_names", false}, {"snmp", false}}))["ok"]);
  const ScanState s = wait_end(e, 120);
  ASSERT_FALSE(s.running);
  const DeviceRecord* nb = find(s, samba->ip);
  const DeviceRecord* pr = find(s, printer->ip);
  const DeviceRecord* dn = find(s, named->ip);
  ASSERT_TRUE(nb && pr && dn);
  EXPECT_EQ(nb->hostname, "");
  EXPECT_EQ(pr->hostname, "");
  EXPECT_EQ(dn->hostname, "named-host.lab");
  EXPECT_EQ(dn->names, (std::vector<HostName>{{"dns", "named-host.lab"}}));
  for (const lab::Host* h : {samba, printer, named}) EXPECT_EQ(counted(*h), 0) << h->ip;

  // The command line's switch, through the program itself.
  const auto r = testing_support::run({testing_support::binary_path(), "scan", "--dns-names-only", "--no-snmp",
                                       "--json", lab.subnet()},
                                      {{"CORVANA_DATA_DIR", lab.tmpdir()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  int found = 0;
  for (const auto& d : j["devices"]) {
    if (d["ip"] == samba->ip || d["ip"] == printer->ip) {
      ++found;
      EXPECT_EQ(d["hostname"], "") << d.dump();
    }
  }
  EXPECT_EQ(found, 2);
  for (const lab::Host* h : {samba, printer, named}) EXPECT_EQ(counted(*h), 0) << h->ip;
}

}  // namespace
}  // namespace corvana::scanengine
