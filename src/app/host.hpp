// WindowHost: what the bridge needs of the program's host (the desktop window,
// the serve mode's HTTP host, or a scripted host in tests and on the command
// line): file dialogs and handing an address to the default browser.
//
// Methods may be called from any bridge thread; a host that needs its UI thread
// for a dialog marshals the call there and blocks the caller until it returns.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvana::app {

// Raised by a host when a dialog cannot be shown at all.
struct DialogError {
  std::string description;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // A save dialog proposing the file name, with filters written as a
  // description followed by a pattern in parentheses, e.g. "CSV (*.csv)".
  // Gives the chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> save_dialog(const std::string& proposed_name,
                                                 const std::vector<std::string>& filters) = 0;

  // Where an export of `network` is written. By default the user chooses with
  // the save dialog (proposed_name and filters as for save_dialog); a host
  // without dialogs names the file itself. Gives nothing when cancelled.
  virtual std::optional<std::string> export_path(const std::string& network, const std::string& proposed_name,
                                                 const std::vector<std::string>& filters) {
    (void)network;
    return save_dialog(proposed_name, filters);
  }

  // The address, relative to the pages, at which the browser downloads the
  // file an export just wrote to `path`; "" where the pages do not download
  // (the desktop window saved where the user chose).
  virtual std::string download_address(const std::string& path) {
    (void)path;
    return "";
  }

  // An open dialog with the filters; the chosen path, or nothing on cancel.
  virtual std::optional<std::string> open_dialog(const std::vector<std::string>& filters) = 0;

  // Hands the address to the desktop's default handler. Returns "" once handed
  // over (also when no browser could then be started), else the failure's
  // description.
  virtual std::string open_url(const std::string& url) = 0;
};

}  // namespace corvana::app
