/*
 * Reads the identification line that an SSH server sends unprompted: connect to port 22 under a
 * two-step deadline, take one receive of up to 128 bytes, and keep the trimmed first line.
 */
#include "discovery/probes/ssh_banner.hpp"

#include "discovery/probes/probe_io.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

constexpr size_t kBannerChars = 48;

}  // namespace

std::string parse_ssh_banner(std::string_view answer) {
  const std::string text = decode_utf8_lossy(answer);
  if (text.empty()) return "";
  const std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return "";
  // Only the first line counts, so a server that sends other text before its SSH line gives that
  // text.
  return utf8_prefix(strip(lines.front()), kBannerChars);
}

std::string ssh_banner(uint32_t addr, double timeout_s) {
  try {
    const ProbeDeadline deadline(2, timeout_s);
    auto conn = _connect(addr, 22, deadline.step(timeout_s));
    if (!conn) return "";
    std::string answer;
    if (conn->receive(128, deadline.step(timeout_s), &answer) != platform::IoStatus::kOk) return "";
    return parse_ssh_banner(answer);
  } catch (...) {
    return "";
  }
}

}  // namespace corvana::discovery
