// Paths and files: the program's folder, the home folder, the platform's
// name, environment variables, private files and folders.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::platform {

// ---- Paths ---------------------------------------------------------------------

// The folder that holds the running executable ("" when it cannot be found).
std::string program_dir();
// The user's home folder ($HOME, else the password database, else "/").
std::string home_dir();
// This computer's name (the host name), or "" when the system gives none.
std::string computer_name();
// The short lower-case name of this operating-system platform, as the usage
// report sends it: "win32" on Windows (32-bit and 64-bit alike), "linux" on Linux.
const char* os_name();
// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env(const char* name);

// Writes the bytes to a new file of mode 0600 beside `path`, renamed to `path`
// (posix): whole or absent, private whatever was there; a link under the name
// is replaced, never followed (Windows: refused). False with *error set to the
// system's description and the path on failure (trust.hpp: folders, files).
bool write_private_file(const std::string& path, std::string_view bytes, std::string* error);

// Opens the file (a UTF-8 path) with the fopen mode; nullptr on failure.
std::FILE* open_file(const std::string& path, const char* mode);

// Makes the folder with mode 0700 (owner only); true also when a real folder
// (not a link) is there that trusted_folder accepts. False with *error else.
bool make_private_dir(const std::string& path, std::string* error);

}  // namespace corvana::platform
