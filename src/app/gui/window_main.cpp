// corvana-window: the desktop window. `corvana` without a command starts it.
#include <exception>
#include <iostream>

#include "app/gui/window.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  corvana::platform::raise_open_file_limit();
  int status = 1;
  try {
    status = corvana::app::gui::run_window(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "corvana: " << e.what() << "\n";
  }
  corvana::platform::exit_now(status);
}
