// The host of `corvana.exe` on the Windows desktop: the served pages with the
// system's own save and open dialogs, so that an export goes where the user
// chooses (no download) and a vendor tool can be picked by hand. Windows only.
#pragma once

#include "app/serve.hpp"

namespace corvana::app {

class DialogHost : public ServeHost {
 public:
  using ServeHost::ServeHost;

  // The system's dialogs; DialogError when one cannot be shown.
  std::optional<std::string> save_dialog(const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  std::optional<std::string> export_path(const std::string& network, const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  std::optional<std::string> open_dialog(const std::vector<std::string>& filters) override;
  // The file is where the user chose: nothing to download.
  std::string download_address(const std::string& path) override;
};

}  // namespace corvana::app
