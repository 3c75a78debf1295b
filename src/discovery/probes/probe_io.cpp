#include "discovery/probes/probe_io.hpp"

#include "platform/platform.hpp"

namespace corvana::discovery {

std::unique_ptr<platform::TcpConnection> _connect(const std::string& ip, uint16_t port, double timeout_s) {
  const auto addr = platform::parse_ipv4(ip);
  if (!addr) return nullptr;
  return platform::TcpConnection::connect(*addr, port, timeout_s);
}

platform::IoStatus _collect(platform::Stream& stream, size_t enough, size_t chunk, double timeout_s,
                            std::string* out) {
  while (out->size() < enough) {
    const platform::IoStatus s = stream.receive(chunk, timeout_s, out);
    if (s != platform::IoStatus::kOk) return s;
  }
  return platform::IoStatus::kOk;
}

}  // namespace corvana::discovery
