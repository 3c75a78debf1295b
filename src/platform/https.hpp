// The HTTPS client of the usage report (one GET) and of the alert webhooks
// (one POST), certificate checks on. libcurl on Linux (posix/https.cpp),
// WinHTTP on Windows (windows/https_win.cpp).
//
// This is not a general HTTP client: it sends nothing but the request line,
// the User-Agent header and (for a POST) the given headers and body, follows
// no redirect, keeps no cookie or connection, sends no credentials, and drops
// the answer's body.
//
// Any thread; never throws.
#pragma once

#include <string>
#include <vector>

namespace corvana::platform {

// One GET of `url` with the User-Agent header `user_agent`. The server's
// certificate and host name are checked against the system's trusted
// certificates (on Linux also those that SSL_CERT_FILE and SSL_CERT_DIR name);
// an address that is not https://, and a host in the reserved name "invalid"
// (RFC 6761: it never resolves), are refused before any lookup. Setting up
// the connection (name lookup, connect, TLS handshake) and each read may take
// up to `timeout_s` seconds. The answer is read to its end and dropped.
// Returns the HTTP status of the answer (a redirect's too, which is not
// followed), or 0 when no whole answer was received.
long https_get(const std::string& url, const std::string& user_agent, int timeout_s);

// One POST of `body` to `url`, as https_get sends a GET, with the extra
// header lines `headers` ("Name: value"). The same checks and time-outs.
// Returns the HTTP status of the answer, or 0 when no whole answer came.
long https_post(const std::string& url, const std::string& user_agent, const std::vector<std::string>& headers,
                const std::string& body, int timeout_s);

// HMAC-SHA256 (RFC 2104) of `data` under `key`, as 64 lower-case hex digits.
std::string hmac_sha256_hex(const std::string& key, const std::string& data);

// True when the host name lies in the reserved top-level name "invalid"
// ("x.invalid", "INVALID.", ...), letter case and a final dot aside.
bool host_is_invalid(const std::string& host);

}  // namespace corvana::platform
