// Windows: the echo check through the system's ping command, and the
// neighbour table through `arp -a` (parsed by the netcore ARP text parser).
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace corvana::platform {

bool icmp_echo(uint32_t addr, int timeout_ms) {
  const ProcessOutput out = run_capture({"ping", "-n", "1", "-w", std::to_string(timeout_ms), format_ipv4(addr)});
  return out.started && out.exit_code == 0 && ascii_upper(out.out).find("TTL=") != std::string::npos;
}

std::string icmp_method() { return "command"; }

NeighbourText neighbour_table_text() {
  NeighbourText t;
  t.format = NeighbourText::Format::kArpA;
  const ProcessOutput out = run_capture({"arp", "-a"});
  if (out.started) t.text = out.out;
  return t;
}

}  // namespace corvana::platform
