// The SSH probe: the identification line that an SSH server sends first on
// port 22. The probe sends nothing.
//
// parse_ssh_banner is pure. ssh_banner blocks its caller for at most one
// time-out for the connection and one for its single receive (both
// together no longer than their sum); it keeps no
// state, never throws, and gives "" when nothing was learned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::discovery {

// The first line of the bytes (decoded as UTF-8, invalid bytes dropped), ended
// by any Unicode line boundary (LF, CR, CR LF, VT, FF, 1C-1E, NEL, U+2028,
// U+2029), trimmed and cut to 48 characters; "" for no bytes or an empty first
// line.
std::string parse_ssh_banner(std::string_view answer);

// One receive of up to 128 bytes from addr:22 (addr in host order), then
// parse_ssh_banner.
std::string ssh_banner(uint32_t addr, double timeout_s = 1.2);

}  // namespace corvana::discovery
