// The IEEE registry fallback: the CSV parser's table, longest-prefix lookup
// over fixture files (an MA-S and an MA-M block inside an MA-L block), the
// real ieee-data files for known prefixes, and the private-address test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netcore/oui.hpp"
#include "netcore/vendor_registry.hpp"
#include "support/paths.hpp"

namespace corvana::netcore {
namespace {

std::string fixture(const std::string& file) { return testing_support::test_dir() + "/netcore/ieee/" + file; }

VendorRegistry fixture_registry() {
  VendorRegistry r;
  for (const char* f : {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"}) EXPECT_TRUE(r.add_file(fixture(f))) << f;
  r.seal();
  return r;
}

TEST(VendorRegistry, CsvRowsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<RegistryRow> rows;
  };
  const std::vector<Case> cases = {
      {"header only", "Registry,Assignment,Organization Name,Organization Address\n", {}},
      {"ma-l", "MA-L,F4F5D8,Google,addr\n", {{0xF4F5D8, 24, "Google"}}},
      {"lower-case digits", "MA-L,f4f5d8,Google,addr", {{0xF4F5D8, 24, "Google"}}},
      {"quoted comma", "MA-L,F4F5D8,\"Google, Inc.\",\"a, b\"\n", {{0xF4F5D8, 24, "Google, Inc."}}},
      {"doubled quote", "MA-S,70B3D5719,\"A \"\"B\"\" C\",x\n", {{0x70B3D5719, 36, "A \"B\" C"}}},
      {"ma-m", "MA-M,208593B,IOG Products LLC,x\r\n", {{0x208593B, 28, "IOG Products LLC"}}},
      {"iab", "IAB,0050C27D5,DEUTA-WERKE GmbH,x\n", {{0x0050C27D5, 36, "DEUTA-WERKE GmbH"}}},
      {"digits do not fit the registry", "MA-L,208593B,X,x\nMA-M,F4F5D8,Y,x\nMA-S,F4F5D8,Z,x\n", {}},
      {"not hex", "MA-L,F4F5DG,X,x\n", {}},
      {"unknown registry", "CID,F4F5D8,X,x\n", {}},
      {"no name field", "MA-L,F4F5D8\n", {}},
      {"empty name", "MA-L,F4F5D8,  ,x\n", {}},
      {"private holder", "MA-M,741AE09,Private,\n", {}},
      {"control bytes dropped", std::string("MA-L,F4F5D8,Go\x01og\x1bl\x7f" "e,x\n"), {{0xF4F5D8, 24, "Google"}}},
      {"line over 4 KiB skipped", "MA-L,F4F5D8,X," + std::string(5000, 'a') + "\nMA-L,B827EB,Pi,x\n",
       {{0xB827EB, 24, "Pi"}}},
      {"unterminated quote", "MA-L,F4F5D8,\"Open quote,x\nMA-L,B827EB,Pi,x", {{0xF4F5D8, 24, "Open quote,x"}, {0xB827EB, 24, "Pi"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_registry_csv(c.text), c.rows) << c.name;
}

TEST(VendorRegistry, NamesAreCutAtACharacterBoundary) {
  const std::string name = std::string(79, 'a') + "\xc5\xa1" + "tail";  // a two-byte letter across byte 80
  const auto rows = parse_registry_csv("MA-L,F4F5D8," + name + ",x\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, std::string(79, 'a'));
}

TEST(VendorRegistry, LongestPrefixWinsInFixtureFiles) {
  const VendorRegistry r = fixture_registry();
  struct Case {
    const char* mac;
    const char* vendor;
  };
  const Case cases[] = {
      {"AA:BB:CC:DE:F0:01", "Small \"Quoted\" Holder"},  // MA-S inside the MA-M inside the MA-L block
      {"AA:BB:CC:DE:E0:01", "Medium Holder"},           // same MA-M, other MA-S
      {"aa-bb-cc-d0-00-00", "Medium Holder"},
      {"AA:BB:CC:12:30:00", "Iab Holder"},              // IAB inside the MA-L block
      {"AA:BB:CC:E0:00:01", "Block Holder, Inc."},      // MA-M "Private" is skipped: the block holder
      {"AA:BB:CC:00:00:01", "Block Holder, Inc."},
      {"00:11:22:33:44:55", "First Name"},              // a prefix given twice keeps its first name
      {"F4:F5:D8:00:00:00", "Fixture Google"},
      {"0A:0B:0C:00:00:00", ""},                        // row without a name
      {"0A:0B:0D:00:00:00", ""},                        // unknown registry
      {"AA:BB:CD:00:00:00", ""},
      {"AABBCCDDEEFF", ""},
      {"AA:BB:CC:DE:F0", ""},
      {"AA:BB-CC:DE:F0:01", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(r.lookup(c.mac), c.vendor) << c.mac;
}

TEST(VendorRegistry, MissingOrOversizedFileAddsNothing) {
  VendorRegistry r;
  EXPECT_FALSE(r.add_file(fixture("no-such-file.csv")));
  EXPECT_FALSE(r.add_file(testing_support::test_dir()));  // a folder is no file
  const std::string dir = testing_support::build_dir() + "/test-output/vendor-registry";
  std::filesystem::create_directories(dir);
  const std::string big = dir + "/big.csv";
  {
    std::ofstream out(big, std::ios::binary);
    out << "MA-L,F4F5D8,Too Big,x\n";
  }
  std::filesystem::resize_file(big, (16u << 20) + 1);  // sparse: over the 16 MiB limit
  EXPECT_FALSE(r.add_file(big));
  r.seal();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.lookup("F4:F5:D8:00:00:00"), "");
}

// The file is read in blocks; rows cut by a block's end, lines longer than a
// block and lines just at the length limit must come out as the parser reads
// the whole text.
TEST(VendorRegistry, FileReadInBlocksGivesTheRowsOfTheWholeText) {
  std::string text = "Registry,Assignment,Organization Name,Organization Address\n";
  std::vector<std::string> macs, ghosts;
  char row[64];
  auto add_row = [&](unsigned i, const std::string& tail, const char* eol) {
    std::snprintf(row, sizeof row, "MA-L,%06X,Holder %u,", 0x100000 + i, i);
    text += row + tail + eol;
    std::snprintf(row, sizeof row, "%02X:%02X:%02X:00:00:01", (0x100000 + i) >> 16, (0x100000 + i) >> 8 & 0xff, (0x100000 + i) & 0xff);
    macs.push_back(row);
  };
  auto padded_to = [&](unsigned i, size_t line_len) {  // a row whose line (without "\n") has line_len bytes
    std::snprintf(row, sizeof row, "MA-L,%06X,Holder %u,", 0x100000 + i, i);
    return std::string(line_len - std::strlen(row), 'p');
  };
  for (unsigned i = 0; i < 4000; ++i) {
    if (i == 700) add_row(i, padded_to(i, 4096), "\n");            // at the limit: kept
    else if (i == 701) add_row(i, padded_to(i, 4097), "\n");       // one over: skipped
    else if (i == 1500) add_row(i, padded_to(i, 5000), "\n");      // over the limit, across a block end
    else if (i == 2500) add_row(i, padded_to(i, 200000), "\n");    // longer than a block
    else if (i % 97 == 0) {
      // Over the limit, with a ghost row in its last fields after white space:
      // a reader that lost the line's start would read the ghost.
      std::snprintf(row, sizeof row, "MA-L,%06X,Ghost,x", 0xA00000 + i);
      add_row(i, std::string(4100 + i * 37 % 9000, ' ') + row, "\n");
      std::snprintf(row, sizeof row, "A0:%02X:%02X:00:00:01", i >> 8 & 0xff, i & 0xff);
      ghosts.push_back(row);
    }
    else if (i == 2501) add_row(i, padded_to(i, 4096), "\r\n");  // the "\r" counts: one over
    else add_row(i, std::string(i * 7919 % 290, 'a'), i % 3 ? "\n" : "\r\n");
  }
  text.resize(text.size() - 1);  // the last line without its newline
  const std::string dir = testing_support::build_dir() + "/test-output/vendor-registry";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/blocks.csv";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  ASSERT_GT(text.size(), 8u * 64 * 1024);  // many blocks
  VendorRegistry from_file;
  ASSERT_TRUE(from_file.add_file(path));
  from_file.seal();
  VendorRegistry from_text;
  from_text.add(parse_registry_csv(text));
  from_text.seal();
  EXPECT_EQ(from_file.size(), from_text.size());
  EXPECT_EQ(from_text.size(), 4000u - 4u - ghosts.size());
  for (const std::string& mac : macs) EXPECT_EQ(from_file.lookup(mac), from_text.lookup(mac)) << mac;
  for (const std::string& mac : ghosts) EXPECT_EQ(from_file.lookup(mac), "") << mac;
  EXPECT_EQ(from_file.lookup(macs[700]), "Holder 700");
  EXPECT_EQ(from_file.lookup(macs[701]), "");
  EXPECT_EQ(from_file.lookup(macs[1500]), "");
  EXPECT_EQ(from_file.lookup(macs[2500]), "");
  EXPECT_EQ(from_file.lookup(macs[2501]), "");
  EXPECT_EQ(from_file.lookup(macs[2502]), "Holder 2502");
  EXPECT_EQ(from_file.lookup(macs.back()), "Holder 3999");
}

TEST(VendorRegistry, RealIeeeDataKnownPrefixes) {
  struct stat st{};
  ASSERT_EQ(::stat((ieee_data_dir() + "/oui.csv").c_str(), &st), 0)
      << "Debian's ieee-data package is a test dependency (scripts/install-deps.sh)";
  const VendorRegistry& r = system_registry();
  EXPECT_GT(r.size(), 40000u);
  struct Case {
    const char* mac;
    const char* vendor;
  };
  const Case cases[] = {
      {"F4:F5:D8:12:34:56", "Google, Inc."},             // MA-L, not in the built-in table
      {"B8:27:EB:00:00:01", "Raspberry Pi Foundation"},  // MA-L
      {"20:85:93:B1:23:45", "IOG Products LLC"},         // MA-M 20:85:93:B
      {"70:B3:D5:71:90:01", "2M Technology"},            // MA-S 70:B3:D5:71:9
      {"00:50:C2:7D:50:01", "DEUTA-WERKE GmbH"},         // IAB 00:50:C2:7D:5
      {"20:85:93:F0:00:01", "IEEE Registration Authority"},  // no MA-M 20:85:93:F: the block
  };
  for (const Case& c : cases) EXPECT_EQ(registry_lookup(c.mac), c.vendor) << c.mac;
  // The built-in table keeps its own names; the registry is only behind it.
  EXPECT_EQ(oui_lookup("B8:27:EB:00:00:01"), "Raspberry Pi");
}

TEST(VendorRegistry, PrivateMacTable) {
  struct Case {
    const char* mac;
    bool is_private;
  };
  const Case cases[] = {
      {"02:00:00:00:00:01", true},   // locally administered, unicast
      {"DA:A1:19:00:00:01", true},   // x2/x6/xA/xE in the first byte
      {"76:12:34:56:78:9A", true},
      {"ae-12-34-56-78-9a", true},
      {"B8:27:EB:00:00:01", false},  // globally unique
      {"F4:F5:D8:00:00:01", false},
      {"00:00:00:00:00:00", false},
      {"03:00:00:00:00:01", false},  // multicast with the local bit
      {"01:00:5E:00:00:FB", false},  // multicast
      {"FF:FF:FF:FF:FF:FF", false},  // broadcast
      {"02:00:00:00:00", false},
      {"0200.0000.0001", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_private_mac(c.mac), c.is_private) << c.mac;
}

}  // namespace
}  // namespace corvana::netcore
