// `corvana serve` started by a test: the program, its port and token, and
// bridge calls over HTTP.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/child.hpp"
#include "util/json.hpp"

namespace corvana::testing {

class ServeProcess {
 public:
  // Starts the program with the data directory and the extra environment.
  ServeProcess(const std::string& data_dir, std::map<std::string, std::optional<std::string>> env = {});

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
