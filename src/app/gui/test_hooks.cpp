#include "app/gui/test_hooks.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <string>

#include "platform/platform.hpp"
#include "util/json.hpp"

namespace corvana::app::gui {
namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Hooks {
  GtkHost* host;
  std::string script;
  std::string snapshot;  // where the snapshot goes, empty for none
  bool started = false;
};

// The shrink request and, half a second later, the window's facts.
gboolean report_window(gpointer data);
void shrink_and_report(Hooks* hooks) {
  gtk_window_resize(hooks->host->window(), 200, 100);
  g_timeout_add(500, report_window, hooks);
}

// The snapshot is what the web view painted (WebKit renders it from its own
// layers, so it shows the page even where the X server's copy of the window
// would not), saved as PNG.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* hooks = static_cast<Hooks*>(data);
  GError* err = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &err);
  if (surface && cairo_surface_write_to_png(surface, hooks->snapshot.c_str()) == CAIRO_STATUS_SUCCESS) {
    say("CORVANA_TEST_SNAPSHOT " + hooks->snapshot);
  } else {
    say(std::string("CORVANA_TEST_SNAPSHOT_FAILED ") + (err ? err->message : "no image"));
  }
  if (err) g_error_free(err);
  if (surface) cairo_surface_destroy(surface);
  shrink_and_report(hooks);
}

// Last step: the window's facts after the shrink request, then the close.
gboolean report_window(gpointer data) {
  GtkWindow* window = static_cast<Hooks*>(data)->host->window();
  int min_w = 0, min_h = 0, w = 0, h = 0;
  gtk_widget_get_size_request(GTK_WIDGET(window), &min_w, &min_h);
  gtk_window_get_size(window, &w, &h);
  Json info = {{"title", gtk_window_get_title(window)}, {"min", {min_w, min_h}}, {"size_after_shrink", {w, h}}};
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (GDK_IS_X11_WINDOW(gdk)) info["xid"] = static_cast<uint64_t>(gdk_x11_window_get_xid(gdk));
#endif
  say("CORVANA_TEST_WINDOW " + dump_compact(info));
  if (platform::env("CORVANA_TEST_CLOSE")) {
    say("CORVANA_TEST_CLOSING");
    gtk_window_close(window);
  }
  return G_SOURCE_REMOVE;
}

// After the script: the snapshot at the starting size, then a request to
// shrink below the minimum, reported a moment later once it went through.
gboolean after_script(gpointer data) {
  auto* hooks = static_cast<Hooks*>(data);
  if (hooks->snapshot.empty()) {
    shrink_and_report(hooks);
  } else {
    webkit_web_view_get_snapshot(hooks->host->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, hooks);
  }
  return G_SOURCE_REMOVE;
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
  if (!value) {
    say(std::string("CORVANA_TEST_ERROR ") + (err ? err->message : "no result"));
    if (err) g_error_free(err);
  } else {
    char* json = jsc_value_to_json(value, 0);
    say(std::string("CORVANA_TEST_RESULT ") + (json ? json : "null"));
    g_free(json);
    g_object_unref(value);
  }
  g_timeout_add(300, after_script, data);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* hooks = static_cast<Hooks*>(data);
  if (event != WEBKIT_LOAD_FINISHED || hooks->started) return;
  hooks->started = true;
  webkit_web_view_call_async_javascript_function(view, hooks->script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, hooks);
}

}  // namespace

#ifdef CORVANA_TEST_HOOKS
bool test_mode() { return platform::env("CORVANA_TEST_SCRIPT").has_value(); }
#else
// A build without the tests has no hooks: the variable means nothing there.
bool test_mode() { return false; }
#endif

void install_test_hooks(GtkHost& host) {
  if (!test_mode()) return;
  auto script = platform::env("CORVANA_TEST_SCRIPT");
  if (!script) return;
  auto* hooks = new Hooks{&host, *script, platform::env("CORVANA_TEST_SNAPSHOT").value_or("")};  // lives as long as the window
  g_signal_connect(host.view(), "load-changed", G_CALLBACK(on_load_changed), hooks);
}

bool record_open_url(const std::string& url) {
  if (!test_mode()) return false;
  say("CORVANA_TEST_OPEN_URL " + dump_compact(Json(url)));
  return true;
}

void arm_test_dialog(GtkWidget* dialog, const std::string& text) {
  if (!test_mode()) return;
  g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     say(std::string("CORVANA_TEST_DIALOG ") + static_cast<const char*>(data));
                   }),
                   g_strdup(text.c_str()));
  g_timeout_add(1500, [](gpointer d) -> gboolean {
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }, dialog);
}

}  // namespace corvana::app::gui
