// Test hooks of the window, active only when CORVANA_TEST_SCRIPT is set (the
// window tests set it; a normal start never does), and compiled in only when
// the build carries the tests (the CMake option CORVANA_TEST_HOOKS, on with
// CORVANA_TESTS): in any other build the variable is ignored.
//
//   CORVANA_TEST_SCRIPT    body of an async function run in the page once it
//                          has loaded; its result is printed as
//                          "CORVANA_TEST_RESULT <json>" (or
//                          "CORVANA_TEST_ERROR <text>"), followed by
//                          "CORVANA_TEST_WINDOW <json>" with the window's
//                          title, minimum size, the size it kept when asked
//                          to shrink to 200 x 100, and its X window id
//   CORVANA_TEST_SNAPSHOT  first saves the window (at its starting size) as
//                          this PNG file
//   CORVANA_TEST_CLOSE     then closes the window as its close button does,
//                          after printing "CORVANA_TEST_CLOSING"
//
//   every address that reaches the window's open_url is printed as
//   "CORVANA_TEST_OPEN_URL <json text>" and counts as handed over; no
//   browser is started
//
// A start-up failure dialog in test mode prints "CORVANA_TEST_DIALOG <text>"
// and answers itself once shown.
#pragma once

#include <gtk/gtk.h>

#include "app/gui/gtk_host.hpp"

namespace corvana::app::gui {

bool test_mode();

// Arms the hooks on the host's window (does nothing outside test mode).
void install_test_hooks(GtkHost& host);

// In test mode: prints the address (see above) and gives true; outside it
// gives false and does nothing.
bool record_open_url(const std::string& url);

// In test mode: prints the dialog's text and answers it once it is shown.
void arm_test_dialog(GtkWidget* dialog, const std::string& text);

}  // namespace corvana::app::gui
