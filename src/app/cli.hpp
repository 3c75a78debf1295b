// The command line: `corvana scan`, and the other commands as they are built.
#pragma once

namespace corvana::app {

// Parses argv and runs the chosen command; returns the process exit status.
int run_cli(int argc, char** argv);

}  // namespace corvana::app
