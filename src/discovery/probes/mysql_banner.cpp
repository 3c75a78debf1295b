#include "discovery/probes/mysql_banner.hpp"

#include "discovery/probes/probe_io.hpp"
#include "util/text.hpp"

namespace corvana::discovery {

std::string parse_mysql_greeting(std::string_view greeting) {
  if (greeting.size() <= 5) return "";
  std::string_view version = greeting.substr(5);
  version = version.substr(0, version.find('\0'));
  std::string text = decode_utf8_lossy(version);
  if (text.empty()) return "";
  // Every character, not only the first few: a version text goes on into the
  // details, the pages and the export, and a control character further on
  // would travel with it.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return "";
  return text;
}

std::string mysql_banner(uint32_t addr, double timeout_s) {
  try {
    const ProbeDeadline deadline(2, timeout_s);
    auto conn = _connect(addr, 3306, deadline.step(timeout_s));
    if (!conn) return "";
    std::string greeting;
    if (conn->receive(128, deadline.step(timeout_s), &greeting) != platform::IoStatus::kOk) return "";
    return parse_mysql_greeting(greeting);
  } catch (...) {
    return "";
  }
}

}  // namespace corvana::discovery
