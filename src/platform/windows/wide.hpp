// UTF-8 inside the program, UTF-16 at every Windows call: the two
// conversions, and the system's description of an error code. Internal to
// the Windows form of the platform layer.
#pragma once

#include <string>

namespace corvana::platform::win {

// UTF-8 to UTF-16; a sequence that is not UTF-8 becomes U+FFFD.
std::wstring widen(const std::string& utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(const std::wstring& utf16);
// The system's description of a Windows error code (GetLastError, WSAGetLastError).
std::string error_text(unsigned long code);

}  // namespace corvana::platform::win
