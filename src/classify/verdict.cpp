/*
 * Turns a raw context into one verdict. It normalises the input, gathers rule votes, sums the
 * weights per type and picks the type with the highest sum. Confidence is that sum capped at 99,
 * and below 25 the type becomes "Unknown". Evidence lines come from the winning type's votes, plus
 * vendor and hostname notes.
 */
#include <algorithm>

#include "classify/classify.hpp"
#include "util/coded_text.hpp"
#include "util/text.hpp"

namespace corvana::classify {

// The vendor is kept as given, so kVendor compares case-sensitively. The ports go into a set, so
// duplicates collapse, and hostname and info are lowered for substring rules.
NormalisedContext normalise(const ClassifyContext& ctx) {
  NormalisedContext n;
  n.vendor = ctx.vendor;
  n.ports.insert(ctx.ports.begin(), ctx.ports.end());
  n.hostname = to_lower(ctx.hostname);
  n.info = to_lower(ctx.info);
  return n;
}

Verdict classify(const ClassifyContext& raw) {
  const NormalisedContext ctx = normalise(raw);
  const std::vector<Vote> votes = _mk(ctx);
  // With no votes, confidence is 0 and the only evidence is a none or vendor line.
  if (votes.empty())
    return {"Unknown", 0, {ctx.vendor.empty() ? fixed_text("verdict.none") : fixed_text("verdict.vendor", {ctx.vendor})}};

  // Sum per type, types in the order of their first vote.
  struct Tally {
    std::string type;
    int sum = 0;
    std::vector<std::string> lines;
  };
  std::vector<Tally> tallies;
  for (const Vote& v : votes) {
    auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return t.type == v.type; });
    if (it == tallies.end()) {
      tallies.push_back({v.type, 0, {}});
      it = tallies.end() - 1;
    }
    it->sum += v.weight;
    it->lines.push_back(v.evidence);
  }
  // Highest sum; on a tie the earliest first vote (the first in the list) wins.
  const Tally* best = &tallies.front();
  for (const Tally& t : tallies)
    if (t.sum > best->sum) best = &t;

  Verdict out;
  // For example, votes of 60 and 50 for one type sum to 110, which is reported as 99.
  out.confidence = std::min(99, best->sum);
  out.evidence = best->lines;
  if (!ctx.vendor.empty()) {
    // Case-insensitive check, so a rule line already naming the vendor is not repeated.
    const bool mentions_vendor = std::any_of(out.evidence.begin(), out.evidence.end(), [](const std::string& l) {
      return to_lower(l).find("vendor") != std::string::npos;
    });
    if (!mentions_vendor) out.evidence.push_back(fixed_text("verdict.vendor", {ctx.vendor}));
  }
  if (!ctx.hostname.empty()) out.evidence.push_back(fixed_text("verdict.hostname", {ctx.hostname}));
  // For example, a best sum of 20 gives "Unknown", yet the winning type's evidence is kept and a
  // low-confidence note is added.
  if (out.confidence < 25) {
    out.type = "Unknown";
    out.evidence.push_back(fixed_text("verdict.low"));
  } else {
    out.type = best->type;
  }
  return out;
}

}  // namespace corvana::classify
