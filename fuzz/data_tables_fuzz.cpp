// The data-file parsers (evidence rules, vendor aliases, port labels) over
// any text: each gives its table or a DataFileError, never another failure,
// and what they give holds what the loader relies on; then the cross-check of
// whatever parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classify/data_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana::classify;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DataTables tables;
  try {
    tables.rules = parse_rules(text, kRulesFile);
  } catch (const DataFileError&) {
  }
  try {
    tables.vendor_aliases = parse_vendor_aliases(text, kVendorAliasesFile);
  } catch (const DataFileError&) {
  }
  try {
    tables.port_labels = parse_port_labels(text, kPortLabelsFile);
  } catch (const DataFileError&) {
  }
  for (const DataRule& r : tables.rules) {
    if (r.code.empty() || r.type.empty() || r.evidence.empty() || r.weight < 0 || r.weight > 99) __builtin_trap();
    if (r.alternatives.empty() || r.line < 1) __builtin_trap();
    for (const auto& all : r.alternatives)
      for (const Condition& c : all)
        for (int port : c.ports)
          if (port < 1 || port > 65535) __builtin_trap();
  }
  for (const auto& [name, word] : tables.vendor_aliases)
    if (name.empty() || word.empty()) __builtin_trap();
  for (const auto& [port, label] : tables.port_labels)
    if (port == 0 || label.empty()) __builtin_trap();
  for (const std::string& problem : cross_check(tables))
    if (problem.empty()) __builtin_trap();
  return 0;
}
