// Paths as UTF-8 text. The program keeps every path as UTF-8; std::filesystem
// takes a plain std::string in the system's narrow encoding, which on Windows
// is the ANSI code page, not UTF-8, so that a folder named "Šibenik" would be
// another folder or none. These two conversions go through char8_t, which
// every system reads as UTF-8.
//
// Pure; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvana {

// The path named by UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path's name as UTF-8 text.
std::string utf8_of(const std::filesystem::path& path);

}  // namespace corvana
