// The classifier's data files and the network tables read with them: the
// evidence rules (rules.tsv), the vendor aliases (vendor-aliases.tsv) and
// the port labels (port-labels.tsv), tab-separated texts in the folder
// "web/data" of the resource folder, each described in its own header lines.
//
// The parsers are pure and take the file's name only to name it in their
// errors. cross_check holds the tables against each other and against the
// tables in code: every vendor a rule names is one the built-in prefix table
// or the aliases produce, every rule's type is one of RULE_TYPES, every port
// the scan tries has a label. load_data_tables reads, checks and installs
// the three at start (before any other thread runs); a missing, unreadable or
// broken file, or a failed check, throws DataFileError naming the file and
// the line, and nothing is installed.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::classify {

class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One condition of a rule's test.
struct Condition {
  enum class Kind { kVendor, kInfo, kInfoOrHost, kNotInfo, kPort, kPorts, kNotPorts, kOnlyPorts, kNoVotes };
  Kind kind = Kind::kVendor;
  std::vector<std::string> words;  // vendor names or info literals
  std::vector<int> ports;
};

// One evidence rule: it votes when all conditions of one alternative hold.
struct DataRule {
  std::string code;
  std::string type;
  int weight = 0;
  std::vector<std::vector<Condition>> alternatives;
  std::string evidence;  // Croatian template ({vendor}), or "@name" for a line made in code
  int line = 0;          // in its file, for the cross-check's messages
};

struct DataTables {
  std::vector<DataRule> rules;
  std::map<std::string, std::string, std::less<>> vendor_aliases;
  std::map<uint16_t, std::string> port_labels;
};

inline constexpr const char* kRulesFile = "rules.tsv";
inline constexpr const char* kVendorAliasesFile = "vendor-aliases.tsv";
inline constexpr const char* kPortLabelsFile = "port-labels.tsv";

std::vector<DataRule> parse_rules(std::string_view text, const std::string& file);
std::map<std::string, std::string, std::less<>> parse_vendor_aliases(std::string_view text, const std::string& file);
std::map<uint16_t, std::string> parse_port_labels(std::string_view text, const std::string& file);

// The problems found, one sentence each naming the file and line; empty
// when the tables agree.
std::vector<std::string> cross_check(const DataTables& tables);

// The three files of the folder, parsed (not checked).
DataTables read_data_tables(const std::string& dir);

// Installs the tables: the rules here, the aliases and labels in netcore,
// the rules' evidence lines among the coded texts.
void install_data_tables(const DataTables& tables);

// read_data_tables, cross_check (its first problem thrown), install.
void load_data_tables(const std::string& dir);

// The installed rules; throws std::logic_error before install_data_tables.
const std::vector<DataRule>& installed_rules();

}  // namespace corvana::classify
