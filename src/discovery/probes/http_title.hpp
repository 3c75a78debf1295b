// The web page probe: the Server header and the page title of a web server's
// start page, plain or over TLS.
//
// parse_http_answer is pure and may be called from any thread. http_title
// blocks its caller for at most one time-out per step (connection, TLS
// handshake, send, each receive), and for all of them together at most one
// time-out per step with the reading counted as one (3, or 4 with TLS): a
// server that trickles its answer ends the probe there, with what it sent.
// It keeps no state, never throws, and gives the empty pair when nothing was
// learned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::discovery {

struct HttpTitle {
  std::string server;  // the Server header's value, trimmed, at most 80 characters; "" when absent
  std::string title;   // the page title, white space collapsed, at most 60 characters
  bool operator==(const HttpTitle&) const = default;
};

enum class Tls { kOff, kOn };

// The answer (status line, headers and body as received, decoded as UTF-8 with
// invalid bytes dropped) searched for "[Ss]erver:\s*(.+)" and, ignoring case
// and across lines, "<title[^>]*>(.*?)</title>". Only the first letter of the
// header name may be in either case. The white space skip after the colon
// crosses line ends, so an empty header value gives the next line's text.
HttpTitle parse_http_answer(std::string_view answer);

// GET / over HTTP/1.0 to addr:port (addr in host order; with TLS: no
// certificate or name checks), with the dotted address as the Host header and
// the TLS server name, collecting until at least 8192 bytes are in (at most
// 10239), the peer closes, or a receive fails or times out; then
// parse_http_answer of what arrived.
HttpTitle http_title(uint32_t addr, uint16_t port = 80, Tls tls = Tls::kOff, double timeout_s = 1.5);

// The request text sent to the dotted address ip.
std::string http_title_request(const std::string& ip);

}  // namespace corvana::discovery
