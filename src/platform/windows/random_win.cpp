// Random numbers from the system's cryptographic source (BCryptGenRandom).
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

namespace corvana::platform {
namespace {

void fill_random(unsigned char* data, size_t n) {
  while (n > 0) {
    const ULONG chunk = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      throw std::runtime_error("random source unavailable");
    data += chunk;
    n -= chunk;
  }
}

}  // namespace

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  fill_random(reinterpret_cast<unsigned char*>(raw.data()), bytes);
  return hex_lower(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string random_uuid_hex() {
  unsigned char id[16];
  fill_random(id, sizeof id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  return hex_lower(id, sizeof id);
}

}  // namespace corvana::platform
