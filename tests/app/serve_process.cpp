/*
 * Starts `corvana serve` as a child process, reads its port and token from the address line it
 * prints, and builds HTTP clients and token-bearing bridge POSTs from them. The constructor throws
 * if no address appears, so a constructed object always has a port and token.
 */
#include "app/serve_process.hpp"

#include <stdexcept>

#include "support/paths.hpp"

namespace corvana::testing {

ServeProcess::ServeProcess(const std::string& data_dir, std::map<std::string, std::optional<std::string>> env,
                           const std::vector<std::string>& serve_args) {
  // emplace leaves a caller-given value in place, so the caller's env wins over these defaults.
  env.emplace("CORVANA_DATA_DIR", data_dir);
  env.emplace("CORVANA_USAGE_URL", "");
  std::vector<std::string> argv = {testing_support::binary_path(), "serve"};
  argv.insert(argv.end(), serve_args.begin(), serve_args.end());
  child_ = std::make_unique<Child>(argv, env);
  // Group 1 is the port and group 2 the hex token; a line without a token does not match.
  auto line = child_->wait_for_line(std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"), 20);
  if (!line) throw std::runtime_error("corvana serve did not print its address: " + child_->err());
  port_ = std::stoi((*line)[1]);
  token_ = (*line)[2];
}

httplib::Client ServeProcess::client() const {
  // A fresh client each time, so calls share no connection state.
  httplib::Client c("127.0.0.1", port_);
  c.set_connection_timeout(5);
  c.set_read_timeout(30);
  return c;
}

httplib::Result ServeProcess::call(const std::string& method, const Json& args) {
  return client().Post(("/api/" + method).c_str(), {{"X-Corvana-Token", token_}}, args.dump(), "application/json");
}

}  // namespace corvana::testing
