/*
 * Sends the one-byte SSRP request by limited broadcast to port 1434 and turns each reply into a
 * text such as "MSSQL SQLEXPRESS v15.0.2000.5". _parse_ssrp accepts a reply by its first byte and
 * length only. It decodes everything after the first three bytes and picks the first non-empty
 * InstanceName and Version values with value_after.
 */
#include "discovery/mssql.hpp"

#include "util/text.hpp"

namespace corvana::discovery {
namespace {

// The value after the first "key;" that is followed by something other than ";".
std::optional<std::string> value_after(std::string_view text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const size_t begin = at + key.size();
    // A key followed directly by ";" has an empty value, so the search moves on to the next
    // occurrence. A value with no closing ";" runs to the end of the text.
    if (begin < text.size() && text[begin] != ';') {
      const size_t end = text.find(';', begin);
      return field_text(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string _build_ssrp_request() { return std::string(1, '\x02'); }

std::optional<std::string> _parse_ssrp(std::string_view datagram) {
  if (datagram.size() <= 3 || static_cast<uint8_t>(datagram[0]) != 0x05) return std::nullopt;
  const std::string text = decode_utf8_lossy(datagram.substr(3));
  std::string out = "MSSQL";
  if (auto instance = value_after(text, "InstanceName;")) out += " " + *instance;
  if (auto version = value_after(text, "Version;")) out += " v" + *version;
  return out;
}

netcore::ResultMap<std::string> mssql_browser(double duration, netcore::ListenReport* report) {
  netcore::ListenPlan plan;
  plan.bind = netcore::BindRule::kEphemeral;
  plan.buffer = 4096;
  plan.probes = {{_build_ssrp_request(), netcore::LIMITED_BROADCAST, 1434}};
  return netcore::collect_udp<std::string>(plan, duration, report, [](std::string_view data, const std::string& sender) {
    return netcore::keyed_by(sender, _parse_ssrp(data));
  });
}

}  // namespace corvana::discovery
