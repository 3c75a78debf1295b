// IPv4 addresses as dotted text and as host-order numbers.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::platform {

// ---- IPv4 addresses ---------------------------------------------------------

// Dotted text to a host-order address; nothing for anything else.
std::optional<uint32_t> parse_ipv4(const std::string& dotted);
// Host-order address to dotted text.
std::string format_ipv4(uint32_t addr);

}  // namespace corvana::platform
