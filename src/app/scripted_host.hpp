// ScriptedHost: a WindowHost without a window, for the command line and tests.
// Its dialogs give the paths it was made with (nothing: the dialog counts as
// cancelled); addresses go to the desktop's default handler (xdg-open),
// started without a shell. It records the dialogs it was asked to show.
//
// Threads: any; the record of dialogs is guarded by its own lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host.hpp"

namespace corvana::app {

class ScriptedHost : public WindowHost {
 public:
  ScriptedHost(std::optional<std::string> save_as, std::optional<std::string> choose)
      : save_as_(std::move(save_as)), choose_(std::move(choose)) {}

  std::optional<std::string> save_dialog(const std::string& proposed_name,
                                         const std::vector<std::string>& filters) override;
  std::optional<std::string> open_dialog(const std::vector<std::string>& filters) override;
  std::string open_url(const std::string& url) override;

  // One line per dialog shown: "save NAME FILTER..." or "open FILTER...".
  std::vector<std::string> dialogs() const;

 private:
  const std::optional<std::string> save_as_, choose_;
  mutable std::mutex mu_;
  std::vector<std::string> dialogs_;  // guarded by mu_
};

}  // namespace corvana::app
