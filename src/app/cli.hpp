// The command line: the window (no command), `corvana serve`, `corvana scan`
// and the small helper commands.
#pragma once

namespace corvana::app {

// Runs the desktop window; gives the exit status. Supplied by the program
// (the window lives in its own library so that the core does not need GTK).
using WindowRunner = int (*)(int argc, char** argv);

// Parses argv and runs the chosen command; returns the process exit status.
// A usage error (an unknown command or option, a missing or malformed value)
// prints its message and the hint "Run with --help for more information." on
// stderr and gives 2.
// Without a command it runs the window through run_window, or, when there is
// no display (or no window was built), says so and how to use `corvana serve`.
int run_cli(int argc, char** argv, WindowRunner run_window = nullptr);

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
bool display_available();

// The text printed when no display was found.
const char* no_display_text();

}  // namespace corvana::app
