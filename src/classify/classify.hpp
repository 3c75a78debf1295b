// The device classifier: ordered evidence rules cast weighted votes for device
// types, and the verdict picks one type with a confidence and evidence lines.
//
// Pure functions without state or input/output; any thread.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace corvana::classify {

// What is known about one device. Absent values are empty.
struct ClassifyContext {
  std::string vendor;       // MAC vendor, letter case as produced
  std::vector<int> ports;   // open TCP ports, any order, duplicates allowed
  std::string hostname;     // any case
  std::string info;         // details, one space, source tags; any case
};

// One vote of one rule.
struct Vote {
  std::string type;
  int weight = 0;
  std::string evidence;
  bool operator==(const Vote&) const = default;
};

struct Verdict {
  std::string type;                   // "Unknown" or a device type
  int confidence = 0;                 // 0..99
  std::vector<std::string> evidence;  // at least one line, display order
  bool operator==(const Verdict&) const = default;
};

// The context after normalisation: host name and info lower-cased (full
// Unicode mapping), ports as a set, vendor unchanged.
struct NormalisedContext {
  std::string vendor;
  std::set<int> ports;
  std::string hostname;
  std::string info;
};

NormalisedContext normalise(const ClassifyContext& ctx);

// The votes of the evidence rules, in rule order.
std::vector<Vote> _mk(const NormalisedContext& ctx);

// The verdict for a device; the caller's context is not changed.
Verdict classify(const ClassifyContext& ctx);

// The device types the rules vote for, in the order of their first rule.
extern const std::vector<std::string> RULE_TYPES;

}  // namespace corvana::classify
