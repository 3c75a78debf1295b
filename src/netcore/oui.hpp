// MAC vendor lookup from the first three bytes of a MAC address.
//
// Pure; any thread. The table is built on first use and never changes.
#pragma once

#include <map>
#include <string>

namespace corvana::netcore {

// The built-in prefix table: "B8:27:EB" -> "Raspberry Pi", 117 entries.
const std::map<std::string, std::string>& OUI();

// The vendor of a MAC ("aa-bb-cc-..." or "AA:BB:CC:..."), or "" when the MAC is
// empty or its prefix is unknown. A MAC without separators finds nothing.
std::string oui_lookup(const std::string& mac);

}  // namespace corvana::netcore
