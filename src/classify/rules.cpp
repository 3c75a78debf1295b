// The evidence rules: the table of the data file rules.tsv (data_tables.hpp),
// evaluated in its order, and the evidence lines that need code.
#include <algorithm>

#include "classify/classify.hpp"
#include "classify/data_tables.hpp"
#include "util/coded_text.hpp"
#include "util/regex.hpp"

namespace corvana::classify {
namespace {

using Ctx = NormalisedContext;
using Kind = Condition::Kind;

// Plain substring test, not whole words: "cam" matches inside "webcam", and an empty word matches
// any text.
bool any_word_in(const std::string& text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

// Evaluates one condition against the normalised context. kPort needs at least one listed port
// open, kPorts needs all of them (an empty list passes), and kNotPorts is true when any listed
// port is closed. kOnlyPorts passes when every open port is in the list, so a host with no open
// ports passes. kNoVotes sees only the votes of rules earlier in the table.
bool holds(const Condition& c, const Ctx& ctx, const std::vector<Vote>& fired) {
  const auto open = [&](int p) { return ctx.ports.count(p) > 0; };
  switch (c.kind) {
    case Kind::kVendor: return std::find(c.words.begin(), c.words.end(), ctx.vendor) != c.words.end();
    case Kind::kInfo: return any_word_in(ctx.info, c.words);
    case Kind::kInfoOrHost: return any_word_in(ctx.info, c.words) || any_word_in(ctx.hostname, c.words);
    case Kind::kNotInfo: return !any_word_in(ctx.info, c.words);
    case Kind::kPort: return std::any_of(c.ports.begin(), c.ports.end(), open);
    case Kind::kPorts: return std::all_of(c.ports.begin(), c.ports.end(), open);
    case Kind::kNotPorts: return !std::all_of(c.ports.begin(), c.ports.end(), open);
    case Kind::kOnlyPorts:
      return std::all_of(ctx.ports.begin(), ctx.ports.end(),
                         [&](int p) { return std::find(c.ports.begin(), c.ports.end(), p) != c.ports.end(); });
    case Kind::kNoVotes: return fired.empty();
  }
  // Reached only for a kind value outside the listed cases.
  return false;
}

// The alternatives are ORed and the conditions inside each are ANDed. A rule with no alternatives
// never fires, and an empty alternative always does.
bool fires(const DataRule& r, const Ctx& ctx, const std::vector<Vote>& fired) {
  return std::any_of(r.alternatives.begin(), r.alternatives.end(), [&](const std::vector<Condition>& all) {
    return std::all_of(all.begin(), all.end(), [&](const Condition& c) { return holds(c, ctx, fired); });
  });
}

// "SSH (OpenSSH 8.9p1)" where the banner in info names the version, else "SSH".
std::string ssh_evidence(const Ctx& c) {
  // Compiled once; info is already lower case, so the lower-case pattern suffices. A token such as
  // the pattern's word followed by "_8.9p1" captures "8.9p1".
  static const Regex re("openssh[_/ ]?([\\w.]+)", Regex::kUnicode);
  const auto m = re.search(c.info);
  // The capture is used only when the match has a group 1; otherwise the plain line is used.
  return m && m->size() > 1 ? fixed_text("rule.ssh_version", {(*m)[1]}) : fixed_text("rule.ssh_plain");
}

std::string evidence(const DataRule& r, const Ctx& ctx) {
  // "@ssh" marks the single evidence line built in code; any other text is a template filled with
  // the vendor.
  if (r.evidence == "@ssh") return ssh_evidence(ctx);
  return fill_template(r.evidence, {ctx.vendor});
}

}  // namespace

const std::vector<std::string> RULE_TYPES = {
    "MikroTik / Router",     "IP Camera",        "Smartphone / Tablet", "Home Assistant", "IoT Device",
    "Media Device",          "Domain Controller (AD)", "Database (MSSQL)", "Database (PostgreSQL)",
    "Database (MySQL)",      "NAS",              "Proxmox Server",      "Printer",        "Wi-Fi Access Point",
    "Windows PC / Server",   "Linux / Unix",     "Web / Uredaj"};

// Walks the installed rules in table order, and each rule adds at most one vote. The growing vote
// list is passed along, so a kNoVotes condition depends on that order.
std::vector<Vote> _mk(const NormalisedContext& ctx) {
  std::vector<Vote> votes;
  auto add = [&votes](std::string type, int weight, std::string line) {
    votes.push_back({std::move(type), weight, std::move(line)});
  };
  for (const DataRule& r : installed_rules())
    if (fires(r, ctx, votes)) add(r.type, r.weight, evidence(r, ctx));
  return votes;
}

}  // namespace corvana::classify
