// The application's name and version, as the window title, the command line
// and the usage report show them.
#pragma once

namespace corvana::app {

inline constexpr const char* APP_NAME = "Corvana";
inline constexpr const char* APP_VERSION = "5.1";

}  // namespace corvana::app
