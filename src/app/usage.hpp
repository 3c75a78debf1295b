// The usage report: one anonymous HTTPS GET per start to the maker's endpoint
// with the version, the installation identifier and the platform, and the
// installation identifier file "Corvana_id.txt" in the data directory.
//
// The report is silent: nothing is shown, logged or retried, and no failure
// (no network, no name, TLS, an error status, a time-out) reaches the caller.
// It runs on a thread of its own that never holds the process open.
#pragma once

#include <string>

namespace corvana::app {

// The installation identifier of the data directory: the content of
// "Corvana_id.txt" without surrounding white space when the file exists (also
// the empty text); else a new random UUID's 32 lower-case hex digits, written
// to a new private file (mode 0600) without a line end; a link under the
// name is never read, and is replaced. "anon" on any failure (the file cannot
// be read, is not UTF-8, cannot be created or written, or another user may
// write the data folder). Never throws.
std::string _anon_id();

// Sends the report to the endpoint (usage_url()); never throws, never reports.
void usage_ping();

// Starts usage_ping on a detached thread.
void start_usage_report();

namespace internal {

// _anon_id for a given data directory.
std::string anon_id_in(const std::string& dir);

// The endpoint: CORVANA_USAGE_URL when set (the empty text: no report), else
// PING_URL.
std::string usage_url();

// The query after "?": v, id and os in this order, form-encoded.
std::string usage_query(const std::string& id);

// Form encoding (application/x-www-form-urlencoded): letters, digits and
// "*-._" stay, a blank becomes "+", every other byte %XX.
std::string form_encode(const std::string& text);

// One GET of url + "?" + query with the report's header and time-outs; the
// answer is read and dropped. Only https addresses are fetched, redirects are
// not followed, and a host under ".invalid" is not even looked up. Returns the
// HTTP status, or 0 when nothing was received.
long send_usage_report(const std::string& url, const std::string& query);

}  // namespace internal
}  // namespace corvana::app
