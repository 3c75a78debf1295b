// Serve mode (`corvana serve`): the UI pages and the bridge over HTTP on the
// loopback address, for machines without a display and for tests in a real
// browser.
//
//   GET  /, /js/..., /css/...  the pages from the resource folder's "web",
//                              with a strict Content-Security-Policy
//   GET  /exports/NAME?token=T a file that an export kept in the data
//                              directory's "exports", as a download
//                              (Content-Disposition: attachment), its bytes
//                              unchanged; 403 without the token, 404 for a
//                              name that is not a plain file there
//   POST /session/close        the page is going away (sent on its unload);
//                              204. Ends a server that serves until its page
//                              is closed (end_when_closed), unless another
//                              bridge call comes within the grace period (a
//                              reload); otherwise changes nothing
//   POST /api/METHOD           body: a JSON array of arguments; 200 with the
//                              JSON result, 500 with the failure's description
//                              (text/plain), 400 for a body that is not a JSON
//                              array (the description says why: invalid UTF-8,
//                              a lone surrogate escape, nesting too deep, ...)
//
// Every request whose Host header is not exactly 127.0.0.1:PORT gets 403 (DNS
// rebinding), and every bridge call and close call needs the random token of the printed
// address in the header X-Corvana-Token (other local web pages cannot read it),
// with an Origin header, when sent, of the server itself.
//
// Threads: the HTTP server answers on a pool of its own threads, several calls
// at once; Api is made for that.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api.hpp"
#include "app/host.hpp"

namespace corvana::app {

// The host's dialogs without a window: a save dialog gives the proposed file
// name inside the folder "exports" of the data directory (made when missing);
// an open dialog counts as cancelled. An export is kept in that folder under
// a name with the network and the time, and offered to the browser as a
// download.
class ServeHost : public WindowHost {
 public:
  explicit ServeHost(std::string data_dir);

  // DATA/exports/NAME, where NAME is the last component of the proposed name
  // ("export" when that is empty, "." or ".."). Throws DialogError when the
  // folder cannot be made.
  std::optional<std::string> save_dialog(const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  // DATA/exports/NAME with NAME from kept_export_name (export.hpp) at the
  // local time; when that file exists already, "-2", "-3", ... before the
  // extension. Throws DialogError when the folder cannot be made.
  std::optional<std::string> export_path(const std::string& network, const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  // "/exports/NAME" for a path directly inside DATA/exports whose name has
  // only letters, digits, '.', '_' and '-'; "" for any other path.
  std::string download_address(const std::string& path) override;
  std::optional<std::string> open_dialog(const std::vector<std::string>& filters) override;

  // DATA/exports
  std::string exports_dir() const;
  // Hands the address to the desktop's default handler (xdg-open) without a
  // shell, as platform::open_with_default_handler does.
  std::string open_url(const std::string& url) override;

 private:
  std::string data_dir_;
};

class BridgeServer {
 public:
  // Serves `api` and the pages of web_dir; token: the secret of the address;
  // exports_dir: the folder whose files GET /exports/ gives ("" for none).
  BridgeServer(Api& api, std::string web_dir, std::string token, std::string exports_dir = "");
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port); gives the port, or throws
  // std::runtime_error when the address cannot be bound.
  int bind(int port);
  // Answers requests until stop(); call after bind.
  void run();
  void stop();

  // From now on the server stops itself when its page has been closed: after
  // a close call that no bridge call followed within `grace`, or when no
  // bridge call at all came within `first_contact` of this call (the browser
  // never showed the page). Call before run.
  void end_when_closed(std::chrono::milliseconds grace, std::chrono::milliseconds first_contact);

  // http://127.0.0.1:PORT/?token=TOKEN
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct ServeOptions {
  int port = 0;               // 0: a free port
  bool until_closed = false;  // end when the page is closed (end_when_closed)
  std::string central;        // the central database the sites view reads ("" for none)
  // Called with the address once the server listens (the desktop opens its
  // window with it); gives "" or the failure's description, which ends start-up.
  std::function<std::string(const std::string& address)> open_page;
  // The host of the bridge's dialogs; the exports folder's ServeHost when null.
  std::function<std::unique_ptr<ServeHost>(const std::string& data_dir)> make_host;
};

// The `corvana serve` command: usage report, Api, server; prints the address
// and serves until the process is ended, or until the page is closed. Gives
// the exit status.
int run_serve(const ServeOptions& options);

}  // namespace corvana::app
