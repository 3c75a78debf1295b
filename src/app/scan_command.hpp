// `corvana scan RANGE`: one scan through ScanEngine, exactly as the UI runs it.
#pragma once

#include <string>
#include <vector>

#include "scanengine/records.hpp"

namespace corvana::app {

struct ScanCommandOptions {
  std::string range;
  bool no_ports = false, no_cameras = false, no_mikrotik = false, no_snmp = false;
  bool thorough = false;
  bool dns_names_only = false;
  bool json = false;
  std::string snmp_community;
  uint32_t rate = 0;  // 0: the scan_rate setting, else the default
};

// The options with the sweep's rate: their own "rate" where given, else the
// stored setting scan_rate where one is kept within the bounds, else none
// (the engine's default). A store that cannot be read gives none.
Json with_scan_rate(Json options);

// The engine's options map for the command's flags (only the flags set),
// with the sweep's rate (scan_rate_option).
Json scan_options_json(const ScanCommandOptions& opts);

// Runs the scan; prints a table (or the final state as JSON) on stdout, a
// progress bar on stderr when it is a terminal. Ctrl-C stops the scan and the
// partial result is printed. Returns 0, or 2 when the range does not parse.
int run_scan_command(const ScanCommandOptions& opts);

// The table's MAC cell: the MAC, marked "(privatna)" when the device chose
// it itself (locally administered).
std::string mac_cell(const scanengine::DeviceRecord& d);
// The table's vendor cell: `vendor`, else the IEEE registry's name marked
// "[IEEE]", else "".
std::string vendor_cell(const scanengine::DeviceRecord& d);
// The table's response cell: the echo's round-trip time, "0.4 ms", or "".
std::string rtt_cell(const scanengine::DeviceRecord& d);

// The readable result table for a finished scan. Control characters in the
// device texts (C0, DEL, C1 and the bidirectional controls) are shown as
// visible escapes (visible_controls); the JSON form keeps every text exact.
std::string format_scan_table(const scanengine::ScanState& state);

// A text table: the header, a rule of dashes, the rows; columns padded to
// their widest cell (in code points), two blanks apart. Controls in cells are
// shown as escapes, as in format_scan_table.
std::string format_table(const std::vector<std::string>& head, std::vector<std::vector<std::string>> rows);

}  // namespace corvana::app
