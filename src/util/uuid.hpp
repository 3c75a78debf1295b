// Random (version 4) UUIDs in their canonical text form: 36 characters,
// hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens. Backed by
// libuuid, on Windows by the system's random source. Any thread.
#pragma once

#include <string>

namespace corvana {

enum class HexCase { kLower, kUpper };

// A fresh random UUID, e.g. "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string random_uuid(HexCase letters = HexCase::kLower);

}  // namespace corvana
