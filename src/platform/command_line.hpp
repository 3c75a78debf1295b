// The Windows command line: one text that a started program splits back into
// its arguments. Pure text functions, compiled on every platform so that their
// tests run everywhere; the Windows process layer builds every command line
// with them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::platform {

// One argument after the first, quoted so that the Microsoft C runtime and
// CommandLineToArgvW give it back unchanged: an argument without blanks or
// quotes stays as it is; otherwise it is put in quotes, a quote inside becomes
// \" and the backslashes before a quote (or before the closing quote) are
// doubled. The empty argument becomes "".
std::string windows_quote_argument(std::string_view arg);

// The whole command line for argv: the program (argv[0]) in quotes, which the
// parsers read up to the next quote without escapes, then each further
// argument quoted as above, separated by single blanks. Nothing when argv is
// empty, when the program name is empty or holds a quote, or when any argument
// holds a NUL byte (which no command line can carry).
std::optional<std::string> windows_command_line(const std::vector<std::string>& argv);

// The reverse, by the same documented rules (for tests and diagnostics): the
// arguments that a program would see for the command line.
std::vector<std::string> windows_split_command_line(std::string_view line);

}  // namespace corvana::platform
