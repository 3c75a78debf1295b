// `corvana serve` started by a test: the program, its port and token, and
// bridge calls over HTTP.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "util/json.hpp"

namespace corvana::testing {

class ServeProcess {
 public:
  // Starts `corvana serve` with the data directory, the extra environment and
  // the extra arguments of serve.
  ServeProcess(const std::string& data_dir, std::map<std::string, std::optional<std::string>> env = {},
               const std::vector<std::string>& serve_args = {});

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  Child& child() { return *child_; }

  // POST /api/METHOD with the arguments, token and the loopback Host header.
  httplib::Result call(const std::string& method, const Json& args);
  httplib::Client client() const;

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
  std::string token_;
};

}  // namespace corvana::testing
