/*
 * Starts a loopback HTTPS test server as a child process with a freshly made self-signed
 * certificate, takes its port from the first all-digit line it prints, and reads back the requests
 * it logs as one JSON object per line. The constructor must succeed before url or requests are
 * used.
 */
#include "app/https_fixture.hpp"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"

namespace corvana::testing {

HttpsServer::HttpsServer(const std::string& mode) {
  cert_ = dir_.path() + "/cert.pem";
  const std::string key = dir_.path() + "/key.pem";
  log_ = dir_.path() + "/requests.log";
  shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert_ + " 2>/dev/null");
  child_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3",
                                                            testing_support::test_dir() + "/app/https_server.py",
                                                            cert_, key, log_, mode});
  auto line = child_->wait_for_line(std::regex("^(\\d+)$"), 10);
  // Gives up after 10 seconds, reporting the child's stderr.
  if (!line) throw std::runtime_error("HTTPS server did not start: " + child_->err());
  port_ = std::stoi((*line)[1]);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Json> HttpsServer::requests() const {
  std::vector<Json> out;
  std::istringstream in(read_file(log_));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

std::vector<Json> HttpsServer::wait_requests(size_t n, double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto got = requests();
  // Polls every 50 ms and returns whatever it has at the deadline, which may be fewer than n
  // requests.
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = requests();
  }
  return got;
}

}  // namespace corvana::testing
