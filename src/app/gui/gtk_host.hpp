// GtkHost: the desktop window and its WebKit view, and the WindowHost
// operations (file choosers, the default browser) on them.
//
// Threads: made and destroyed on the UI (main) thread. save_dialog,
// open_dialog and open_url are called from bridge threads; they run their GTK
// work on the UI thread and block the calling thread until it is done. Called
// on the UI thread itself they refuse (DialogError), since they would wait for
// themselves.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "app/api.hpp"
#include "app/host.hpp"

namespace corvana::app::gui {

struct WindowParams {
  std::string title;
  std::string page;  // absolute path of the page file
  int width = 1360, height = 860;
  int min_width = 1024, min_height = 640;
  const char* background = "#0b1120";
};

class GtkHost : public WindowHost {
 public:
  // Makes and shows the window with the page and the bridge to `api` (which
  // must outlive the host). Throws std::runtime_error when the page is missing.
  GtkHost(Api& api, const WindowParams& params);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  std::optional<std::string> save_dialog(const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  std::optional<std::string> open_dialog(const std::vector<std::string>& filters) override;
  std::string open_url(const std::string& url) override;

  // True when the view shows a page of the resource folder (the only pages
  // that may use the bridge).
  bool shows_own_page() const;
  // True when the address lies inside the page's folder.
  bool is_own_address(const char* uri) const;

  Api& api() { return api_; }

 private:
  std::optional<std::string> file_dialog(bool save, const std::string& proposed_name,
                                         const std::vector<std::string>& filters);

  Api& api_;
  std::thread::id ui_thread_;
  std::string folder_uri_;  // file:///.../web/
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The bridge script the window injects into its pages: defines window.corvana.
std::string bridge_script();

}  // namespace corvana::app::gui
