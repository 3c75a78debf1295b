/*
 * Fills 16 bytes from the system random source, sets the version and variant bits, then writes
 * each byte as two hex digits with hyphens.
 */
#include "util/uuid.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace corvana {

std::string random_uuid(HexCase letters) {
  unsigned char id[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, id, sizeof id, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("random source unavailable");
  id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    // High nibble first.
    text.push_back(digits[id[i] >> 4]);
    text.push_back(digits[id[i] & 0x0f]);
  }
  return text;
}

}  // namespace corvana
