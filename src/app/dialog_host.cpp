/*
 * Answers a ServeHost's file requests with the platform's native save and open dialogs instead of
 * downloads. Both dialogs report through an ok flag and a reason. When ok is false, DialogError
 * carries the reason to the caller. Otherwise the platform's optional path is returned as it is.
 */
#include "app/dialog_host.hpp"

#include "platform/desktop.hpp"

namespace corvana::app {

std::optional<std::string> DialogHost::save_dialog(const std::string& proposed_name,
                                                   const std::vector<std::string>& filters) {
  bool ok = false;
  std::string why;
  auto path = platform::save_file_dialog(proposed_name, filters, &ok, &why);
  if (!ok) throw DialogError{why};
  return path;
}

// The network is ignored: the user picks the place, so an export takes the same save dialog as any
// other save.
std::optional<std::string> DialogHost::export_path(const std::string&, const std::string& proposed_name,
                                                   const std::vector<std::string>& filters) {
  return save_dialog(proposed_name, filters);
}

std::optional<std::string> DialogHost::open_dialog(const std::vector<std::string>& filters) {
  bool ok = false;
  std::string why;
  auto path = platform::open_file_dialog(filters, &ok, &why);
  if (!ok) throw DialogError{why};
  return path;
}

// An empty address means there is nothing to fetch, because the file is already where the user put
// it.
std::string DialogHost::download_address(const std::string&) { return ""; }

}  // namespace corvana::app
