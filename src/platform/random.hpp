// Random numbers from the system's cryptographic source.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <cstddef>
#include <string>

namespace corvana::platform {

// ---- Randomness -----------------------------------------------------------------

// `bytes` bytes from the system's cryptographic random source, as lower-case
// hexadecimal text (2 * bytes digits). Throws std::runtime_error when the source
// cannot be read.
std::string random_hex(size_t bytes);

// A random (version 4) UUID as its 32 lower-case hexadecimal digits, without
// hyphens.
std::string random_uuid_hex();

}  // namespace corvana::platform
