// The MySQL probe: the server version that a MySQL or MariaDB server announces
// in its greeting on port 3306. The probe sends nothing.
//
// parse_mysql_greeting is pure. mysql_banner blocks its caller for at most one
// time-out for the connection and one for its single receive (both
// together no longer than their sum); it keeps no
// state, never throws, and gives "" when nothing was learned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::discovery {

// The greeting's version text: the bytes from offset 5 up to the first zero
// byte (or the end), decoded as UTF-8 with invalid bytes dropped, when at least
// 6 bytes came and the text is not empty and all of it is printable ASCII
// (32 to 126); else "". The payload length (offsets 0-2), the
// sequence number (3) and the protocol version (4) are not examined. An error
// packet in place of the greeting (its error code at offsets 5-6) gives "" when
// a code byte is below 32.
std::string parse_mysql_greeting(std::string_view greeting);

// One receive of up to 128 bytes from addr:3306 (addr in host order), then
// parse_mysql_greeting.
std::string mysql_banner(uint32_t addr, double timeout_s = 1.2);

}  // namespace corvana::discovery
