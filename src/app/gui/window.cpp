/*
 * Starts the desktop window: GTK is set up, the data files are loaded and Api and GtkHost are
 * built inside one try block, so any start-up exception becomes a message dialog and exit status
 * 1. The host is then stored in Api::window, the destroy and load handlers are attached, and the
 * GTK main loop runs on this thread until closing the window ends the process.
 */
#include "app/gui/window.hpp"

#include <iostream>
#include <memory>
#include <string>

#include "app/api.hpp"
#include "app/cli.hpp"
#include "app/gui/gtk_host.hpp"
#include "app/gui/test_hooks.hpp"
#include "app/resources.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "app/usage.hpp"
#include "app/version.hpp"
#include "platform/platform.hpp"

namespace corvana::app::gui {
namespace {

// A start-up failure: the reason on standard error and in a message dialog.
int fail(const std::string& reason) {
  std::cerr << "corvana: " << reason << "\n" << std::flush;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "Corvana se ne moze pokrenuti");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), APP_NAME);
  arm_test_dialog(dialog, reason);
  // gtk_dialog_run runs a nested loop until OK is pressed or, in test mode, the armed timeout
  // answers it; only then is the dialog destroyed and 1 returned.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 1;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // The splash is closed on every finished load, not only the first one.
  if (event == WEBKIT_LOAD_FINISHED) _close_splash();
}

}  // namespace

int run_window(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << no_display_text();
    return 1;
  }
  start_usage_report();

  // Both are declared outside the try so they stay alive through gtk_main; api is made first
  // because the host keeps a reference to it.
  std::unique_ptr<Api> api;
  std::unique_ptr<GtkHost> host;
  try {
    load_data_files();
    api = std::make_unique<Api>();  // creates the database
    const std::string title = std::string(APP_NAME) + " " + APP_VERSION + "  \u2014  " + BRAND;
    host = std::make_unique<GtkHost>(*api, WindowParams{title, resource_path("web/index.html")});
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // Until this assignment Api has no host for dialogs or opening addresses.
  api->window = host.get();
  // Closing the window ends the program at once: neither scan threads nor the
  // usage report hold it open.
  g_signal_connect(host->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { platform::exit_now(0); }),
                   nullptr);
  g_signal_connect(host->view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
  install_test_hooks(*host);
  // Closing the window ends the process from the destroy handler, so this return is reached only
  // if the loop is quit some other way.
  gtk_main();
  return 0;
}

}  // namespace corvana::app::gui
