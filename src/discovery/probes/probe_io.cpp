/*
 * Gives the TCP probes one shared total deadline, set once from the number of steps and the
 * time-out, and a reading loop that consults it before every receive. A probe builds its
 * ProbeDeadline first and then passes step() to the connection, the send and each receive in turn,
 * so every wait is its own time-out cut to what remains.
 */
#include "discovery/probes/probe_io.hpp"

namespace corvana::discovery {

using Clock = std::chrono::steady_clock;

// A zero or negative time-out counts as 0, so the deadline is now and every step gets 0; 3 steps
// of 1.2 s give 3.6 s.
ProbeDeadline::ProbeDeadline(int steps, double timeout_s)
    : end_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(steps * (timeout_s > 0 ? timeout_s : 0)))) {}

double ProbeDeadline::step(double timeout_s) const {
  const double left = std::chrono::duration<double>(end_ - Clock::now()).count();
  if (left <= 0) return 0;
  return timeout_s < left ? timeout_s : left;
}

bool ProbeDeadline::passed() const { return Clock::now() >= end_; }

std::unique_ptr<platform::TcpConnection> _connect(uint32_t addr, uint16_t port, double timeout_s) {
  return platform::TcpConnection::connect(addr, port, timeout_s);
}

platform::IoStatus _collect(platform::Stream& stream, size_t enough, size_t chunk, double timeout_s,
                            const ProbeDeadline& deadline, std::string* out) {
  while (out->size() < enough) {
    if (deadline.passed()) return platform::IoStatus::kTimeout;
    const platform::IoStatus s = stream.receive(chunk, deadline.step(timeout_s), out);
    if (s != platform::IoStatus::kOk) return s;
  }
  return platform::IoStatus::kOk;
}

}  // namespace corvana::discovery
