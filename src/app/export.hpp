// Inventory export: a network's inventory rows as a JSON or CSV file.
//
// The formatters are pure; write_file does the file I/O. Any thread.
#pragma once

#include <string>

#include "util/json.hpp"

namespace corvana::app {

// {"network": ..., "devices": [...]} indented by two spaces, ": " between key
// and value, non-ASCII kept, line ends `eol`, no line end after the last brace.
std::string export_json(const std::string& network, const Json& rows, const std::string& eol = "\n");

// Byte-order mark, the thirteen headers, one row per device; ";" separators,
// CR LF after every row, minimal quoting, "da"/"ne" for online. A text field
// that a spreadsheet would take for a formula (it begins with "=", "+", "-",
// "@", a tab or a CR) gets a leading "'" before the quoting rule applies.
std::string export_csv(const Json& rows);

// Creates (mode 0600) or overwrites the file with the bytes; a symbolic link
// under the name is refused, never followed. On failure returns false and
// sets *error to the system's description (what was written stays); a path
// that holds a NUL byte is refused without touching any file.
[[nodiscard]] bool write_file(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace corvana::app
