// The I/O that the TCP probes share: opening a connection to a dotted address
// and collecting an answer in chunks. Used only by the probes of this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tcp.hpp"

namespace corvana::discovery {

// A TCP connection to the dotted IPv4 address; nullptr when the text is no
// such address or the connection cannot be set up within the time-out.
std::unique_ptr<platform::TcpConnection> _connect(const std::string& ip, uint16_t port, double timeout_s);

// Receives up to `chunk` bytes at a time, each receive with the time-out, and
// appends them to *out while fewer than `enough` bytes are collected (so at
// most enough + chunk - 1 are). kOk when `enough` was reached, else the status
// of the receive that ended the reading (kClosed, kTimeout or kError).
platform::IoStatus _collect(platform::Stream& stream, size_t enough, size_t chunk, double timeout_s,
                            std::string* out);

}  // namespace corvana::discovery
