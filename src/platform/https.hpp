// The HTTPS client of the usage report: one GET, certificate checks on.
// libcurl on Linux (posix/https.cpp), WinHTTP on Windows (windows/https_win.cpp).
//
// This is not a general HTTP client: it sends nothing but the request line
// and the User-Agent header, follows no redirect, keeps no cookie or
// connection, sends no credentials, and drops the answer's body.
//
// Any thread; never throws.
#pragma once

#include <string>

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

// True when the host name lies in the reserved top-level name "invalid"
// ("x.invalid", "INVALID.", ...), letter case and a final dot aside.
bool host_is_invalid(const std::string& host);

}  // namespace corvana::platform
