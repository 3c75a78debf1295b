// Big-endian fields appended to a message being built: the writing side of
// byte_reader.hpp, for the questions the probes send.
//
// Pure; may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace corvana {

// Appends v as two bytes, the high byte first (network order).
inline void append_be16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

}  // namespace corvana
