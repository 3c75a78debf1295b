// The running program's surroundings: its terminal, interrupts, arguments
// and end; the local clock; the desktop's default handler.
//
// One of the platform layer's headers (platform.hpp includes it; its rules on threads
// and failures hold here).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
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

// The system's time zone: the TZ variable and the zone database on Linux; on
// Windows the zone set in Windows, with its rules for each year (the TZ
// variable, which the C library alone would read, is not).
//
// The local wall-clock time of a moment (seconds since the epoch), with the
// zone's offset from UTC then, in minutes east of UTC. A moment the system
// cannot convert gives its UTC time with offset 0.
struct LocalTime {
  std::tm tm{};
  int offset_minutes = 0;
};
LocalTime local_time_at(int64_t epoch);

// The moment of a local wall-clock time (the year, month, day, hour, minute
// and second of `local`; the other fields are ignored), with the zone's offset
// then. A time the clock passed twice is placed by the system's own rule and a
// time it skipped is moved or kept by it: a caller that needs the time to
// exist compares local_time_at(epoch) with it. Nothing when the system cannot
// place it (a year outside its range).
struct PlacedTime {
  int64_t epoch = 0;
  int offset_minutes = 0;
};
std::optional<PlacedTime> moment_of_local_time(const std::tm& local);

// Hands an address to the desktop's default handler (the default web browser)
// without a shell: the text is one argument of the handler and is never
// interpreted. True once handed over, also when the handler then finds no
// browser; false with *error set to the system's description when the handler
// cannot be started, or to the reason when the text is refused (a scheme
// other than http://, https:// and mailto:, a leading '-',
// a NUL byte).
[[nodiscard]] bool open_with_default_handler(const std::string& url, std::string* error);

}  // namespace corvana::platform
