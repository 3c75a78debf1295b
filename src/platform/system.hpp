// The running program's surroundings: its terminal, interrupts, arguments
// and end; the local clock; the desktop's default handler.
//
// Part of the platform layer (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace corvana::platform {

// ---- Terminal and signals -----------------------------------------------------

// True when standard error is a terminal.
bool stderr_is_terminal();

// From now on, an interrupt (Ctrl-C) or termination request sets a flag
// instead of ending the process. Call once, from the main thread.
void catch_interrupts();
// True once an interrupt arrived after catch_interrupts().
bool interrupted();

// The program's arguments as UTF-8 (on Windows from the wide command line,
// since argv there is in the legacy code page), argv[0] first. On Windows it
// also sets the console's output code page to UTF-8, so that the program's
// UTF-8 output shows as written.
std::vector<std::string> program_arguments(int argc, char** argv);

// Ends the process at once with the status, without running destructors or
// waiting for any thread.
[[noreturn]] void exit_now(int status);

// ---- Clock and desktop ------------------------------------------------------------

// The current local wall-clock time (the system's time zone), broken down.
std::tm local_time_now();

// Hands an address to the desktop's default handler (the default web browser)
// without a shell: the text is one argument of the handler and is never
// interpreted. True once handed over, also when the handler then finds no
// browser; false with *error set to the system's description when the handler
// cannot be started, or to the reason when the text is refused (a scheme
// other than http://, https:// and mailto:, a leading '-',
// a NUL byte).
[[nodiscard]] bool open_with_default_handler(const std::string& url, std::string* error);

}  // namespace corvana::platform
