/*
 * Checks the shipped data tables behind classification and port labels: they must read cleanly,
 * agree with one another through cross_check and keep their pinned row counts. Single edits to the
 * shipped text, made by replaced on what file_text reads, show that cross_check names exactly one
 * disagreement and that each parser throws DataFileError naming file and line. Outside Windows, a
 * copy of the program beside a damaged data directory must refuse to start. The registry tests tie
 * MAC prefixes to vendor words: registry names must become the rules' words, while a prefix in the
 * built-in table keeps that table's vendor.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classify/classify.hpp"
#include "classify/data_tables.hpp"
#include "netcore/loaded_tables.hpp"
#include "netcore/oui.hpp"
#include "netcore/vendor_registry.hpp"
#ifndef _WIN32
#include "support/paths.hpp"
#include "support/run.hpp"
#endif

namespace corvana::classify {
namespace {

#ifdef _WIN32
// The Windows build reads the same directory through drive Z:, which Wine maps to the Unix root.
const std::string kDir = std::string("Z:") + CORVANA_DATA_DIR;
#else
const std::string kDir = CORVANA_DATA_DIR;
#endif

// Binary mode keeps line ends exactly as shipped, and the edits below search for tab- and
// newline-bound text.
std::string file_text(const std::string& name) {
  std::ifstream in(kDir + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the first match is replaced. If the text is absent, the failure is recorded against the
// search string and the text comes back unchanged, so a reworded data file shows up here instead
// of as a puzzling later mismatch.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// An empty problem list means the tables agree; comparing against an empty vector prints every
// problem on failure.
TEST(DataFiles, ShippedTablesAgree) {
  const DataTables tables = read_data_tables(kDir);
  EXPECT_EQ(cross_check(tables), std::vector<std::string>{});
  // Adding a rule or a port label to the shipped files means updating these counts.
  EXPECT_EQ(tables.rules.size(), 37u);
  EXPECT_EQ(tables.port_labels.size(), 37u);
  EXPECT_EQ(tables.port_labels.at(8000), "Hik-HTTP");
}

// Each row breaks the shipped tables in one way that the cross-check must name.
TEST(DataFiles, CrossCheckNamesWhatDoesNotAgree) {
  // file picks the table to re-parse; from and to are one edit of that file's shipped text;
  // problem is a substring the single reported problem must contain.
  struct Case {
    const char* name;
    const char* file;
    const char* from;
    const char* to;
    const char* problem;
  };
  // Worked row: deleting the line for port 8123 from the labels leaves a port that is scanned but
  // has no label, and that is the only problem. Deleting an alias line likewise leaves a vendor
  // word that the rules name but nothing produces.
  const Case cases[] = {
      {"a rule names a vendor nothing produces", kRulesFile, "vendor=Hikvision,Dahua,Reolink,",
       "vendor=Hikvision,Dahua,Reolnk,", "the vendor 'Reolnk' is named by neither"},
      {"an alias is gone, so its rule is dead", kVendorAliasesFile, "Amcrest Technologies\tAmcrest\n", "",
       "the vendor 'Amcrest' is named by neither"},
      {"a rule's type is not a device type", kRulesFile, "rule.sonos\tMedia Device", "rule.sonos\tMedia Devices",
       "the type 'Media Devices' is not a device type"},
      {"a scanned port without a label", kPortLabelsFile, "8123\tHomeAssistant\n", "",
       "the scanned port 8123 has no label"},
      {"an evidence line made by no code", kRulesFile, "\t@ssh\n", "\t@telnet\n", "is not a line the rules can make"},
      {"a placeholder the rules cannot fill", kRulesFile, "Sonos zvucnik", "Sonos {model}", "is not a line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh tables for every row, so edits never pile up.
    DataTables tables = read_data_tables(kDir);
    const std::string text = replaced(file_text(c.file), c.from, c.to);
    // Only the edited table is replaced and the other two stay as shipped, which keeps the
    // disagreement to the one edit.
    if (std::string(c.file) == kRulesFile) tables.rules = parse_rules(text, c.file);
    if (std::string(c.file) == kVendorAliasesFile) tables.vendor_aliases = parse_vendor_aliases(text, c.file);
    if (std::string(c.file) == kPortLabelsFile) tables.port_labels = parse_port_labels(text, c.file);
    const std::vector<std::string> problems = cross_check(tables);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

TEST(DataFiles, BrokenFilesAreErrorsNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* message;
  };
  const std::string rules = file_text(kRulesFile);
  const Case cases[] = {
      {"four fields", kRulesFile, replaced(rules, "\tMikroTik MNDP odgovor", ""), "rules.tsv, line 23: 5 fields"},
      {"weight not a number", kRulesFile, replaced(rules, "\t55\tinfo=mndp", "\tfifty\tinfo=mndp"),
       "line 23: the weight 'fifty'"},
      {"unknown condition", kRulesFile, replaced(rules, "info=mndp", "inf=mndp"), "unknown condition 'inf'"},
      {"upper case literal", kRulesFile, replaced(rules, "info=mndp", "info=MNDP"), "'MNDP' is not lower case"},
      {"bad port", kRulesFile, replaced(rules, "port=8291,", "port=82x1,"), "'82x1' is not a port number"},
      {"code twice", kRulesFile, replaced(rules, "rule.mndp\t", "rule.mikrotik_vendor\t"), "given twice"},
      {"no rules", kRulesFile, "# nothing\n", "holds no rules"},
      {"alias with spaces", kVendorAliasesFile, "Axis Communications AB\t Axis\n", "line 1: a field is empty"},
      {"label port out of range", kPortLabelsFile, "70000\tX\n", "port-labels.tsv, line 1: '70000'"},
      {"label port twice", kPortLabelsFile, "22\tSSH\n22\tSSH2\n", "line 2: the port 22 is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::string name = c.file;
      if (name == kRulesFile) parse_rules(c.text, name);
      if (name == kVendorAliasesFile) parse_vendor_aliases(c.text, name);
      if (name == kPortLabelsFile) parse_port_labels(c.text, name);
      // Reached only if the parser returned; a throw of any other type escapes the catch and fails
      // the test as well.
      ADD_FAILURE() << "no error";
    } catch (const DataFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

#ifndef _WIN32
// The program refuses to start on a broken or missing data file, and says
// which one.
TEST(DataFiles, BrokenOrMissingFileStopsTheStart) {
  namespace fs = std::filesystem;
  // Each row either rewrites one data file with the five-field break or deletes it. The program
  // must exit with status 1, print nothing on standard output, and name the file by its path
  // inside the temp dir on standard error.
  struct Case {
    const char* name;
    const char* file;
    bool remove;
    const char* message;
  };
  const Case cases[] = {
      {"broken rules", kRulesFile, false, "rules.tsv, line 23"},
      {"missing labels", kPortLabelsFile, true, "port-labels.tsv cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    // The binary and the web tree are copied side by side, so the copy reads its data from
    // dir/web/data; canonical resolves the source path before the recursive copy.
    fs::copy_file(testing_support::binary_path(), dir.str() + "/corvana");
    fs::copy(fs::canonical(testing_support::source_dir() + "/web"), dir.str() + "/web", fs::copy_options::recursive);
    const std::string path = dir.str() + "/web/data/" + c.file;
    if (c.remove) {
      fs::remove(path);
    } else {
      std::ofstream(path, std::ios::binary) << replaced(file_text(c.file), "\tMikroTik MNDP odgovor", "");
    }
    // A one-address scan suffices: standard output must stay empty, so the data check comes before
    // any scan output.
    const testing_support::RunResult r = testing_support::run({dir.str() + "/corvana", "scan", "127.0.0.1/32"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot start: data file " + dir.str()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

#endif

// MACs whose prefixes the built-in table lacks: the registry's holder reaches
// the classifier as the vendor word its rules use.
TEST(RegistryVendors, RegistryNamesGiveTheRulesVendorWords) {
  // Each row is a MAC whose prefix only the system registry knows; word is what classifier_vendor
  // must make of the registry name, and type is the verdict that word gets on its own.
  struct Case {
    const char* mac;
    const char* word;
    const char* type;  // with no ports and no other evidence
  };
  const Case cases[] = {
      {"EC:71:DB:00:00:01", "Reolink", "IP Camera"},   {"6C:F1:7E:00:00:01", "Uniview", "IP Camera"},
      {"B8:A4:4F:00:00:01", "Axis", "IP Camera"},      {"9C:8E:CD:00:00:01", "Amcrest", "IP Camera"},
      {"5C:17:CF:00:00:01", "OnePlus", "Smartphone / Tablet"}, {"24:79:F3:00:00:01", "Oppo", "Smartphone / Tablet"},
      {"18:02:AE:00:00:01", "Vivo", "Smartphone / Tablet"},    {"A4:45:19:00:00:01", "Xiaomi", "Smartphone / Tablet"},
      {"1C:90:FF:00:00:01", "Tuya", "IoT Device"},     {"24:5E:BE:00:00:01", "QNAP", "NAS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    // Guards the premise: if the built-in table gained this prefix, the row would no longer test
    // the registry path.
    ASSERT_EQ(netcore::oui_lookup(c.mac), "");
    const std::string registry = netcore::registry_lookup(c.mac);
    // Requires the system registry; without it the row stops here with this message.
    ASSERT_NE(registry, "") << "the system's IEEE registry (ieee-data) names this prefix";
    const std::string vendor = netcore::classifier_vendor("", registry);
    EXPECT_EQ(vendor, c.word) << registry;
    const Verdict v = classify({vendor, {}, "", ""});
    EXPECT_EQ(v.type, c.type);
    // PrintToString renders every evidence line into one string, so the word may appear in any of
    // them.
    EXPECT_NE(::testing::PrintToString(v.evidence).find(c.word), std::string::npos)
        << ::testing::PrintToString(v.evidence);
  }
}

// A device the built-in table names keeps that table's vendor, whatever the
// registry says, and so its verdict.
TEST(RegistryVendors, BuiltInTableVendorsKeepTheirVerdicts) {
  struct Case {
    const char* mac;
    std::vector<int> ports;
    Verdict expect;
  };
  const Case cases[] = {
      {"00:0C:42:00:00:01", {8291}, {"MikroTik / Router", 85, {"MAC vendor: MikroTik", "Winbox/API port (8291/8728)"}}},
      {"44:19:B6:00:00:01", {}, {"IP Camera", 45, {"MAC vendor: Hikvision"}}},
      {"F0:18:98:00:00:01", {}, {"Smartphone / Tablet", 25, {"Mobilni vendor (Apple), malo portova"}}},
      {"00:11:32:00:00:01", {5000}, {"NAS", 50, {"MAC vendor: Synology"}}},
      {"F0:9F:C2:00:00:01", {}, {"Wi-Fi Access Point", 40, {"MAC vendor: Ubiquiti"}}},
      {"EC:FA:BC:00:00:01", {80}, {"IoT Device", 35, {"IoT vendor: Espressif/IoT"}}},
      {"A4:77:33:00:00:01", {}, {"Unknown", 0, {"MAC vendor: Google Nest"}}},
      {"B8:27:EB:00:00:01", {22}, {"Linux / Unix", 30, {"SSH", "MAC vendor: Raspberry Pi"}}},
      {"00:1E:8F:00:00:01", {9100}, {"Printer", 45, {"Port 9100 (RAW print)", "MAC vendor: Canon"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    const std::string table = netcore::oui_lookup(c.mac);
    ASSERT_NE(table, "");
    // The table's vendor wins over whatever the registry returns for the same MAC.
    EXPECT_EQ(netcore::classifier_vendor(table, netcore::registry_lookup(c.mac)), table);
    EXPECT_EQ(classify({netcore::classifier_vendor(table, ""), c.ports, "", ""}), c.expect);
  }
  // Every prefix of the table: its own vendor, never the registry's word.
  for (const auto& [prefix, vendor] : netcore::OUI())
    EXPECT_EQ(netcore::classifier_vendor(vendor, netcore::registry_lookup(prefix + ":00:00:01")), vendor) << prefix;
}

}  // namespace
}  // namespace corvana::classify
