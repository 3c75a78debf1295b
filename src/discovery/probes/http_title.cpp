#include "discovery/probes/http_title.hpp"

#include <memory>

#include "discovery/probes/probe_io.hpp"
#include "platform/platform.hpp"
#include "platform/tls.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace corvana::discovery {
namespace {

constexpr size_t kEnough = 8192;
constexpr size_t kChunk = 2048;
constexpr size_t kTitleChars = 60;
constexpr size_t kServerChars = 80;

// \s here means what Unicode white space means for the rest of the program
// (str.isspace): PCRE2's \s leaves out the separators 1C-1F and NEL.
const Regex& server_pattern() {
  static const Regex re(R"([Ss]erver:[\s\x{1C}-\x{1F}\x{85}]*([^\n]+))");
  return re;
}

// "<title" in any case. Case-insensitive matching of i also takes the dotless
// and the dotted capital I, as Unicode-aware engines with simple case folding do.
const Regex& title_pattern() {
  static const Regex re("<t[iI\\x{131}\\x{130}]tle[^>]*>(.*?)</t[iI\\x{131}\\x{130}]tle>",
                        Regex::kIgnoreCase | Regex::kDotAll);
  return re;
}

// Every run of white space becomes one space; then trimmed and cut to
// kTitleChars code points (after the trim, so a cut may end in a space).
std::string clean_title(std::string_view raw) {
  std::string collapsed;
  collapsed.reserve(raw.size());
  bool in_space = false;
  for (size_t i = 0; i < raw.size();) {
    size_t len = 1;
    const char32_t cp = utf8_at(raw, i, len);
    if (is_unicode_space(cp)) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed.append(raw.substr(i, len));
      in_space = false;
    }
    i += len;
  }
  return utf8_prefix(strip(collapsed), kTitleChars);
}

}  // namespace

HttpTitle parse_http_answer(std::string_view answer) {
  const std::string text = decode_utf8_lossy(answer);
  HttpTitle r;
  if (const auto m = server_pattern().search(text)) r.server = utf8_prefix(strip(m->groups[1]), kServerChars);
  if (const auto m = title_pattern().search(text)) r.title = clean_title(m->groups[1]);
  return r;
}

std::string http_title_request(const std::string& ip) {
  return "GET / HTTP/1.0\r\nHost: " + ip + "\r\nUser-Agent: Corvana\r\nConnection: close\r\n\r\n";
}

HttpTitle http_title(uint32_t addr, uint16_t port, Tls tls, double timeout_s) {
  try {
    const std::string ip = platform::format_ipv4(addr);
    // Connection, handshake, request and the reading of the answer: one
    // time-out each at most, and all of them together no longer.
    const ProbeDeadline deadline(tls == Tls::kOn ? 4 : 3, timeout_s);
    auto tcp = _connect(addr, port, deadline.step(timeout_s));
    if (!tcp) return {};
    std::unique_ptr<platform::Stream> stream;
    if (tls == Tls::kOn) {
      stream = platform::TlsConnection::open_unverified(std::move(tcp), ip, deadline.step(timeout_s));
      if (!stream) return {};
    } else {
      stream = std::move(tcp);
    }
    if (stream->send_all(http_title_request(ip), deadline.step(timeout_s)) != platform::IoStatus::kOk) return {};
    std::string answer;
    // However the reading ends, what arrived is examined.
    (void)_collect(*stream, kEnough, kChunk, timeout_s, deadline, &answer);
    stream.reset();
    return parse_http_answer(answer);
  } catch (...) {
    return {};
  }
}

}  // namespace corvana::discovery
