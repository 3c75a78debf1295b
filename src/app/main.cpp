#include <exception>
#include <iostream>

#include "app/cli.hpp"
#include "platform/platform.hpp"
#ifdef CORVANA_WITH_WINDOW
#include "app/gui/window.hpp"
#endif

int main(int argc, char** argv) {
  int status = 1;
  try {
#ifdef CORVANA_WITH_WINDOW
    status = corvana::app::run_cli(argc, argv, corvana::app::gui::run_window);
#else
    status = corvana::app::run_cli(argc, argv);
#endif
  } catch (const std::exception& e) {
    std::cerr << "corvana: " << e.what() << "\n";
    status = 1;
  }
  // Threads of a scan (listeners, checks still under way) never hold the exit up.
  corvana::platform::exit_now(status);
}
