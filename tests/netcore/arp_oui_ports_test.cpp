/*
 * Tests the parsers that turn Windows "arp -a" output and Linux /proc/net/arp text into an
 * ArpTable of address to upper-case, colon-separated MAC. It also checks the sizes and vendor
 * counts of the OUI vendor table and lookups in several MAC spellings, and the port tables with
 * the text ports_str builds from a port list.
 */
#include <gtest/gtest.h>

#include "netcore/arp.hpp"
#include "netcore/oui.hpp"
#include "netcore/ports.hpp"

namespace corvana::netcore {
namespace {

TEST(ArpA, ParsesWindowsOutputLaterLineWins) {
  const std::string out =
      "\r\nInterface: 10.0.0.5 --- 0xb\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  10.0.0.1              aa-bb-cc-dd-ee-01     dynamic   \r\n"
      "  10.0.0.2              00-0c-29-aa-bb-cc     dynamic   \r\n"
      "  10.0.0.1              aa-bb-cc-dd-ee-02     dynamic   \r\n"
      "  10.0.0.3              aa-bb-cc-dd-ee        dynamic   \r\n"  // 14 characters: no entry
      "  10.0.0.4              zz-bb-cc-dd-ee-ff     dynamic   \r\n"  // not hexadecimal
      "  10.0.0.255            ff-ff-ff-ff-ff-ff     static    \r\n"
      "  224.0.0.22            01-00-5e-00-00-16     static    \xff\xfe\r\n";
  const ArpTable t = parse_arp_a(out);
  const ArpTable expect = {{"10.0.0.1", "AA:BB:CC:DD:EE:02"},
                           {"10.0.0.2", "00:0C:29:AA:BB:CC"},
                           {"10.0.0.255", "FF:FF:FF:FF:FF:FF"},
                           {"224.0.0.22", "01:00:5E:00:00:16"}};
  EXPECT_EQ(t, expect);
  EXPECT_TRUE(parse_arp_a("").empty());
}

TEST(ProcNetArp, OnlyCompleteEntriesCount) {
  // Flags 0x2 and 0x6 are kept while 0x0 with an all-zero MAC is left out. A malformed line and
  // one with non-hex flags are skipped without stopping the parse.
  const std::string text =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.77.0.2        0x1         0x2         02:00:0a:4d:00:02     *        lab0\n"
      "10.77.0.9        0x1         0x0         00:00:00:00:00:00     *        lab0\n"
      "10.77.0.3        0x1         0x6         b8:27:eb:00:00:03     *        lab0\n"
      "garbage line\n"
      "10.77.0.4        0x1         zz          b8:27:eb:00:00:04     *        lab0\n";
  const ArpTable expect = {{"10.77.0.2", "02:00:0A:4D:00:02"}, {"10.77.0.3", "B8:27:EB:00:00:03"}};
  EXPECT_EQ(parse_proc_net_arp(text), expect);
}

TEST(Oui, TableAndLookup) {
  EXPECT_EQ(OUI().size(), 117u);
  size_t apple = 0, mikrotik = 0;
  for (const auto& [prefix, vendor] : OUI()) {
    EXPECT_EQ(prefix.size(), 8u);
    apple += vendor == "Apple";
    mikrotik += vendor == "MikroTik";
  }
  EXPECT_EQ(apple, 11u);
  EXPECT_EQ(mikrotik, 17u);
  EXPECT_EQ(oui_lookup(""), "");
  // Lookups accept dashes or colons in either case; a bare 12-digit MAC and a prefix not in the
  // table both give "".
  EXPECT_EQ(oui_lookup("00-0c-29-aa-bb-cc"), "VMware");
  EXPECT_EQ(oui_lookup("A4:77:33:00:00:01"), "Google Nest");
  EXPECT_EQ(oui_lookup("b8-27-eb-12-34-56"), "Raspberry Pi");
  EXPECT_EQ(oui_lookup("B8:27:EB:12:34:56"), "Raspberry Pi");
  EXPECT_EQ(oui_lookup("B827EB123456"), "");
  EXPECT_EQ(oui_lookup("52:54:00:01:02:03"), "QEMU/KVM");
  EXPECT_EQ(oui_lookup("02:00:00:00:00:01"), "");
}

TEST(Ports, TablesAndText) {
  EXPECT_EQ(DEFAULT_SCAN_PORTS.size(), 26u);
  EXPECT_EQ(COMMON_PORTS().size(), 37u);
  // Every default scan port must also have a name in COMMON_PORTS.
  for (uint16_t p : DEFAULT_SCAN_PORTS) EXPECT_TRUE(COMMON_PORTS().count(p)) << p;
  EXPECT_EQ(COMMON_PORTS().at(25), "SMTP");
  EXPECT_EQ(COMMON_PORTS().at(587), "SMTP");
  EXPECT_EQ(ports_str({}), "");
  EXPECT_EQ(ports_str({22, 80, 8291}), "22/SSH, 80/HTTP, 8291/Winbox");
  EXPECT_EQ(ports_str({1234}), "1234/?");
  // ports_str keeps the caller's order and marks an unnamed port with "?".
  EXPECT_EQ(ports_str({8080, 21}), "8080/HTTP-alt, 21/FTP");  // list order kept
}

}  // namespace
}  // namespace corvana::netcore
