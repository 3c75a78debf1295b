#include <exception>
#include <iostream>

#include "app/cli.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = corvana::app::run_cli(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "corvana: " << e.what() << "\n";
    status = 1;
  }
  // Threads of a scan (listeners, checks still under way) never hold the exit up.
  corvana::platform::exit_now(status);
}
