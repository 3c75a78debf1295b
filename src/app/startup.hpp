// Start-up pieces shared by the desktop window and the serve mode: the
// launcher's splash screen.
#pragma once

namespace corvana::app {

// Closes the launcher's splash screen. Linux builds have no launcher splash
// screen, so this does nothing, and no timer is started to call it; it may be
// called any number of times, from any thread.
void _close_splash();

}  // namespace corvana::app
