// The ARP table: dotted IPv4 text to an upper-case MAC with colons.
//
// The parsers are pure functions over text; load_arp_table reads the
// operating system's table through the platform layer. Any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvana::netcore {

using ArpTable = std::map<std::string, std::string>;

// Parses the output of the Windows `arp -a` command: in each line the first
// match of "(\d+\.\d+\.\d+\.\d+)\s+([0-9a-fA-F-]{17})" gives one entry, the
// physical address upper-cased with "-" replaced by ":". A later line for the
// same address overwrites an earlier one. Invalid UTF-8 is dropped first.
ArpTable parse_arp_a(std::string_view output);

// Parses the Linux neighbour table (/proc/net/arp): only complete entries
// (flags with 0x2) count; unresolved ones with an all-zero address are skipped.
ArpTable parse_proc_net_arp(std::string_view text);

// The system's current ARP table; empty when it cannot be read.
ArpTable load_arp_table();

}  // namespace corvana::netcore
