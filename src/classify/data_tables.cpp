/*
 * Reads the classifier's three tab-separated data files, checks them and publishes them to the
 * rest of the program. read_data_tables loads each file with read_file and parses it with
 * parse_rules, parse_vendor_aliases or parse_port_labels, which share each_line, fields and
 * whole_number and stop at the first bad line by throwing DataFileError through fail. cross_check
 * compares the result with the built-in prefix table, RULE_TYPES and the default scan ports, and
 * install_data_tables hands aliases and labels to netcore and publishes the rules through g_rules
 * for installed_rules.
 */
#include "classify/data_tables.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "classify/classify.hpp"
#include "netcore/loaded_tables.hpp"
#include "netcore/oui.hpp"
#include "netcore/ports.hpp"
#include "util/coded_text.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::classify {
namespace {

// The lines of a data file that hold data: numbered from 1, comments (#) and
// empty lines skipped, a final CR dropped.
template <class F>
void each_line(std::string_view text, F&& take) {
  int number = 0;
  size_t pos = 0;
  // The test is <= so that a last line without a final newline is still taken; a text ending in
  // '\n' yields one more empty line, which is skipped.
  while (pos <= text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Skipped lines are counted too, so "a\n#c\nb" hands over (1, "a") and (3, "b") and errors
    // name the line an editor shows.
    ++number;
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    take(number, line);
  }
}

// Always gives at least one piece: "" gives {""} and "a,,b" gives {"a", "", "b"}, leaving empty
// pieces for the callers to refuse.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
  throw DataFileError("data file " + file + ", line " + std::to_string(line) + ": " + why);
}

std::vector<std::string> fields(const std::string& file, int line, std::string_view text, size_t count) {
  std::vector<std::string> f = split(text, '\t');
  if (f.size() != count)
    fail(file, line, std::to_string(count) + " fields separated by tabs expected, " + std::to_string(f.size()) + " found");
  // Every field must be non-empty and unchanged by strip; the non-empty rule is what lets
  // cross_check and install_data_tables read evidence.front().
  for (const std::string& v : f)
    if (v.empty() || strip(v) != v) fail(file, line, "a field is empty or has spaces around it");
  return f;
}

bool whole_number(const std::string& text, int low, int high, int& out) {
  // At most six digits keeps stoi from overflowing; signs and spaces are refused while leading
  // zeros pass, so "007" gives 7.
  if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

Condition parse_condition(const std::string& file, int line, const std::string& text) {
  using K = Condition::Kind;
  Condition c;
  if (text == "no-votes") {
    c.kind = K::kNoVotes;
    return c;
  }
  // Only the first '=' splits, so "info=a=b" names the literal "a=b"; "ports=80,443" gives kPorts
  // with ports {80, 443}.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) fail(file, line, "the condition '" + text + "' has no '='");
  static const std::map<std::string, K, std::less<>> kinds = {
      {"vendor", K::kVendor},   {"info", K::kInfo},   {"info-or-host", K::kInfoOrHost}, {"not-info", K::kNotInfo},
      {"port", K::kPort},       {"ports", K::kPorts}, {"not-ports", K::kNotPorts},      {"only-ports", K::kOnlyPorts}};
  const auto kind = kinds.find(std::string_view(text).substr(0, eq));
  if (kind == kinds.end()) fail(file, line, "unknown condition '" + text.substr(0, eq) + "'");
  c.kind = kind->second;
  for (const std::string& v : split(std::string_view(text).substr(eq + 1), ',')) {
    if (v.empty()) fail(file, line, "an empty value in '" + text + "'");
    if (c.kind == K::kPort || c.kind == K::kPorts || c.kind == K::kNotPorts || c.kind == K::kOnlyPorts) {
      int port;
      if (!whole_number(v, 1, 65535, port)) fail(file, line, "'" + v + "' is not a port number");
      c.ports.push_back(port);
    } else {
      // The texts are matched against lower-cased info; the vendor keeps its case.
      if (c.kind != K::kVendor && to_lower(v) != v) fail(file, line, "'" + v + "' is not lower case");
      c.words.push_back(v);
    }
  }
  return c;
}

std::string read_file(const std::string& dir, const char* name) {
  const std::string path = dir + "/" + name;
  // Binary mode keeps a CR in the text, where each_line drops it.
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  if (!in) throw DataFileError("data file " + path + " cannot be read (missing or not readable)");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw DataFileError("data file " + path + " cannot be read");
  return text.str();
}

// Null until the first install; each install stores a newly allocated vector and none is deleted,
// so a reference from installed_rules stays valid after a later install.
std::atomic<const std::vector<DataRule>*> g_rules{nullptr};

}  // namespace

std::vector<DataRule> parse_rules(std::string_view text, const std::string& file) {
  std::vector<DataRule> rules;
  std::set<std::string> codes;
  // Five fields: code, type, weight from 0 to 99, test and evidence. In the test '|' separates
  // alternatives and '&' the conditions of one, so "port=22&info=ssh|no-votes" gives two
  // alternatives, of two conditions and of one.
  each_line(text, [&](int line, std::string_view l) {
    const std::vector<std::string> f = fields(file, line, l, 5);
    DataRule r;
    r.code = f[0];
    r.type = f[1];
    if (!whole_number(f[2], 0, 99, r.weight)) fail(file, line, "the weight '" + f[2] + "' is not a number from 0 to 99");
    for (const std::string& alternative : split(f[3], '|')) {
      std::vector<Condition> all;
      for (const std::string& condition : split(alternative, '&')) all.push_back(parse_condition(file, line, condition));
      r.alternatives.push_back(std::move(all));
    }
    r.evidence = f[4];
    r.line = line;
    // The duplicate check comes after the rest of the line is parsed, so a line with both a bad
    // weight and a repeated code reports the weight.
    if (!codes.insert(r.code).second) fail(file, line, "the code '" + r.code + "' is given twice");
    rules.push_back(std::move(r));
  });
  // A file of only comments and empty lines is refused, here and in the two parsers below.
  if (rules.empty()) throw DataFileError("data file " + file + " holds no rules");
  return rules;
}

