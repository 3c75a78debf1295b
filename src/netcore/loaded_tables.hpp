// The network tables that are read from the program's data files at start
// (classify/data_tables.hpp reads and checks them): the port labels behind
// COMMON_PORTS and the vendor aliases, which give the IEEE registry's names
// the vendor words of the classifier.
//
// Each table is installed once, at start, before any thread reads it; after
// that it never changes and any thread may read it. Reading a table that was
// never installed throws std::logic_error: a program that skipped loading its
// data files must not scan with empty tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corvana::netcore {

void install_port_labels(std::map<uint16_t, std::string> labels);
void install_vendor_aliases(std::map<std::string, std::string, std::less<>> aliases);

// The installed vendor aliases: registry name -> vendor word.
const std::map<std::string, std::string, std::less<>>& vendor_aliases();

// The vendor word of a registry name ("Axis Communications AB" -> "Axis"), or
// "" for a name the aliases do not hold.
std::string vendor_word(std::string_view registry_name);

// The vendor the classifier sees for a device: the built-in table's `vendor`
// where there is one, else the alias word of its registry name (else "").
std::string classifier_vendor(const std::string& vendor, const std::string& registry_name);

}  // namespace corvana::netcore
