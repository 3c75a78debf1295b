// The few settings of the application: constants of the program, not a file.
#pragma once

namespace corvana::app {

inline constexpr const char* BRAND = "Powered by Feldmark";
// The maker's contact address and website. The maker has not chosen them yet:
// addresses on a reserved name stand in.
inline constexpr const char* EMAIL = "info@corvana.example.com";
inline constexpr const char* WEBSITE = "https://corvana.example.com";

}  // namespace corvana::app
