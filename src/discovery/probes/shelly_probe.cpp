/*
 * Asks a device on port 80 for Shelly device information on two request paths, each on its own
 * connection under its own three-time-out deadline. The answer is read in chunks until 4096 bytes
 * are in or the peer closes; then the JSON object in its body is read and its model, MAC and
 * generation picked out. as_text and format_mac write JSON values that are not strings as compact
 * JSON.
 */
#include "discovery/probes/shelly_probe.hpp"

#include "discovery/probes/probe_io.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

// With 1024-byte chunks, reading that stops at 4096 bytes collects at most 5119.
constexpr size_t kEnough = 4096;
constexpr size_t kChunk = 1024;
constexpr size_t kModelChars = 60;

std::string as_text(const Json& v) { return v.is_string() ? v.get<std::string>() : dump_compact(v); }

std::string format_mac(const Json& v) {
  if (!v.is_string()) return dump_compact(v);
  const std::string s = v.get<std::string>();
  // Exactly 12 characters (code points), cut into six pairs.
  std::vector<std::string> chars;
  // Splits by code point with utf8_at, so the count of 12 is in characters, not bytes;
  // "aabbccddeeff" gives "AA:BB:CC:DD:EE:FF", while any other length, such as a MAC that already
  // has colons, comes back unchanged and not upper-cased.
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    utf8_at(s, i, len);
    chars.push_back(s.substr(i, len));
    i += len;
  }
  if (chars.size() != 12) return s;
  std::string out;
  for (size_t i = 0; i < 12; i += 2) {
    if (i) out += ':';
    out += chars[i] + chars[i + 1];
  }
  return ascii_upper(out);
}

}  // namespace

std::optional<ShellyInfo> parse_shelly_answer(std::string_view answer) {
  const size_t blank = answer.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view body = answer.substr(blank + 4);
  const size_t open = body.find('{');
  const size_t close = body.rfind('}');
  // Also rejects a body whose last "}" comes before its first "{".
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  const std::string text = decode_utf8_lossy(body.substr(open, close - open + 1));
  // A device's answer: its nesting is bounded before anything is built.
  const std::optional<Json> parsed = read_json(text, nullptr);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  // Without one of these keys, any JSON object served on port 80 would be taken for a Shelly
  // device.
  if (!j.contains("type") && !j.contains("model") && !j.contains("app") && !j.contains("mac") && !j.contains("id"))
    return std::nullopt;
  ShellyInfo info;
  info.model = "Shelly";
  // The first key whose value truthy() accepts wins, so a rejected "model" falls through to "app",
  // then "type"; none leaves "Shelly".
  for (const char* key : {"model", "app", "type"}) {
    const auto it = j.find(key);
    if (it != j.end() && truthy(*it)) {
      info.model = utf8_prefix(as_text(*it), kModelChars);
      break;
    }
  }
  if (const auto it = j.find("mac"); it != j.end()) info.mac = format_mac(*it);
  if (const auto it = j.find("gen"); it != j.end()) info.gen = *it;
  return info;
}

std::string shelly_request(const std::string& path, const std::string& ip) {
  return "GET " + path + " HTTP/1.0\r\nHost: " + ip + "\r\n\r\n";
}

std::optional<ShellyInfo> shelly_probe(uint32_t addr, double timeout_s) {
  try {
    const std::string ip = platform::format_ipv4(addr);
    for (const char* path : {"/shelly", "/rpc/Shelly.GetDeviceInfo"}) {
      // Each path: connection, request and reading, together no longer than
      // their three time-outs.
      const ProbeDeadline deadline(3, timeout_s);
      auto conn = _connect(addr, 80, deadline.step(timeout_s));
      if (!conn) return std::nullopt;  // the second path is not tried either
      // A failed send moves on to the next path, unlike a failed connection.
      if (conn->send_all(shelly_request(path, ip), deadline.step(timeout_s)) != platform::IoStatus::kOk) continue;
      std::string answer;
      const platform::IoStatus s = _collect(*conn, kEnough, kChunk, timeout_s, deadline, &answer);
      // Closed as soon as the reading ends, before parsing or the next path's connection.
      conn.reset();
      // kClosed counts as success because an HTTP/1.0 answer ends with the peer closing; a
      // time-out or error throws away this path's partial answer.
      if (s != platform::IoStatus::kOk && s != platform::IoStatus::kClosed) continue;
      if (auto info = parse_shelly_answer(answer)) return info;
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace corvana::discovery
