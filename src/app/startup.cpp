#include "app/startup.hpp"

#include <chrono>
#include <thread>

namespace corvana::app {

void _close_splash() {}

void start_splash_timer() {
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(12));
      _close_splash();
    }).detach();
  } catch (...) {
    // Without the timer the page's "loaded" event still closes the splash screen.
  }
}

}  // namespace corvana::app
