// The I/O that the TCP probes share: opening a connection to an address,
// the total deadline of a probe, and collecting an answer in chunks. Used only
// by the probes of this folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/tcp.hpp"

namespace corvana::discovery {

// How long a whole probe may take, from its connection to the last byte: the
// sum of the time-outs of its steps. Each step still waits at most its own
// time-out, and never past the deadline, so a peer that answers every step
// just in time (or trickles its answer a byte at a time) ends at the deadline.
class ProbeDeadline {
 public:
  // steps * timeout_s seconds from now.
  ProbeDeadline(int steps, double timeout_s);
  // The time-out for the next step: timeout_s cut to what is left (0 once
  // the deadline has passed).
  double step(double timeout_s) const;
  bool passed() const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// A TCP connection to the IPv4 address (host order); nullptr when the
// connection cannot be set up within the time-out.
std::unique_ptr<platform::TcpConnection> _connect(uint32_t addr, uint16_t port, double timeout_s);

// Receives up to `chunk` bytes at a time, each receive with the time-out cut
// to the deadline, and appends them to *out while fewer than `enough` bytes
// are collected (so at most enough + chunk - 1 are). kOk when `enough` was
// reached, kTimeout when the deadline passed first, else the status of the
// receive that ended the reading (kClosed, kTimeout or kError).
platform::IoStatus _collect(platform::Stream& stream, size_t enough, size_t chunk, double timeout_s,
                            const ProbeDeadline& deadline, std::string* out);

}  // namespace corvana::discovery
