// The few settings of the application: constants of the program, not a file.
#pragma once

namespace corvana::app {

inline constexpr const char* BRAND = "Powered by Feldmark";
// The maker's contact address and website. The maker has not chosen them yet:
// addresses on a reserved name stand in.
inline constexpr const char* EMAIL = "info@corvana.example.com";
inline constexpr const char* WEBSITE = "https://corvana.example.com";

// Where the usage report goes. The maker has no report host yet: the name lies
// under the reserved top-level name .invalid, which never resolves, so no
// server receives the report. The environment variable CORVANA_USAGE_URL, when
// set, replaces it (the empty text sends nothing).
inline constexpr const char* PING_URL = "https://usage.corvana.invalid/api/ping.php";

}  // namespace corvana::app
