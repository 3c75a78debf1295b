// A byte stream with a time-out on every blocking step: the common face of a
// plain TCP connection (tcp.hpp) and a TLS session over one (tls.hpp), so that
// a probe reads an answer the same way whichever it talks over.
//
// A stream belongs to one thread at a time; it is closed when destroyed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::platform {

enum class IoStatus {
  kOk,       // the step completed (bytes sent, or at least one byte received)
  kClosed,   // the peer closed its side: a receive of zero bytes
  kTimeout,  // nothing happened within the time-out
  kError,    // the system reported a failure (reset, unreachable, TLS alert, ...)
};

class Stream {
 public:
  virtual ~Stream() = default;

  // Sends every byte of data, waiting at most timeout_s seconds for the whole
  // send. kOk when all was handed to the system, else kTimeout or kError.
  virtual IoStatus send_all(std::string_view data, double timeout_s) = 0;

  // One receive: waits at most timeout_s seconds for bytes to arrive, then
  // appends what is there, at most max bytes, to *out. kOk when at least one
  // byte was appended; kClosed, kTimeout or kError with *out unchanged.
  virtual IoStatus receive(size_t max, double timeout_s, std::string* out) = 0;
};

}  // namespace corvana::platform
