// Start-up pieces shared by the desktop window and the serve mode: the splash
// timer and the launcher's splash screen.
#pragma once

namespace corvana::app {

// Closes the launcher's splash screen. Linux builds have no launcher splash
// screen, so this does nothing; it may be called any number of times, from
// any thread.
void _close_splash();

// Starts a detached one-shot timer that calls _close_splash 12 seconds later.
void start_splash_timer();

}  // namespace corvana::app
