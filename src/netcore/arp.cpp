/*
 * Reads the system neighbour table into a map from IP to MAC, from either "arp -a" output or the
 * /proc/net/arp layout, as platform::neighbour_table_text reports. Both parsers normalise the
 * MACs, and a later line for the same IP replaces an earlier one.
 */
#include "netcore/arp.hpp"


#include <sstream>

#include "platform/platform.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"


namespace corvana::netcore {
ArpTable parse_arp_a(std::string_view output) {
  ArpTable table;
  // Only dash-separated 17-character MACs match; colon-separated ones in this output are not
  // taken.
  static const Regex re(R"((\d+\.\d+\.\d+\.\d+)\s+([0-9a-fA-F-]{17}))");
  for (const std::string& line : split_lines(decode_utf8_lossy(output))) {
    if (const auto m = re.search(line)) table[(*m)[1]] = normalise_mac((*m)[2]);
  }
  return table;
}

ArpTable parse_proc_net_arp(std::string_view text) {
  // IP address       HW type     Flags       HW address            Mask     Device
  // 10.0.0.2         0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0
  ArpTable table;
  std::istringstream in{std::string(text)};
  std::string line;
  // The first line is the column header and is skipped.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, hwtype, flags, mac;
    if (!(fields >> ip >> hwtype >> flags >> mac)) continue;
    unsigned long f = 0;
    try {
      f = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    // Flag 0x2 marks a complete entry; incomplete entries and all-zero MACs are dropped.
    if (!(f & 0x2) || mac.size() != 17 || mac == "00:00:00:00:00:00") continue;
    table[ip] = normalise_mac(mac);
  }
  return table;
}

ArpTable load_arp_table() {
  const platform::NeighbourText t = platform::neighbour_table_text();
  return t.format == platform::NeighbourText::Format::kArpA ? parse_arp_a(t.text) : parse_proc_net_arp(t.text);
}

}  // namespace corvana::netcore
