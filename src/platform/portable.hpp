// The parts of the platform layer that are the same text on every system:
// checks and forms that the posix/ and windows/ forms share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvana::platform {

// True for http:// and https:// addresses with something after the slashes,
// and for mailto: addresses with a recipient; the scheme in any letter case.
bool url_scheme_allowed(const std::string& url);

// Whether an address may go to the desktop's default handler: no NUL byte,
// no leading '-' (which a handler would read as one of its options), and an
// allowed scheme. On false, *error says why.
bool url_for_default_handler(const std::string& url, std::string* error);

// The bytes as lower-case hexadecimal text, two digits a byte.
std::string hex_lower(const unsigned char* data, size_t n);

// A dialog's file filter written "Description (*.a;*.b)": the description
// and the patterns. A filter without a parenthesised pattern list is its own
// description with the pattern "*.*"; an empty description takes the patterns.
struct FileFilter {
  std::string name;
  std::string patterns;
};
FileFilter split_file_filter(const std::string& filter);

}  // namespace corvana::platform
