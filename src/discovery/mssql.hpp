// SQL Server Browser discovery (SSRP, UDP port 1434): one broadcast request,
// and from every answer a text naming the first instance and its version,
// e.g. "MSSQL SQLEXPRESS v15.0.2000.5".
//
// _parse_ssrp is pure; mssql_browser owns one socket for its window and may be
// called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netcore/udp_listener.hpp"

namespace corvana::discovery {

// The broadcast request: the single byte 0x02.
std::string _build_ssrp_request();

// One answer: nothing unless it is longer than 3 bytes and starts with 0x05;
// otherwise "MSSQL", then " " and the first non-empty InstanceName value, then
// " v" and the first non-empty Version value, where the text from offset 3
// holds them. Never fails.
std::optional<std::string> _parse_ssrp(std::string_view datagram);

// Listens for `duration` seconds on an ephemeral port and gives the texts by
// sender address, a later answer replacing an earlier one; an empty map when the
// socket cannot be set up. Never throws.
netcore::ResultMap<std::string> mssql_browser(double duration = 2.0, netcore::ListenReport* report = nullptr);

}  // namespace corvana::discovery