std::map<std::string, std::string, std::less<>> parse_vendor_aliases(std::string_view text, const std::string& file) {
  std::map<std::string, std::string, std::less<>> aliases;
  each_line(text, [&](int line, std::string_view l) {
    const std::vector<std::string> f = fields(file, line, l, 2);
    if (!aliases.emplace(f[0], f[1]).second) fail(file, line, "the name '" + f[0] + "' is given twice");
  });
  if (aliases.empty()) throw DataFileError("data file " + file + " holds no aliases");
  return aliases;
}

std::map<uint16_t, std::string> parse_port_labels(std::string_view text, const std::string& file) {
  std::map<uint16_t, std::string> labels;
  each_line(text, [&](int line, std::string_view l) {
    const std::vector<std::string> f = fields(file, line, l, 2);
    int port;
    if (!whole_number(f[0], 1, 65535, port)) fail(file, line, "'" + f[0] + "' is not a port number");
    if (!labels.emplace(static_cast<uint16_t>(port), f[1]).second) fail(file, line, "the port " + f[0] + " is given twice");
  });
  if (labels.empty()) throw DataFileError("data file " + file + " holds no labels");
  return labels;
}

std::vector<std::string> cross_check(const DataTables& tables) {
  std::vector<std::string> problems;
  std::set<std::string, std::less<>> vendors;
  // A vendor name counts as known when the prefix table produces it or it is the second field of
  // an alias line.
  for (const auto& [prefix, vendor] : netcore::OUI()) vendors.insert(vendor);
  for (const auto& [name, word] : tables.vendor_aliases) vendors.insert(word);
  const std::string rules_at = std::string("data file ") + kRulesFile + ", line ";
  for (const DataRule& r : tables.rules) {
    const std::string at = rules_at + std::to_string(r.line) + ": ";
    if (std::find(RULE_TYPES.begin(), RULE_TYPES.end(), r.type) == RULE_TYPES.end())
      problems.push_back(at + "the type '" + r.type + "' is not a device type");
    for (const auto& alternative : r.alternatives)
      for (const Condition& c : alternative)
        if (c.kind == Condition::Kind::kVendor)
          for (const std::string& v : c.words)
            if (!vendors.count(v))
              problems.push_back(at + "the vendor '" + v + "' is named by neither the prefix table nor " +
                                 kVendorAliasesFile);
    std::string rest = r.evidence;
    for (size_t v = rest.find("{vendor}"); v != std::string::npos; v = rest.find("{vendor}")) rest.erase(v, 8);
    // An evidence starting with '@' must be exactly "@ssh"; any other may use only the {vendor}
    // placeholder, so "{vendor} x" passes and "{name} x" fails.
    if (r.evidence.front() == '@' ? r.evidence != "@ssh" : rest.find_first_of("{}") != std::string::npos)
      problems.push_back(at + "the evidence '" + r.evidence + "' is not a line the rules can make");
  }
  // Each port of DEFAULT_SCAN_PORTS needs a label; labels for other ports are allowed.
  for (uint16_t port : netcore::DEFAULT_SCAN_PORTS)
    if (!tables.port_labels.count(port))
      problems.push_back(std::string("data file ") + kPortLabelsFile + ": the scanned port " + std::to_string(port) +
                         " has no label");
  return problems;
}

DataTables read_data_tables(const std::string& dir) {
  DataTables t;
  // Files are read in this order and the first failure throws, so a broken rules file hides any
  // problems in the other two.
  t.rules = parse_rules(read_file(dir, kRulesFile), dir + "/" + kRulesFile);
  t.vendor_aliases = parse_vendor_aliases(read_file(dir, kVendorAliasesFile), dir + "/" + kVendorAliasesFile);
  t.port_labels = parse_port_labels(read_file(dir, kPortLabelsFile), dir + "/" + kPortLabelsFile);
  return t;
}

void install_data_tables(const DataTables& tables) {
  netcore::install_vendor_aliases(tables.vendor_aliases);
  netcore::install_port_labels(tables.port_labels);
  std::vector<std::pair<std::string, std::string>> lines;
  for (const DataRule& r : tables.rules)
    if (r.evidence.front() != '@') lines.emplace_back(r.code, r.evidence);
  add_fixed_texts(lines);
  // Stored last with release order, so a thread that sees the pointer through installed_rules'
  // acquire load also sees the vector's contents and the tables installed before it.
  g_rules.store(new std::vector<DataRule>(tables.rules), std::memory_order_release);  // kept to the end
}

void load_data_tables(const std::string& dir) {
  const DataTables tables = read_data_tables(dir);
  const std::vector<std::string> problems = cross_check(tables);
  // Only the first problem is thrown, with the folder appended.
  if (!problems.empty()) throw DataFileError(problems.front() + " (in " + dir + ")");
  install_data_tables(tables);
}

const std::vector<DataRule>& installed_rules() {
  const std::vector<DataRule>* r = g_rules.load(std::memory_order_acquire);
  if (!r) throw std::logic_error("the classifier's rules were not loaded from their data file");
  return *r;
}

}  // namespace corvana::classify
