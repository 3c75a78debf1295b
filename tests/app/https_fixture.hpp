// A loopback HTTPS server (tests/app/https_server.py) with a self-signed
// certificate for 127.0.0.1, trusted through SSL_CERT_FILE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "util/json.hpp"

namespace corvana::testing {

class HttpsServer {
 public:
  // mode: "ok", "error", "redirect" (302 to /followed) or "silent" (never answers).
  explicit HttpsServer(const std::string& mode);

  std::string url(const std::string& path = "/api/ping.php") const;
  const std::string& cert_file() const { return cert_; }
  // The requests logged so far.
  std::vector<Json> requests() const;
  // Waits up to `seconds` for at least n requests.
  std::vector<Json> wait_requests(size_t n, double seconds) const;

 private:
  TempDir dir_;
  std::string cert_, log_;
  int port_ = 0;
  std::unique_ptr<Child> child_;
};

}  // namespace corvana::testing
