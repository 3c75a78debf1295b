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
  size_t i = 0;
  for (int n = 0; n < 20 && i < text.size(); ++n) {
    size_t len = 1;
    const char32_t cp = utf8_at(text, i, len);
    if (cp < 32 || cp > 126) return "";
    i += len;
  }
  return text;
}

std::string mysql_banner(const std::string& ip, double timeout_s) {
  try {
    const ProbeDeadline deadline(2, timeout_s);
    auto conn = _connect(ip, 3306, deadline.step(timeout_s));
    if (!conn) return "";
    std::string greeting;
    if (conn->receive(128, deadline.step(timeout_s), &greeting) != platform::IoStatus::kOk) return "";
    return parse_mysql_greeting(greeting);
  } catch (...) {
    return "";
  }
}

}  // namespace corvana::discovery
